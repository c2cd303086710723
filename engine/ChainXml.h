#pragma once

#include "Chain.h"

// The chain's XML form: Chain::toXml and chainFromXml (declared with Chain) and the engine's loadChain.

// Decodes a plugin state written by juce::MemoryBlock::toBase64Encoding. Unlike the framework's own
// decoder it refuses a size prefix that the text cannot carry (a damaged file could otherwise make it
// allocate gigabytes, or throw for a negative size), so a chain file cannot take the program down.
bool decodeStateText (const juce::String& text, juce::MemoryBlock& result);
