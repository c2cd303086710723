#pragma once

#include <windows.h>

#include <juce_core/juce_core.h>

// Asks for a chain name over owner, with caption as the title and name proposed (fully selected).
// True, with name set to the trimmed entry, when the user confirmed a non-blank entry; otherwise
// false and name is left alone.
bool runChainNameDialog (HWND owner, const juce::String& caption, juce::String& name);
