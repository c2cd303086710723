#include "KnownPlugins.h"

#include "AppController.h"

namespace KnownPlugins
{
namespace
{
const char* const knownPluginsKey = "knownPlugins";
const char* const scannedFormatsKey = "scannedFormats";
const char* const formatsWithFoldersKey = "formatsWithFolders";
const char* const pluginFoldersKey = "pluginFolders";

juce::StringArray splitList (const juce::String& text)
{
    return juce::StringArray::fromTokens (text, ";", "");
}

// Adds each folder as a full path unless an equal folder is there (juce::File equality, which ignores
// letter case where the file system does). Empty entries are skipped: on Windows the VST format lists the
// registry's VST folder even when there is no such value.
bool addFolders (juce::FileSearchPath& into, const juce::FileSearchPath& folders)
{
    bool added = false;

    for (int i = 0; i < folders.getNumPaths(); ++i)
        if (folders[i] != juce::File())
            added = into.addIfNotAlreadyThere (folders[i]) || added;

    return added;
}
} // namespace

void restore (juce::KnownPluginList& list, const juce::XmlElement& xml)
{
    if (! xml.hasTagName ("KNOWNPLUGINS"))
    {
        list.recreateFromXml (xml); // empties the list and the blacklist
        return;
    }

    // Plugins last first, so that front insertion gives back the stored order; blacklisted files as they are.
    juce::XmlElement reordered (xml.getTagName());
    juce::Array<const juce::XmlElement*> plugins;

    for (auto* child : xml.getChildIterator())
    {
        if (child->hasTagName ("BLACKLISTED"))
            reordered.addChildElement (new juce::XmlElement (*child));
        else
            plugins.add (child);
    }

    for (int i = plugins.size(); --i >= 0;)
        reordered.addChildElement (new juce::XmlElement (*plugins.getUnchecked (i)));

    list.recreateFromXml (reordered);
}

void load (juce::KnownPluginList& list, juce::PropertiesFile& settings)
{
    // The stored list replaces whatever the list held; an unreadable value leaves it empty.
    list.clear();
    list.clearBlacklistedFiles();

    if (auto xml = juce::parseXML (settings.getValue (knownPluginsKey)))
        restore (list, *xml);
}

void save (const juce::KnownPluginList& list, juce::PropertiesFile& settings)
{
    if (auto xml = list.createXml())
        settings.setValue (knownPluginsKey, xml.get());

    settings.saveIfNeeded();
}

void saveScannedFormats (juce::AudioPluginFormatManager& formats, juce::PropertiesFile& settings)
{
    juce::StringArray names;

    for (auto* format : formats.getFormats())
        names.add (format->getName());

    settings.setValue (scannedFormatsKey, names.joinIntoString (";"));
    settings.saveIfNeeded();
}

bool needsScan (const juce::KnownPluginList& list, juce::AudioPluginFormatManager& formats,
                juce::PropertiesFile& settings)
{
    if (list.getNumTypes() == 0)
        return true;

    const auto scanned = splitList (settings.getValue (scannedFormatsKey));

    for (auto* format : formats.getFormats())
        if (! scanned.contains (format->getName()))
            return true;

    return false;
}

void syncFormatsWithFolders (juce::AudioPluginFormatManager& formats, juce::PropertiesFile& settings)
{
    auto withFolders = splitList (settings.getValue (formatsWithFoldersKey));
    auto scanned = splitList (settings.getValue (scannedFormatsKey));
    const bool ownFolders = settings.containsKey (pluginFoldersKey);

    auto folders = getFolders (formats, settings);
    bool changed = false;

    for (auto* format : formats.getFormats())
    {
        const auto name = format->getName();

        if (withFolders.contains (name))
            continue;

        withFolders.add (name);
        scanned.removeString (name);

        // Without an own list the folders come from the per-format keys, which default to these anyway.
        if (ownFolders)
            changed = addFolders (folders, format->getDefaultLocationsToSearch()) || changed;
    }

    if (changed)
        setFolders (formats, settings, folders);

    settings.setValue (formatsWithFoldersKey, withFolders.joinIntoString (";"));
    settings.setValue (scannedFormatsKey, scanned.joinIntoString (";"));
}

juce::FileSearchPath getFolders (juce::AudioPluginFormatManager& formats, juce::PropertiesFile& settings)
{
    if (settings.containsKey (pluginFoldersKey))
        return juce::FileSearchPath (settings.getValue (pluginFoldersKey));

    juce::FileSearchPath folders;

    for (auto* format : formats.getFormats())
        addFolders (folders, juce::PluginListComponent::getLastSearchPath (settings, *format));

    return folders;
}

void setFolders (juce::AudioPluginFormatManager& formats, juce::PropertiesFile& settings,
                 const juce::FileSearchPath& folders)
{
    settings.setValue (pluginFoldersKey, folders.toString());

    for (auto* format : formats.getFormats())
        juce::PluginListComponent::setLastSearchPath (settings, *format, folders);

    settings.saveIfNeeded();
}

juce::FileSearchPath getDefaultFolders (juce::AudioPluginFormatManager& formats)
{
    juce::FileSearchPath folders;

    for (auto* format : formats.getFormats())
        addFolders (folders, format->getDefaultLocationsToSearch());

    return folders;
}
} // namespace KnownPlugins

//==============================================================================
void AppController::saveKnownPlugins()
{
    knownPluginsSavePending = false;
    lastKnownPluginsSave = juce::Time::getMillisecondCounterHiRes();
    KnownPlugins::save (audioEngine.knownPluginList, *settings);
}

void AppController::saveKnownPluginsSoon()
{
    // A scan changes the list once per plugin file, and each save writes the whole settings file: saved
    // at once after a quiet spell, otherwise once the interval is over (the scan saves at its end too,
    // and its crash-recovery file covers a crash in between).
    const auto sinceLast = juce::Time::getMillisecondCounterHiRes() - lastKnownPluginsSave;

    if (sinceLast >= knownPluginsSaveInterval)
    {
        saveKnownPlugins();
        return;
    }

    if (std::exchange (knownPluginsSavePending, true))
        return;

    juce::WeakReference<AppController> weakThis (this);

    juce::Timer::callAfterDelay (juce::jmax (1, knownPluginsSaveInterval - (int) sinceLast), [weakThis]
    {
        if (auto* controller = weakThis.get())
            if (controller->knownPluginsSavePending && ! controller->shuttingDown)
                controller->saveKnownPlugins();
    });
}

void AppController::saveScannedFormats()
{
    KnownPlugins::saveScannedFormats (audioEngine.formatManager, *settings);
}

bool AppController::needsPluginScan()
{
    return KnownPlugins::needsScan (audioEngine.knownPluginList, audioEngine.formatManager, *settings);
}

void AppController::syncFormatsWithFolders()
{
    KnownPlugins::syncFormatsWithFolders (audioEngine.formatManager, *settings);
}

juce::FileSearchPath AppController::getPluginFolders()
{
    return KnownPlugins::getFolders (audioEngine.formatManager, *settings);
}

void AppController::setPluginFolders (const juce::FileSearchPath& newFolders)
{
    KnownPlugins::setFolders (audioEngine.formatManager, *settings, newFolders);
}

juce::FileSearchPath AppController::getDefaultPluginFolders()
{
    return KnownPlugins::getDefaultFolders (audioEngine.formatManager);
}

juce::File AppController::getScanInProgressFile() const
{
    // Without an application data folder there is no pedal file: the scanner then keeps none, rather
    // than writing one relative to the current drive.
    const auto vocantaFolder = getVocantaFolder (getFolders().appDataFolder);
    return vocantaFolder == juce::File() ? juce::File() : vocantaFolder.getChildFile ("ScanInProgress.txt");
}
