#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>

// The per-user application data folder (%APPDATA% on Windows); an invalid File when it cannot be
// determined, so that nothing is ever written relative to the current drive or folder.
juce::File getUserAppDataFolder();

// The program's own folder in the given application data folder ("Vocanta"); invalid for an invalid base.
juce::File getVocantaFolder (const juce::File& appDataFolder);

// The storage options of the settings files.
juce::PropertiesFile::Options getSettingsOptions();

// Where the two settings files live. An invalid user file means the folder could not be determined.
struct SettingsLocations
{
    juce::File userFile, commonFile;

    // The user file in appDataFolder's "Vocanta" folder, the common file in the machine-wide folder.
    static SettingsLocations forAppDataFolder (const juce::File& appDataFolder);
};

// A settings file that exists but cannot be read would be overwritten, and every setting lost, by the
// first save. Such a file is moved aside (renamed next to itself) before anything is written; returns
// the file it now lives in, or an invalid File when nothing was wrong (missing, empty or readable).
// When it could not be moved, returns the file itself.
juce::File setAsideUnreadableSettingsFile (const juce::File& file);

// Moves a file to "<name> (unreadable).<ext>" beside it (numbered when that is taken); returns where it
// went, or an invalid File when it could not be moved.
juce::File moveUnreadableFileAside (const juce::File& file);

// Whether the file belongs to the machine's administrators: on Windows its owner is the Administrators
// group or LocalSystem, elsewhere root. False for a missing file or an owner that cannot be read.
bool isOwnedByAdministrators (const juce::File& file);

// Whether an owner, a security identifier in its text form ("S-1-5-32-544"), is the Administrators group
// or LocalSystem.
bool isAdministratorsSid (const juce::String& sid);

#if JUCE_WINDOWS
// The file's owner as Windows reports it, in its text form; empty when it cannot be read.
juce::String getFileOwnerSid (const juce::File& file);
#endif

// The keys whose values name code that the program loads: the known plugins and the folders plugins are
// scanned in ("knownPlugins", "pluginFolders", "lastPluginScanPath_" and a format name).
bool namesCodeToLoad (const juce::String& key);

// The user settings file with the machine-wide file as its read-only fallback. Like
// juce::ApplicationProperties, but for given files, so that a profile can live anywhere.
class SettingsFiles
{
public:
    SettingsFiles() = default;

    // Opens both files. An unreadable user file is set aside first (see setAsideUnreadableSettingsFile);
    // when that fails, or the user file's folder is unknown, the user file is never saved.
    // Any local user may create the machine-wide file before an administrator does, so it is a fallback
    // for the keys that name code to load only when isTrusted says so of it; its other keys always are.
    void open (const SettingsLocations& locations, juce::PropertiesFile::Options options,
               const std::function<bool (const juce::File&)>& isTrusted);

    juce::PropertiesFile* getUserSettings() const noexcept   { return userProps.get(); }
    juce::PropertiesFile* getCommonSettings() const noexcept { return commonProps.get(); }

    // Writes the user file when it has unsaved changes. The common file is never written.
    bool saveIfNeeded();

    // Set when open() found the user file unreadable: where it was kept, and whether it was moved.
    juce::File setAsideFile;
    bool setAsideFailed = false;

private:
    std::unique_ptr<juce::PropertiesFile> userProps, commonProps;

    JUCE_DECLARE_NON_COPYABLE (SettingsFiles)
};
