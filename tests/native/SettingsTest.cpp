/*
 * Checks how the controller's settings are saved, reloaded, layered over a machine-wide file and
 * kept within limits. A Profile gives each test a temporary user file, common file and chains
 * folder, and profile.start() builds a controller over them. Most tests set values inside one
 * scope, let that controller go, and read them back from the file or from a fresh start.
 * Table-driven suites cover which owners and access entries let the common file name plugins and
 * plugin folders, which damaged user files are moved aside, and how gate values are clamped.
 * Problems found during start-up are held until reportPendingStatus delivers them once through
 * onStatus.
 */
#include "ControllerTestSupport.h"

#include <cmath>
#include <limits>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
 #include <unistd.h>
#endif

using namespace vocanta::test;

//==============================================================================
TEST (Settings, EveryKeyRoundTripsThroughAFreshLoad)
{
    // Both chains are written before the first start, so the chain in a subfolder is on disk when
    // the reload restores the current chain.
    Profile profile;
    // A FileSearchPath joins its paths with semicolons, so a folder whose name holds one checks
    // that the list is stored without being split; the reload must still see exactly two folders.
    const auto folderWithSemicolon = profile.temp.dir.getChildFile ("My;Plugins");
    const auto otherFolder = profile.temp.dir.getChildFile ("Other");
    writeEmptyChain (profile.chainsFolder(), "Alpha");
    writeEmptyChain (profile.chainsFolder(), "Games/Loud");

    // The reload compares the whole struct, so every value here must already lie inside the
    // clamping ranges tested further below.
    const GateSettings gate { true, -30.0f, 5.5f, 200.0f, 300.0f, 40.0f };

    {
        // The inner scope ends this controller, so the second start sees only what reached the
        // user file.
        auto controller = profile.start();

        juce::PluginDescription plugin;
        plugin.name = "Round Trip";
        plugin.pluginFormatName = "VST3";
        plugin.fileOrIdentifier = "/plugins/RoundTrip.vst3";
        plugin.uniqueId = 42;
        // The plugin goes straight into the engine's list without a scan. Saving the scanned
        // formats as well is what lets needsPluginScan report false after the reload.
        controller->audioEngine.knownPluginList.addType (plugin);
        controller->saveKnownPlugins();
        controller->saveScannedFormats();

        juce::FileSearchPath folders;
        folders.add (folderWithSemicolon);
        folders.add (otherFolder);
        controller->setPluginFolders (folders);

        controller->setInputDevice ("Mic A");
        controller->setOutputDevice ("Out B");
        controller->setBufferSize (256);
        controller->setInputChannelMode (2);
        controller->setPreviewDevice ("Phones");
        controller->setGateSettings (gate);
        controller->setHotkeysEnabled (false);

        // These keys have no controller setter and are written straight into the settings object;
        // they must persist like the rest.
        auto& s = *controller->settings;
        s.setValue ("currentChain", "Games/Loud");
        s.setValue ("windowPlacement", "1,2,3,4");
        s.setValue ("closeToTray", false);
        s.setValue ("shownTrayHint", true);
        s.setValue ("chainColumnOrder", "2,0,1");
        s.setValue ("pickerColumnOrder", "1,0,2,3");
    }

    // The list is stored as an element, not as escaped text.
    const auto file = juce::parseXML (profile.userFile());
    // The ASSERT stops the test here if the user file is not parseable XML.
    ASSERT_NE (file, nullptr);
    const juce::XmlElement* knownPluginsValue = nullptr;
    // Finds the VALUE element named knownPlugins; if the name appeared twice, the last one would
    // be kept.
    for (auto* value : file->getChildWithTagNameIterator ("VALUE"))
        if (value->getStringAttribute ("name") == "knownPlugins")
            knownPluginsValue = value;
    ASSERT_NE (knownPluginsValue, nullptr);
    ASSERT_NE (knownPluginsValue->getChildByName ("KNOWNPLUGINS"), nullptr);

    // A second controller over the same profile, reading back everything the first one left on
    // disk.
    auto controller = profile.start();

    ASSERT_EQ (controller->audioEngine.knownPluginList.getNumTypes(), 1);
    EXPECT_EQ (controller->audioEngine.knownPluginList.getTypes()[0].name, "Round Trip");
    EXPECT_FALSE (controller->needsPluginScan());

    const auto folders = controller->getPluginFolders();
    ASSERT_EQ (folders.getNumPaths(), 2);
    EXPECT_EQ (folders[0], folderWithSemicolon);
    EXPECT_EQ (folders[1], otherFolder);

    EXPECT_EQ (controller->inputDeviceName, "Mic A");
    EXPECT_EQ (controller->outputDeviceName, "Out B");
    EXPECT_EQ (controller->preferredBufferSize, 256);
    EXPECT_EQ (controller->audioEngine.inputMode.load(), 2);
    EXPECT_EQ (controller->previewDeviceName, "Phones");
    // Besides the stored settings, the audio engine's gate must have received them, as its atomics
    // show.
    EXPECT_EQ (controller->gateSettings, gate);
    EXPECT_TRUE (controller->audioEngine.gate.enabled.load());
    EXPECT_EQ (controller->audioEngine.gate.attackMs.load(), 5.5f);
    EXPECT_FALSE (controller->hotkeyWindow.isEnabled());
    EXPECT_EQ (controller->currentChainName, "Games/Loud");

    auto& s = *controller->settings;
    EXPECT_EQ (s.getValue ("windowPlacement"), "1,2,3,4");
    // Each default is the opposite of the stored value, so a missing key would fail the check.
    EXPECT_FALSE (s.getBoolValue ("closeToTray", true));
    EXPECT_TRUE (s.getBoolValue ("shownTrayHint", false));
    EXPECT_EQ (s.getValue ("chainColumnOrder"), "2,0,1");
    EXPECT_EQ (s.getValue ("pickerColumnOrder"), "1,0,2,3");
    // Only the key's presence is checked, not its format.
    EXPECT_TRUE (s.getValue ("formatsWithFolders").isNotEmpty());
}

TEST (Settings, ChangeJustBeforeQuittingIsSaved)
{
    Profile profile;

    {
        auto controller = profile.start();
        // A copy of the loaded settings with only enabled flipped, so every other gate value stays
        // as it was.
        auto gate = controller->gateSettings;
        gate.enabled = true;
        controller->setGateSettings (gate);
        controller->shutdown();
        // The file is read while the controller still exists, so the value must have been written
        // by shutdown rather than later.
        EXPECT_TRUE (Profile::readSettings (profile.userFile())->getBoolValue ("gateEnabled"));
    }

    // A fresh start over the same profile must see the gate enabled.
    EXPECT_TRUE (profile.start()->gateSettings.enabled);
}

//==============================================================================
// The machine-wide file is read where the user's file lacks a key, and never written.
struct FallbackCase
{
    const char* common;   // nullptr: key absent
    // Same convention as common. An empty string is a value of its own and still overrides the
    // common file.
    const char* user;
    // The input device name the controller should end up with.
    const char* expected;
};

// Parameterised fixture with no set-up of its own; each case builds its files in the test body.
class SettingsFallback : public testing::TestWithParam<FallbackCase> {};

TEST_P (SettingsFallback, UserFileWinsAndCommonFileStaysUntouched)
{
    Profile profile;
    const auto& c = GetParam();

    juce::StringPairArray common, user;
    // closeToTray exists only in the common file, so it checks that fallback values are readable
    // but never copied into the user's settings.
    common.set ("closeToTray", "0");
    if (c.common != nullptr) common.set ("inputDevice", c.common);
    if (c.user != nullptr)   user.set ("inputDevice", c.user);
    Profile::writeSettings (profile.commonFile(), common);
    Profile::writeSettings (profile.userFile(), user);
    // A snapshot taken before any controller runs, compared byte for byte once the controller has
    // written its own file.
    const auto commonText = profile.commonFile().loadFileAsString();

    {
        auto controller = profile.start();
        EXPECT_EQ (controller->inputDeviceName, c.expected);
        // The settings object holds no closeToTray of its own, yet reading it yields the common
        // file's false instead of the default true.
        EXPECT_FALSE (controller->settings->containsKey ("closeToTray"));
        EXPECT_FALSE (controller->settings->getBoolValue ("closeToTray", true));

        // Both writes go to the user file and must override the common file on the next start.
        controller->setInputDevice ("Chosen");
        controller->settings->setValue ("closeToTray", true);
    }

    // The common file must be exactly as written, after a controller that changed settings has
    // come and gone.
    EXPECT_EQ (profile.commonFile().loadFileAsString(), commonText);

    auto controller = profile.start();
    EXPECT_EQ (controller->inputDeviceName, "Chosen");
    EXPECT_TRUE (controller->settings->getBoolValue ("closeToTray", false));
}

// For example, { nullptr, nullptr, "" } leaves no key anywhere and gives an empty name, while {
// "Common Mic", "", "" } shows an empty user value beating the common one.
INSTANTIATE_TEST_SUITE_P (Cases, SettingsFallback,
                          testing::Values (FallbackCase { "Common Mic", nullptr, "Common Mic" },
                                           FallbackCase { "Common Mic", "User Mic", "User Mic" },
                                           FallbackCase { nullptr, "User Mic", "User Mic" },
                                           FallbackCase { nullptr, nullptr, "" },
                                           FallbackCase { "Common Mic", "", "" }));

//==============================================================================
// Any local user can create the machine-wide folder before an administrator first writes the file, and
// let everyone change it. The keys in it that name code to load (plugins, the folders they are scanned
// in) count only when nobody but the machine's own accounts can change the file or its folder; its other
// keys are a fallback either way.
namespace
{
namespace Sids
{
// SIDs by the names the cases use. The two account SIDs differ only in their last part, and the
// table rejects both as owners, so neither may stand for Administrators.
const juce::String administrators = "S-1-5-32-544", system = "S-1-5-18", users = "S-1-5-32-545",
                   everyone = "S-1-1-0", authenticatedUsers = "S-1-5-11", creatorOwner = "S-1-3-0",
                   ownerRights = "S-1-3-4",
                   trustedInstaller = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",
                   administratorUser = "S-1-5-21-1004336348-1177238915-682003330-500",
                   someUser = "S-1-5-21-1004336348-1177238915-682003330-1001";
}

// Rights as Windows' tools show them.
constexpr juce::uint32 fullControl = 0x1f01ff, readAndExecute = 0x1200a9;
// With only these two attribute rights, Users leave the file acceptable, as the
// usersMayChangeOnlyAttributes case expects.
constexpr juce::uint32 writeAttributes = 0x100, writeExtendedAttributes = 0x10;
// What the machine-wide folder hands to Users by default, for it and its subfolders: create files,
// create folders, write extended attributes, write attributes (icacls: "(CI)(WD,AD,WEA,WA)").
constexpr juce::uint32 programDataUsers = 0x116;

// The baseline the table builds on, which on its own is accepted as either file or folder. In the
// CREATOR OWNER entry, the third field allows (false marks a deny entry, as deniedToEveryone uses
// it) and the fourth makes it inherit-only. Without that fourth field the entry counts against the
// file.
ObjectSecurity secured (const juce::String& owner)
{
    ObjectSecurity s;
    s.known = true;
    s.ownerSid = owner;
    s.hasAccessList = true;
    s.entries = { { Sids::system, fullControl }, { Sids::administrators, fullControl }, { Sids::users, readAndExecute },
                  { Sids::creatorOwner, fullControl, true, true }, { Sids::trustedInstaller, fullControl } };
    return s;
}

// A folder an administrator made in %PROGRAMDATA%, with what it inherits there on Windows 10 and 11:
// SYSTEM and Administrators full control, CREATOR OWNER full control for what is made inside, Users
// read and execute, and Users may create files and folders. CREATOR OWNER also gives the
// administrators, as the folder's owner, full control of the folder itself.
ObjectSecurity machineWideFolder()
{
    ObjectSecurity s;
    s.known = true;
    s.ownerSid = Sids::administrators;
    s.hasAccessList = true;
    // Administrators is listed twice, and Users holds two entries. The second gives the create and
    // attribute rights that the folderAsTheMachineWideFolderMakesIt case must still accept.
    s.entries = { { Sids::administrators, fullControl }, { Sids::system, fullControl }, { Sids::administrators, fullControl },
                  { Sids::creatorOwner, fullControl, true, true }, { Sids::users, readAndExecute },
                  { Sids::users, programDataUsers } };
    return s;
}

// A file made in that folder by the given owner: the folder's entries for files, CREATOR OWNER standing
// for the owner. Users' right to create files is for folders only.
ObjectSecurity fileInTheMachineWideFolder (const juce::String& owner)
{
    ObjectSecurity s;
    s.known = true;
    s.ownerSid = owner;
    s.hasAccessList = true;
    // CREATOR OWNER resolves to the owner, giving it full control. A file a user added therefore
    // fails by its owner alone, since Users' own entry is read and execute only.
    s.entries = { { owner, fullControl }, { Sids::system, fullControl }, { Sids::administrators, fullControl },
                  { Sids::users, readAndExecute } };
    return s;
}

// Takes the security by value, so each case appends one entry to its own copy and leaves the
// shared baseline untouched.
ObjectSecurity with (ObjectSecurity s, AccessEntry entry)
{
    s.entries.push_back (entry);
    return s;
}

// opened defaults to true; only the fileNotOpened case passes false.
MachineWideSettings machineWide (ObjectSecurity file, ObjectSecurity folder, bool opened = true)
{
    MachineWideSettings m;
    m.opened = opened;
    m.file = std::move (file);
    m.folder = std::move (folder);
    return m;
}

struct TrustCase
{
    const char* name;
    MachineWideSettings settings;
    juce::String whyNot;   // what an administrator is told; empty when the file may name code to load
};

// GoogleTest calls this overload to print a parameter, so failures show the case name instead of
// raw bytes.
void PrintTo (const TrustCase& c, std::ostream* os) { *os << c.name; }

std::vector<TrustCase> trustCases()
{
    using namespace AccessRights;
    const auto admins = secured (Sids::administrators);
    // Same owner as the baseline but with no access list at all, which the table rejects as open
    // to anyone.
    auto noList = admins;
    noList.hasAccessList = false;
    noList.entries.clear();
    // Left default-constructed, which the table expects to read as permissions that couldn't be
    // read.
    ObjectSecurity unknown;
    // How messages name someUser; notAdministrators is the suffix of every rejected-owner message.
    const auto user = "the account " + Sids::someUser;
    const juce::String notAdministrators = ", not by Administrators or SYSTEM";

    // Each row pairs a file and folder security with the exact reason expected, or none. The same
    // right can differ by target: appendData or genericWrite on the file is rejected, but on the
    // folder only lets folders or files be added and passes. An inherit-only Everyone entry on the
    // folder passes, while the same entry in force is rejected.
    return {
        { "administratorsOwnBoth", machineWide (admins, admins), {} },
        { "systemOwnsTheFile", machineWide (secured (Sids::system), admins), {} },
        { "trustedInstallerOwnsTheFolder", machineWide (admins, secured (Sids::trustedInstaller)), {} },
        { "trustedInstallerOwnsTheFile", machineWide (secured (Sids::trustedInstaller), admins),
          "it is owned by TrustedInstaller" + notAdministrators },
        { "aUserOwnsTheFile", machineWide (secured (Sids::someUser), admins), "it is owned by " + user + notAdministrators },
        { "theAdministratorUserOwnsTheFile", machineWide (secured (Sids::administratorUser), admins),
          "it is owned by the account " + Sids::administratorUser + notAdministrators },
        { "aUserOwnsTheFolder", machineWide (admins, secured (Sids::someUser)),
          "its folder is owned by " + user + ", not by Administrators, SYSTEM or TrustedInstaller" },
        { "everyoneFullControlOnTheFile", machineWide (with (admins, { Sids::everyone, fullControl }), admins),
          "Everyone has full control of it" },
        { "usersMayWrite", machineWide (with (admins, { Sids::users, writeData }), admins), "Users may write to it" },
        { "usersMayAppend", machineWide (with (admins, { Sids::users, appendData }), admins), "Users may append to it" },
        { "usersMayDelete", machineWide (with (admins, { Sids::users, deleteObject }), admins), "Users may delete it" },
        { "usersMayChangeThePermissions", machineWide (with (admins, { Sids::users, writeDac }), admins),
          "Users may change its permissions" },
        { "usersMayTakeOwnership", machineWide (with (admins, { Sids::users, writeOwner }), admins),
          "Users may take ownership of it" },
        { "genericWriteForAuthenticatedUsers", machineWide (with (admins, { Sids::authenticatedUsers, genericWrite }), admins),
          "Authenticated Users may write to it" },
        { "genericAllForAUser", machineWide (with (admins, { Sids::someUser, genericAll }), admins),
          user + " has full control of it" },
        { "theAdministratorUserMayWrite", machineWide (with (admins, { Sids::administratorUser, writeData }), admins),
          "the account " + Sids::administratorUser + " may write to it" },
        { "usersMayChangeOnlyAttributes", machineWide (with (admins, { Sids::users, writeAttributes | writeExtendedAttributes }), admins), {} },
        { "deniedToEveryone", machineWide (with (admins, { Sids::everyone, fullControl, false }), admins), {} },
        { "ownerRightsMayChange", machineWide (with (admins, { Sids::ownerRights, fullControl }), admins), {} },
        { "creatorOwnerInForceOnTheFile", machineWide (with (admins, { Sids::creatorOwner, fullControl }), admins),
          "CREATOR OWNER has full control of it" },
        { "unreadableEntry", machineWide (with (admins, { {}, 0xffffffff }), admins),
          "it has an access entry of a kind Vocanta can't read" },
        { "folderAsTheMachineWideFolderMakesIt",
          machineWide (fileInTheMachineWideFolder (Sids::administrators), machineWideFolder()), {} },
        { "fileMadeBySystemInTheMachineWideFolder", machineWide (fileInTheMachineWideFolder (Sids::system), machineWideFolder()), {} },
        { "fileAUserAddedToTheMachineWideFolder", machineWide (fileInTheMachineWideFolder (Sids::someUser), machineWideFolder()),
          "it is owned by " + user + notAdministrators },
        { "usersMayDeleteInTheFolder", machineWide (admins, with (admins, { Sids::users, deleteChild })),
          "Users may delete files in its folder" },
        { "usersMayChangeTheFolderPermissions", machineWide (admins, with (admins, { Sids::users, writeDac })),
          "Users may change the permissions of its folder" },
        { "usersMayTakeOwnershipOfTheFolder", machineWide (admins, with (admins, { Sids::users, writeOwner })),
          "Users may take ownership of its folder" },
        { "everyoneFullControlOfTheFolder", machineWide (admins, with (admins, { Sids::everyone, fullControl })),
          "Everyone has full control of its folder" },
        { "genericAllOnTheFolder", machineWide (admins, with (admins, { Sids::someUser, genericAll })),
          user + " has full control of its folder" },
        { "everyoneFullControlInheritOnlyInTheFolder", machineWide (admins, with (admins, { Sids::everyone, fullControl, true, true })), {} },
        { "usersMayOnlyAddFoldersToTheFolder", machineWide (admins, with (admins, { Sids::users, appendData })), {} },
        { "genericWriteOnTheFolderOnlyAddsFiles", machineWide (admins, with (admins, { Sids::authenticatedUsers, genericWrite })), {} },
        { "unreadableEntryOnTheFolder", machineWide (admins, with (admins, { {}, 0xffffffff })),
          "its folder has an access entry of a kind Vocanta can't read" },
        { "noAccessListOnTheFile", machineWide (noList, admins), "it has no access list, so anyone may change it" },
        { "noAccessListOnTheFolder", machineWide (admins, noList), "its folder has no access list, so anyone may change it" },
        { "fileSecurityUnknown", machineWide (unknown, admins), "its permissions couldn't be read" },
        { "folderSecurityUnknown", machineWide (admins, unknown), "the permissions of its folder couldn't be read" },
        { "fileNotOpened", machineWide (admins, admins, false), "it couldn't be read" },
    };
}

// Parameterised over the table; each row becomes one test named after its name field.
class CommonFileTrust : public testing::TestWithParam<TrustCase> {};
} // namespace

// Both functions must agree: code may be named exactly when the reason is empty.
TEST_P (CommonFileTrust, NamesCodeToLoadOnlyWhenNobodyElseCanChangeIt)
{
    // The reason is compared as the full text shown to an administrator, so wording changes break
    // this test.
    EXPECT_EQ (whyItMayNotNameCodeToLoad (GetParam().settings), GetParam().whyNot);
    EXPECT_EQ (mayNameCodeToLoad (GetParam().settings), GetParam().whyNot.isEmpty());
}

// Uses each row's name as the test name; GoogleTest accepts only letters, digits and underscores,
// which the names keep to.
INSTANTIATE_TEST_SUITE_P (Table, CommonFileTrust, testing::ValuesIn (trustCases()),
                          [] (const auto& info) { return std::string (info.param.name); });

// The controller takes the code keys from the text read together with the permissions, and drops them
// when those do not hold; it then says why, once, among the start-up's problems.
struct CommonKeysCase
{
    const char* name;
    // When set, the hook reports the baseline permissions; otherwise it adds an Everyone
    // full-control entry to the file.
    bool trusted;
    bool namesCode;   // the file holds plugins and plugin folders
};

void PrintTo (const CommonKeysCase& c, std::ostream* os) { *os << c.name; }

class CommonFileKeys : public testing::TestWithParam<CommonKeysCase> {};

TEST_P (CommonFileKeys, ComeFromTheTextReadWithThePermissions)
{
    const auto& c = GetParam();
    Profile profile;
    // Only the path is used; the folder and plugin file are never created.
    const auto folder = profile.temp.dir.getChildFile ("Machine Plugins");

    juce::KnownPluginList list;
    juce::PluginDescription plugin;
    plugin.name = "Machine Plugin";
    plugin.pluginFormatName = "VST3";
    plugin.fileOrIdentifier = folder.getChildFile ("Machine.vst3").getFullPathName();
    list.addType (plugin);

    juce::StringPairArray common;
    if (c.namesCode)
    {
        // In the common file the plugin list is stored as single-line XML text inside the value,
        // not as a child element.
        common.set ("knownPlugins", list.createXml()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
        common.set ("pluginFolders", folder.getFullPathName());
        common.set ("lastPluginScanPath_VST", folder.getFullPathName());
        common.set ("lastPluginScanPath_VST3", folder.getFullPathName());
    }
    // A key that names no code, which must be taken in every case.
    common.set ("inputDevice", "Machine Mic");
    Profile::writeSettings (profile.commonFile(), common);

    // The file on disk is swapped for an empty one once it has been read: only what was read counts.
    auto folders = profile.folders();
    // Records which file the controller asked the hook to read.
    juce::File asked;
    // Replaces the real reader: it returns the chosen permissions with the text as read, then
    // empties the file on disk. Any key the controller later reads from disk instead of from this
    // text would then be missing.
    folders.readCommonSettings = [&] (const juce::File& f)
    {
        asked = f;
        const auto admins = secured (Sids::administrators);
        auto read = machineWide (c.trusted ? admins : with (admins, { Sids::everyone, fullControl }), admins);
        read.text = f.loadFileAsString();
        f.replaceWithText ("<PROPERTIES/>");
        return read;
    };
    // Built directly rather than through profile.start, so the controller gets the folders with
    // the replaced hook.
    AppController controller (folders);

    EXPECT_EQ (asked, profile.commonFile());

    // The code keys count only when the permissions pass and the file actually holds them.
    const bool taken = c.trusted && c.namesCode;

    // Each code key must appear in the settings exactly when taken, and the streamed key names the
    // one that failed.
    for (auto* key : { "knownPlugins", "pluginFolders", "lastPluginScanPath_VST", "lastPluginScanPath_VST3" })
        EXPECT_EQ (controller.settings->getValue (key).isNotEmpty(), taken) << key;

    EXPECT_EQ (controller.audioEngine.knownPluginList.getNumTypes(), taken ? 1 : 0);
    const auto scanned = controller.getPluginFolders();
    // Scans every plugin folder for the machine-wide one rather than assuming its position.
    bool scannedThere = false;
    for (int i = 0; i < scanned.getNumPaths(); ++i)
        scannedThere = scannedThere || scanned[i] == folder;
    EXPECT_EQ (scannedThere, taken) << scanned.toString();
    // The device name is taken in every case, permissions or not.
    EXPECT_EQ (controller.inputDeviceName, "Machine Mic");

    // Said only when something was left out.
    std::vector<std::pair<juce::String, bool>> reports;
    // The callback is installed after construction, so the report must have been held since
    // start-up.
    controller.onStatus = [&] (const juce::String& text, bool isError) { reports.emplace_back (text, isError); };
    // The second call must add nothing, since a held report is delivered only once.
    controller.reportPendingStatus();
    controller.reportPendingStatus();

    if (c.namesCode && ! c.trusted)
    {
        ASSERT_EQ (reports.size(), 1u);
        // The message names the file and ends with the same reason whyItMayNotNameCodeToLoad gives
        // for an Everyone full-control entry.
        EXPECT_EQ (reports[0].first, "The plugins and plugin folders in \"" + profile.commonFile().getFullPathName()
                                       + "\" are ignored because Everyone has full control of it");
        EXPECT_TRUE (reports[0].second);
    }
    else
    {
        // GoogleTest evaluates the streamed message only when the check fails, so reports[0] is
        // read only when there is something to show.
        EXPECT_TRUE (reports.empty()) << reports[0].first;
    }

    // After shutdown the common file must still hold the placeholder the hook wrote, so the
    // controller never writes to it.
    controller.shutdown();
    EXPECT_EQ (profile.commonFile().loadFileAsString(), "<PROPERTIES/>");
}

// Each case is named after its name field in the test output.
INSTANTIATE_TEST_SUITE_P (Permissions, CommonFileKeys,
                          testing::Values (CommonKeysCase { "OnlyTheMachine", true, true },
                                           CommonKeysCase { "EveryoneMayChange", false, true },
                                           CommonKeysCase { "EveryoneMayChangeAFileNamingNoCode", false, false }),
                          [] (const auto& info) { return std::string (info.param.name); });

#if ! JUCE_WINDOWS
// Elsewhere than Windows the owner and the write bits stand in for the access list; what is read comes
// from the file that was opened.
TEST (CommonFileKeys, TheOwnerAndWriteBitsOfTheOpenFileAreRead)
{
    Profile profile;
    // Before the file exists, reading it reports that nothing was opened.
    EXPECT_FALSE (readMachineWideSettings (profile.commonFile()).opened);

    Profile::writeSettings (profile.commonFile(), { });
    const auto file = profile.commonFile().getFullPathName();
    const auto folder = profile.commonFile().getParentDirectory().getFullPathName();
    // The file and its folder start writable by their owner alone.
    ASSERT_EQ (chmod (file.toRawUTF8(), 0644), 0);
    ASSERT_EQ (chmod (folder.toRawUTF8(), 0755), 0);

    // The expected owner SID is the SYSTEM SID when running as root, otherwise "S-1-22-1-"
    // followed by the user id.
    const auto owner = getuid() == 0 ? juce::String ("S-1-5-18") : "S-1-22-1-" + juce::String ((int) getuid());
    auto read = readMachineWideSettings (profile.commonFile());
    EXPECT_TRUE (read.opened);
    // The text must be what the opened file holds, read together with its permissions.
    EXPECT_EQ (read.text, profile.commonFile().loadFileAsString());
    EXPECT_EQ (read.file.ownerSid, owner);
    EXPECT_EQ (read.folder.ownerSid, owner);
    // Only root passes, since an ordinary owner is not one of the machine's own accounts.
    EXPECT_EQ (mayNameCodeToLoad (read), getuid() == 0);

    // 0646 adds write for others on the file, which fails even for root.
    ASSERT_EQ (chmod (file.toRawUTF8(), 0646), 0);
    EXPECT_FALSE (mayNameCodeToLoad (readMachineWideSettings (profile.commonFile())));

    ASSERT_EQ (chmod (file.toRawUTF8(), 0644), 0);
    // The file is set back to 0644 but the folder gets group write with 0775, which fails on the
    // folder's account.
    ASSERT_EQ (chmod (folder.toRawUTF8(), 0775), 0);
    EXPECT_FALSE (mayNameCodeToLoad (readMachineWideSettings (profile.commonFile())));
}
#endif

//==============================================================================
// A user file that cannot be read must survive: it is kept aside and the user is told.
TEST (Settings, UnreadableUserFileIsKeptAsideAndReported)
{
    Profile profile;
    // The PROPERTIES element is never closed, so the XML cannot be parsed.
    const juce::String damaged = "<PROPERTIES><VALUE name=\"inputDevice\" val=\"Mic\"/>";   // cut off
    profile.userFile().create();
    profile.userFile().replaceWithText (damaged);

    // The name the damaged file is expected to be moved to, in the same folder as the user file.
    const auto aside = profile.vocantaFolder().getChildFile ("Vocanta (unreadable).settings");

    {
        auto controller = profile.start();
        // Nothing from the damaged file is loaded, so the device name stays empty.
        EXPECT_TRUE (controller->inputDeviceName.isEmpty());
        // The file kept aside holds the damaged text unchanged.
        EXPECT_EQ (aside.loadFileAsString(), damaged);

        // Kept until the main window has installed its callbacks, then shown once.
        std::vector<std::pair<juce::String, bool>> reports;
        controller->onStatus = [&] (const juce::String& text, bool isError) { reports.emplace_back (text, isError); };
        controller->reportPendingStatus();
        controller->reportPendingStatus();
        ASSERT_EQ (reports.size(), 1u);
        // The report names the file kept aside and is flagged as an error.
        EXPECT_TRUE (reports[0].first.contains (aside.getFileName()));
        EXPECT_TRUE (reports[0].second);

        // Written to a new user file in place of the one moved aside.
        controller->setInputDevice ("New Mic");
    }

    EXPECT_EQ (Profile::readSettings (profile.userFile())->getValue ("inputDevice"), "New Mic");

    // A second damaged file does not replace the first one kept aside.
    profile.userFile().replaceWithText ("garbage");
    // The returned controller is a temporary, gone by the end of the statement, so this start only
    // does the load and the setting aside.
    profile.start();

    juce::StringArray keptAside;
    // Collects every kept-aside file in the folder, without searching subfolders.
    for (auto& f : profile.vocantaFolder().findChildFiles (juce::File::findFiles, false, "*unreadable*"))
        keptAside.add (f.loadFileAsString());
    // A case-sensitive sort puts the damaged XML, starting with '<', before "garbage", so the
    // expected order is fixed.
    keptAside.sort (false);
    // Two files are kept, and the first still holds its own text, so the second was given another
    // name.
    EXPECT_EQ (keptAside, juce::StringArray (damaged, "garbage"));
}

struct SetAsideCase
{
    const char* name;
    const char* content;   // nullptr: no file
    // Whether the file is expected to be moved.
    bool setAside;
};

class SettingsSetAside : public testing::TestWithParam<SetAsideCase> {};

TEST_P (SettingsSetAside, OnlyUnreadableFilesAreMoved)
{
    TempFolder temp;
    const auto file = temp.dir.getChildFile ("Vocanta.settings");
    if (GetParam().content != nullptr)
        file.replaceWithText (GetParam().content);

    // Returns the file it moved to, or a default File when it moved nothing.
    const auto aside = setAsideUnreadableSettingsFile (file);
    EXPECT_EQ (aside != juce::File(), GetParam().setAside);
    // The original remains only when it existed and was not moved.
    EXPECT_EQ (file.existsAsFile(), GetParam().content != nullptr && ! GetParam().setAside);
}

// A missing or empty file, or a PROPERTIES document, is left in place; text that is not XML, a
// different root element or cut-off XML is moved.
INSTANTIATE_TEST_SUITE_P (Cases, SettingsSetAside,
                          testing::Values (SetAsideCase { "missing", nullptr, false },
                                           SetAsideCase { "empty", "", false },
                                           SetAsideCase { "valid", "<?xml version=\"1.0\"?><PROPERTIES/>", false },
                                           SetAsideCase { "notXml", "hello", true },
                                           SetAsideCase { "otherRoot", "<SETTINGS/>", true },
                                           SetAsideCase { "truncated", "<PROPERTIES><VALUE", true }),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// Gate values from the file or a caller are held to the Noise Gate dialog's ranges.
struct GateCase
{
    const char* key;
    double value;
    // A pointer to member, so one test can drive any gate field through the same steps.
    float GateSettings::* field;
    // The value expected after loading and after setting.
    float expected;
};

class SettingsGateLimits : public testing::TestWithParam<GateCase> {};

TEST_P (SettingsGateLimits, ReadAndSetValuesAreFiniteAndInRange)
{
    const auto& c = GetParam();
    Profile profile;

    juce::StringPairArray values;
    // Finite values are written with 20 decimal places, so the stored text does not round the
    // value first.
    values.set (c.key, juce::String (c.value, 20));
    // Infinities are written as 1e999, too large for a double, so the file holds digits that parse
    // to infinity rather than whatever text an infinity would be formatted as.
    if (! std::isfinite (c.value))
        values.set (c.key, c.value > 0 ? "1e999" : "-1e999");
    Profile::writeSettings (profile.userFile(), values);

    auto controller = profile.start();
    // The value read from the file must already be clamped.
    EXPECT_EQ (controller->gateSettings.*c.field, c.expected);

    auto gate = GateSettings();
    // The same value passed through the setter, narrowed to float as the struct holds it.
    gate.*c.field = (float) c.value;
    controller->setGateSettings (gate);
    EXPECT_EQ (controller->gateSettings.*c.field, c.expected);
    // The stored setting must hold the clamped value as well, not the one passed in.
    EXPECT_EQ ((float) controller->settings->getDoubleValue (c.key), c.expected);
}

// Used for the cases that check non-finite values.
constexpr auto inf = std::numeric_limits<double>::infinity();

// Finite values are clamped to their bounds: threshold -200 becomes -60 and 12 becomes 0.
// Non-finite values take the default instead: an infinite threshold gives -45, not the upper bound
// 0, and an attack of minus infinity gives 2, not the lower bound 0.5.
INSTANTIATE_TEST_SUITE_P (Cases, SettingsGateLimits,
                          testing::Values (GateCase { "gateThreshold", -200.0, &GateSettings::thresholdDb, -60.0f },
                                           GateCase { "gateThreshold", 12.0, &GateSettings::thresholdDb, 0.0f },
                                           GateCase { "gateThreshold", -20.0, &GateSettings::thresholdDb, -20.0f },
                                           GateCase { "gateThreshold", inf, &GateSettings::thresholdDb, -45.0f },
                                           GateCase { "gateAttack", 0.0, &GateSettings::attackMs, 0.5f },
                                           GateCase { "gateAttack", -inf, &GateSettings::attackMs, 2.0f },
                                           GateCase { "gateHold", -5.0, &GateSettings::holdMs, 0.0f },
                                           GateCase { "gateHold", 5000.0, &GateSettings::holdMs, 1000.0f },
                                           GateCase { "gateRelease", 1.0, &GateSettings::releaseMs, 10.0f },
                                           GateCase { "gateRelease", 1.0e9, &GateSettings::releaseMs, 2000.0f },
                                           GateCase { "gateRange", 0.0, &GateSettings::rangeDb, 6.0f },
                                           GateCase { "gateRange", 120.0, &GateSettings::rangeDb, 80.0f }));

// A NaN hold takes its default of 150, the engine's gate receives that default too, and a valid
// threshold set in the same call is kept.
TEST (Settings, NotANumberGateValueTakesTheDefault)
{
    Profile profile;
    auto controller = profile.start();
    auto gate = GateSettings();
    gate.holdMs = std::numeric_limits<float>::quiet_NaN();
    gate.thresholdDb = -30.0f;
    controller->setGateSettings (gate);
    EXPECT_EQ (controller->gateSettings.holdMs, 150.0f);
    EXPECT_EQ (controller->audioEngine.gate.holdMs.load(), 150.0f);
    EXPECT_EQ (controller->gateSettings.thresholdDb, -30.0f);
}
