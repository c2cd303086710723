#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>
#include <vector>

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

// Who may do what to a file or folder, as Windows keeps it: the owner and the access entries.
struct AccessEntry
{
    juce::String sid;             // the account, in its text form ("S-1-5-32-544")
    juce::uint32 rights = 0;      // as Windows numbers them (see AccessRights)
    bool allows = true;           // false for an entry that only denies
    bool inheritOnly = false;     // only handed down to what is created inside; not in force here
};

namespace AccessRights
{
    constexpr juce::uint32 writeData    = 0x2;          // a file's contents; a folder: add a file
    constexpr juce::uint32 appendData   = 0x4;
    constexpr juce::uint32 deleteChild  = 0x40;         // a folder: delete what is in it
    constexpr juce::uint32 deleteObject = 0x10000;
    constexpr juce::uint32 writeDac     = 0x40000;      // change the permissions
    constexpr juce::uint32 writeOwner   = 0x80000;
    constexpr juce::uint32 fullControl  = 0x1f01ff;     // every right of a file or folder
    constexpr juce::uint32 genericAll   = 0x10000000;
    constexpr juce::uint32 genericWrite = 0x40000000;
}

struct ObjectSecurity
{
    bool known = false;           // false when it could not be read
    juce::String ownerSid;
    bool hasAccessList = false;   // without one, everybody may do everything
    std::vector<AccessEntry> entries;
};

// The machine-wide settings file as read through one open handle: its text, and who may change it or
// its folder. Asking by name and reading separately would let a file swapped in between pass.
struct MachineWideSettings
{
    bool opened = false;
    juce::String text;
    ObjectSecurity file, folder;
};

MachineWideSettings readMachineWideSettings (const juce::File& file);

#if JUCE_WINDOWS
// The owner and access entries of a security descriptor (a PSECURITY_DESCRIPTOR, as GetSecurityInfo
// gives it). Entries of a kind not read here count as granting everything to an unknown account.
ObjectSecurity readSecurityDescriptor (void* descriptor);
#endif

// Any local user may create the machine-wide folder before an administrator first writes the file, and
// hand everyone the right to change it. So it may name code to load only when the administrators or
// the system own the file, and no account other than those (and TrustedInstaller) may change the file,
// its permissions or owner, nor remove, rename or replace it in its folder (delete files there, change
// the folder's permissions or owner). Adding files to the folder is harmless: such a file belongs to
// whoever added it. Anything unknown fails.
bool mayNameCodeToLoad (const MachineWideSettings& settings);

// Why mayNameCodeToLoad says no, in words for an administrator ("Users may delete files in its
// folder"); empty when it says yes.
juce::String whyItMayNotNameCodeToLoad (const MachineWideSettings& settings);

// The keys whose values name code that the program loads: the known plugins and the folders plugins are
// scanned in ("knownPlugins", "pluginFolders", "lastPluginScanPath_" and a format name).
bool namesCodeToLoad (const juce::String& key);

// What kept the settings file from being replaced, as far as can be found out after a failed save.
struct SaveProblem
{
    juce::String reason;   // for the user ("the file is read-only"); empty when nothing was found
    bool lasting = false;  // waiting will not clear it: somebody has to do something
};

// What is in the way of replacing the file with a text of the given size. A folder at its path, a file
// where its folder should be, a read-only file, access denied to the file or its folder and a full disk
// (or a used-up disk quota) stay until somebody acts; another program holding the file open lets go by
// itself.
SaveProblem findSaveProblem (const juce::File& file, juce::int64 bytesToWrite);

// The part of findSaveProblem that asks the system (SaveProblem_win.cpp, SaveProblem_native.cpp). A full
// disk still lets an empty file be made: only writing the text's bytes beside the file shows it.
SaveProblem findSystemSaveProblem (const juce::File& file, juce::int64 bytesToWrite);

// How many bytes the framework writes when it saves these settings (their XML text).
juce::int64 getSavedTextSize (juce::PropertySet& settings);

// The user settings file with the machine-wide file as its read-only fallback. Like
// juce::ApplicationProperties, but for given files, so that a profile can live anywhere.
//
// A save fails while another program has the file open (a virus scanner, a backup or a search indexer
// looking at the file just written): the framework gives up after half a second and waits for the next
// change of a setting. Changes left unsaved are therefore written again here, soon after a failed save
// and then less and less often, until they are on disk. A problem that waiting cannot clear (a
// read-only file, say) stops these tries until the next change, as each try holds the program up.
class SettingsFiles : private juce::Timer,
                      private juce::ChangeListener
{
public:
    // Unsaved changes are looked for at the given interval.
    explicit SettingsFiles (int checkIntervalMilliseconds = defaultCheckIntervalMilliseconds);
    ~SettingsFiles() override;

    // Opens both files. An unreadable user file is set aside first (see setAsideUnreadableSettingsFile);
    // when that fails, or the user file's folder is unknown, the user file is never saved.
    // The machine-wide file, as readCommon gives it, is a fallback for the keys that name code to load
    // only when mayNameCodeToLoad says so of it; its other keys always are.
    void open (const SettingsLocations& locations, juce::PropertiesFile::Options options,
               const std::function<MachineWideSettings (const juce::File&)>& readCommon);

    juce::PropertiesFile* getUserSettings() const noexcept { return userProps.get(); }
    juce::PropertySet* getCommonSettings() const noexcept  { return commonProps.get(); }

    // Writes the user file when it has unsaved changes; when that fails it is tried again shortly. The
    // common file is never written.
    bool saveIfNeeded();

    // As the program ends: a save that fails for a problem that may pass by itself is tried again for up
    // to the given time, as the changes are lost otherwise. No timed tries follow.
    bool saveBeforeExit (int milliseconds = exitRetryMilliseconds);

    // Told once when changes cannot be saved: at once for a lasting problem, otherwise once the tries
    // have failed for about half a minute; told again only after a save has succeeded.
    std::function<void (const SaveProblem&)> onSaveFailed;

    // Asked why a save of the given number of bytes failed.
    std::function<SaveProblem (const juce::File&, juce::int64)> findProblem = findSaveProblem;

    // Set when open() found the user file unreadable: where it was kept, and whether it was moved.
    juce::File setAsideFile;
    bool setAsideFailed = false;

    // Set when open() left out keys of the machine-wide file that name code to load: why they were.
    juce::String commonCodeKeysIgnoredBecause;

    // How often unsaved changes are looked for, and how many checks they may wait for the framework's
    // own delayed save before they count as failed (its delay is a few seconds).
    static constexpr int defaultCheckIntervalMilliseconds = 1000;
    static constexpr int ticksBeforeRetrying = 5;
    // The longest pause between two tries (each failed try holds the program up for half a second).
    static constexpr int longestRetryTicks = 32;
    // Other programs let go of a file within a few seconds; longer would hold up the end of a session.
    static constexpr int exitRetryMilliseconds = 3000;

private:
    // The user file, which says when a setting changes after every change before it was written: by the
    // framework's own delayed save perhaps, before any check of ours has seen it.
    struct UserFile : juce::PropertiesFile
    {
        UserFile (SettingsFiles& o, const juce::File& f, const Options& options) : PropertiesFile (f, options), owner (o) {}

        void propertyChanged() override
        {
            if (! needsToBeSaved())
                owner.told = false;   // whatever was in the way had gone: a failure from here on is news

            PropertiesFile::propertyChanged();
        }

        SettingsFiles& owner;
    };

    std::unique_ptr<UserFile> userProps;
    std::unique_ptr<juce::PropertySet> commonProps;

    const int checkIntervalMilliseconds;
    bool saves = false;             // false when the user file is never written
    int ticksUnsaved = 0;
    int retryTicks = 0;             // the pause after a failed try; 0 while none failed
    bool waitingForChange = false;  // no timed tries until a setting changes
    bool told = false;              // onSaveFailed has been called since the last successful save

    void trySave();
    SaveProblem askWhyNotSaved();
    void noteOutcome (bool saved);
    void tell (const SaveProblem& problem);
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    JUCE_DECLARE_NON_COPYABLE (SettingsFiles)
};
