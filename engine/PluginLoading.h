#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// Turning a plugin description into an instance that is ready to run in a chain. Message thread only.

// The known type a stored description stands for, or null when the list has none: by identifier, then
// by format, unique id and name, then by name and maker. The first match in list order wins.
std::unique_ptr<juce::PluginDescription> findKnownType (const juce::PluginDescription& stored,
                                                        const juce::KnownPluginList& knownPluginList);

// The known type for a stored description, or the stored description itself when none matches.
juce::PluginDescription resolveDescription (const juce::PluginDescription& stored,
                                            const juce::KnownPluginList& knownPluginList);

// True for a path on a local drive. A chain file may name any path, and a network or URL path is not
// something the program should load just because a file says so.
bool isLocalPluginPath (const juce::String& fileOrIdentifier);

// Gives the plugin's first input and output bus a stereo layout, else a mono one, when it accepts it.
void negotiateBusLayout (juce::AudioPluginInstance& plugin);

// Creates, lays out and prepares a plugin synchronously. Null on failure, with errorText never empty.
std::unique_ptr<juce::AudioPluginInstance> loadPluginInstance (const juce::PluginDescription& description,
                                                               juce::AudioPluginFormatManager& formatManager,
                                                               double sampleRate,
                                                               int blockSize,
                                                               juce::String& errorText);
