#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The known-plugin list, the record of scanned formats and the plugin folders as kept in the settings
// file. The controller's operations of the same purpose call these with its own settings, list and
// formats; they take them as arguments so that they work on any settings file.
namespace KnownPlugins
{
// Fills the list from its stored KNOWNPLUGINS element in the stored order. (The list's own
// recreateFromXml puts every plugin at the front, so a plain load reverses the list, and the first-match
// rules of plugin loading would pick another duplicate after every restart.)
void restore (juce::KnownPluginList& list, const juce::XmlElement& xml);

// Replaces the list's plugins and blacklist with "knownPlugins"; an absent or unreadable value leaves
// them empty.
void load (juce::KnownPluginList& list, juce::PropertiesFile& settings);

// Stores the list under "knownPlugins" and saves the settings file at once.
void save (const juce::KnownPluginList& list, juce::PropertiesFile& settings);

// Stores every format's name under "scannedFormats" and saves at once.
void saveScannedFormats (juce::AudioPluginFormatManager& formats, juce::PropertiesFile& settings);

// True when no plugin is known or a format has not been scanned completely.
bool needsScan (const juce::KnownPluginList& list, juce::AudioPluginFormatManager& formats,
                juce::PropertiesFile& settings);

// Takes formats not seen before into account: marks them as not scanned and, when the user keeps an
// own folder list, adds their default folders to it once.
void syncFormatsWithFolders (juce::AudioPluginFormatManager& formats, juce::PropertiesFile& settings);

juce::FileSearchPath getFolders (juce::AudioPluginFormatManager& formats, juce::PropertiesFile& settings);
void setFolders (juce::AudioPluginFormatManager& formats, juce::PropertiesFile& settings,
                 const juce::FileSearchPath& folders);
juce::FileSearchPath getDefaultFolders (juce::AudioPluginFormatManager& formats);
} // namespace KnownPlugins
