#include "SettingsFiles.h"

#include <utility>

juce::File getVocantaFolder (const juce::File& appDataFolder)
{
    // An invalid base would make "Vocanta" a path on the current drive.
    if (appDataFolder == juce::File())
        return {};

    return appDataFolder.getChildFile ("Vocanta");
}

juce::PropertiesFile::Options getSettingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Vocanta";
    options.filenameSuffix = ".settings";
    options.folderName = "Vocanta";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

SettingsLocations SettingsLocations::forAppDataFolder (const juce::File& appDataFolder)
{
    auto options = getSettingsOptions();
    SettingsLocations locations;

    if (auto folder = getVocantaFolder (appDataFolder); folder != juce::File())
        locations.userFile = folder.getChildFile (options.applicationName).withFileExtension (options.filenameSuffix);

    options.commonToAllUsers = true;
    locations.commonFile = options.getDefaultFile();
    return locations;
}

juce::File setAsideUnreadableSettingsFile (const juce::File& file)
{
    // A missing or empty file holds nothing to lose.
    if (file == juce::File() || ! file.existsAsFile() || file.getSize() == 0)
        return {};

    auto options = getSettingsOptions();
    options.doNotSave = true;

    if (juce::PropertiesFile (file, options).isValidFile())
        return {};

    const auto aside = moveUnreadableFileAside (file);
    return aside != juce::File() ? aside : file;
}

juce::File moveUnreadableFileAside (const juce::File& file)
{
    const auto aside = file.getSiblingFile (file.getFileNameWithoutExtension() + " (unreadable)"
                                              + file.getFileExtension())
                           .getNonexistentSibling (false);

    return file.moveFileTo (aside) ? aside : juce::File();
}

namespace
{
const char* const administratorsSid = "S-1-5-32-544";
const char* const localSystemSid = "S-1-5-18";
const char* const trustedInstallerSid = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
const char* const ownerRightsSid = "S-1-3-4";   // stands for the owner, who is checked on its own

bool isMachineAccount (const juce::String& sid)
{
    return sid == administratorsSid || sid == localSystemSid || sid == trustedInstallerSid;
}

// An account as Windows' own tools name it, where it is one every machine has.
juce::String nameAccount (const juce::String& sid)
{
    static const std::pair<const char*, const char*> wellKnown[] = {
        { "S-1-1-0", "Everyone" }, { "S-1-5-11", "Authenticated Users" }, { "S-1-5-32-545", "Users" },
        { "S-1-5-32-546", "Guests" }, { "S-1-5-4", "INTERACTIVE" }, { "S-1-3-0", "CREATOR OWNER" },
        { administratorsSid, "Administrators" }, { localSystemSid, "SYSTEM" }, { trustedInstallerSid, "TrustedInstaller" },
    };

    for (auto& [known, name] : wellKnown)
        if (sid == known)
            return name;

    return sid.isEmpty() ? juce::String ("an unknown account") : "the account " + sid;
}

// The first entry in force that grants one of these rights to an account other than the machine's own.
const AccessEntry* findOtherAccountThatMay (const ObjectSecurity& object, juce::uint32 rights)
{
    for (auto& entry : object.entries)
        if (entry.allows && ! entry.inheritOnly && (entry.rights & rights) != 0
            && ! isMachineAccount (entry.sid) && entry.sid != ownerRightsSid)
            return &entry;

    return nullptr;
}

struct RightInWords
{
    juce::uint32 rights;
    const char* words;
};

// Why an object may be changed by someone other than the machine's own accounts: full control, or else
// the first of the rights (in the order given) that such an account holds; empty when none does.
// "what" names the object ("it", "its folder").
juce::String whoElseMay (const ObjectSecurity& object, std::initializer_list<RightInWords> rights, const juce::String& what)
{
    using namespace AccessRights;
    juce::uint32 all = genericAll;

    for (auto& r : rights)
        all |= r.rights;

    const auto* entry = findOtherAccountThatMay (object, all);

    if (entry == nullptr)
        return {};

    // Entries of a kind that could not be read have no account.
    if (entry->sid.isEmpty())
        return what + " has an access entry of a kind Vocanta can't read";

    const auto who = nameAccount (entry->sid);

    if ((entry->rights & genericAll) != 0 || (entry->rights & fullControl) == fullControl)
        return who + " has full control of " + what;

    for (auto& r : rights)
        if ((entry->rights & r.rights) != 0)
            return who + " may " + r.words;

    jassertfalse;
    return who + " may change " + what;
}

// The framework's XML form of a properties file (PROPERTIES with a VALUE per key; an XML value is
// kept as a child element).
void readPropertiesText (const juce::String& text, juce::PropertySet& into)
{
    auto doc = juce::parseXMLIfTagMatches (text, "PROPERTIES");

    if (doc == nullptr)
        return;

    for (auto* value : doc->getChildWithTagNameIterator ("VALUE"))
    {
        const auto name = value->getStringAttribute ("name");

        if (name.isEmpty())
            continue;

        auto* child = value->getFirstChildElement();
        into.getAllProperties().set (name, child != nullptr
                                             ? child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                             : value->getStringAttribute ("val"));
    }
}
} // namespace

juce::String whyItMayNotNameCodeToLoad (const MachineWideSettings& settings)
{
    using namespace AccessRights;
    const auto& file = settings.file;
    const auto& folder = settings.folder;

    if (! settings.opened)
        return "it couldn't be read";

    if (! file.known)
        return "its permissions couldn't be read";

    if (file.ownerSid != administratorsSid && file.ownerSid != localSystemSid)
        return "it is owned by " + nameAccount (file.ownerSid) + ", not by Administrators or SYSTEM";

    if (! file.hasAccessList)
        return "it has no access list, so anyone may change it";

    // Rights that change the file, or that let the holder grant them to himself (and full control).
    if (auto why = whoElseMay (file, { { writeData | genericWrite, "write to it" },
                                       { appendData, "append to it" },
                                       { deleteObject, "delete it" },
                                       { writeDac, "change its permissions" },
                                       { writeOwner, "take ownership of it" } }, "it");
        why.isNotEmpty())
        return why;

    if (! folder.known)
        return "the permissions of its folder couldn't be read";

    // The owner of an object may always change its permissions.
    if (! isMachineAccount (folder.ownerSid))
        return "its folder is owned by " + nameAccount (folder.ownerSid) + ", not by Administrators, SYSTEM or TrustedInstaller";

    if (! folder.hasAccessList)
        return "its folder has no access list, so anyone may change it";

    // Rights to remove, rename or replace the file, or to grant them (and full control). The file was
    // read through the handle its owner and permissions came from, so adding files (write data, or
    // generic write on a folder) changes nothing of it.
    return whoElseMay (folder, { { deleteChild, "delete files in its folder" },
                                 { writeDac, "change the permissions of its folder" },
                                 { writeOwner, "take ownership of its folder" } }, "its folder");
}

bool mayNameCodeToLoad (const MachineWideSettings& settings)
{
    return whyItMayNotNameCodeToLoad (settings).isEmpty();
}

bool namesCodeToLoad (const juce::String& key)
{
    return key == "knownPlugins" || key == "pluginFolders" || key.startsWith ("lastPluginScanPath_");
}

SaveProblem findSaveProblem (const juce::File& file, juce::int64 bytesToWrite)
{
    if (file == juce::File())
        return { "there's no folder to keep it in", true };

    if (file.isDirectory())
        return { "a folder is in the way of the file", true };

    for (auto folder = file.getParentDirectory(); folder != folder.getParentDirectory(); folder = folder.getParentDirectory())
        if (folder.existsAsFile())
            return { "there's a file called " + folder.getFileName().quoted() + " where its folder should be", true };

    if (! file.getParentDirectory().isDirectory())
        return { "its folder couldn't be created", true };

    return findSystemSaveProblem (file, bytesToWrite);
}

juce::int64 getSavedTextSize (juce::PropertySet& settings)
{
    // As juce::PropertiesFile lays the file out: a VALUE per key, an XML value as a child element.
    juce::XmlElement doc ("PROPERTIES");
    const juce::ScopedLock sl (settings.getLock());
    const auto& all = settings.getAllProperties();

    for (int i = 0; i < all.size(); ++i)
    {
        auto* e = doc.createNewChildElement ("VALUE");
        e->setAttribute ("name", all.getAllKeys()[i]);

        if (auto child = juce::parseXML (all.getAllValues()[i]))
            e->addChildElement (child.release());
        else
            e->setAttribute ("val", all.getAllValues()[i]);
    }

    return (juce::int64) doc.toString().getNumBytesAsUTF8();
}

//==============================================================================
SettingsFiles::SettingsFiles (int interval)
    : checkIntervalMilliseconds (interval)
{
}

void SettingsFiles::open (const SettingsLocations& locations, juce::PropertiesFile::Options options,
                          const std::function<MachineWideSettings (const juce::File&)>& readCommon)
{
    setAsideFile = setAsideUnreadableSettingsFile (locations.userFile);
    setAsideFailed = setAsideFile == locations.userFile && setAsideFile != juce::File();

    // The common file is only ever read, from the very handle its permissions were checked on.
    commonProps = std::make_unique<juce::PropertySet> (options.ignoreCaseOfKeyNames);
    const auto common = readCommon != nullptr ? readCommon (locations.commonFile) : MachineWideSettings();

    if (common.opened)
        readPropertiesText (common.text, *commonProps);

    commonCodeKeysIgnoredBecause = {};

    if (const auto why = whyItMayNotNameCodeToLoad (common); why.isNotEmpty())
    {
        juce::StringArray codeKeys;

        for (auto& key : commonProps->getAllProperties().getAllKeys())
            if (namesCodeToLoad (key))
                codeKeys.add (key);

        for (auto& key : codeKeys)
            commonProps->removeValue (key);

        if (! codeKeys.isEmpty())
            commonCodeKeysIgnoredBecause = why;
    }

    // A file that could not be moved aside must not be overwritten; an unknown folder gets nothing.
    auto userOptions = options;
    userOptions.commonToAllUsers = false;
    userOptions.doNotSave = options.doNotSave || setAsideFailed || locations.userFile == juce::File();
    userProps = std::make_unique<UserFile> (*this, locations.userFile, userOptions);
    userProps->setFallbackPropertySet (commonProps.get());

    saves = ! userOptions.doNotSave;

    if (saves)
    {
        userProps->addChangeListener (this);
        startTimer (checkIntervalMilliseconds);
    }
}

SettingsFiles::~SettingsFiles()
{
    stopTimer();

    if (userProps != nullptr)
        userProps->removeChangeListener (this);
}

bool SettingsFiles::saveIfNeeded()
{
    // A file that is never saved has been reported when it was opened.
    if (! saves)
        return userProps == nullptr || userProps->saveIfNeeded();

    const bool saved = userProps->saveIfNeeded();
    retryTicks = 0;   // a failure is tried again at the next check
    noteOutcome (saved);
    return saved;
}

bool SettingsFiles::saveBeforeExit (int milliseconds)
{
    stopTimer();

    if (! saves)
        return saveIfNeeded();

    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, milliseconds);

    while (! userProps->saveIfNeeded())
    {
        const auto problem = askWhyNotSaved();

        if (problem.lasting || juce::Time::getMillisecondCounter() >= deadline)
            return false;

        juce::Thread::sleep (100);
    }

    return true;
}

void SettingsFiles::trySave()
{
    noteOutcome (userProps->saveIfNeeded());
}

SaveProblem SettingsFiles::askWhyNotSaved()
{
    return findProblem != nullptr ? findProblem (userProps->getFile(), getSavedTextSize (*userProps)) : SaveProblem();
}

void SettingsFiles::noteOutcome (bool saved)
{
    ticksUnsaved = 0;

    if (saved)
    {
        retryTicks = 0;
        waitingForChange = told = false;
        return;
    }

    const auto problem = askWhyNotSaved();

    if (problem.lasting)
    {
        // Each try holds the program up, and waiting will not clear it. The news of changes made before
        // this try is still on its way: it must not count as a later change.
        userProps->dispatchPendingMessages();
        retryTicks = 0;
        waitingForChange = true;
        tell (problem);
        return;
    }

    retryTicks = juce::jlimit (1, longestRetryTicks, retryTicks * 2);

    // A brief hold by another program is no news; one that has lasted through the tries so far is.
    if (retryTicks == longestRetryTicks)
        tell (problem);
}

void SettingsFiles::tell (const SaveProblem& problem)
{
    if (std::exchange (told, true))
        return;

    if (onSaveFailed != nullptr)
        onSaveFailed (problem);
}

void SettingsFiles::timerCallback()
{
    if (userProps == nullptr || ! userProps->needsToBeSaved())
    {
        // Written, by the framework's own delayed save or at once: whatever was in the way has gone.
        ticksUnsaved = retryTicks = 0;
        waitingForChange = told = false;
        return;
    }

    if (waitingForChange)
        return;

    if (++ticksUnsaved >= (retryTicks > 0 ? retryTicks : ticksBeforeRetrying))
        trySave();
}

void SettingsFiles::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The tries resume after a change, once the framework's own delayed save has had its turn.
    if (std::exchange (waitingForChange, false))
        ticksUnsaved = 0;
}
