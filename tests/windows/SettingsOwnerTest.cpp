// Who may change the machine-wide settings file, asked of Windows itself. Wine reports every file as owned
// by the user running it, or by "Anonymous" for another Unix owner, and keeps no owner that is set: so on
// real files the query can only be shown to run and to name the real owner. How each kind of access entry
// is read is tested on security descriptors built in memory; which owners and entries count, natively.

#include "../native/ControllerTestSupport.h"

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
using vocanta::test::Profile;

// This process's own user, asked of its token.
juce::String currentUserSid()
{
    HANDLE token = nullptr;
    juce::String result;

    if (OpenProcessToken (GetCurrentProcess(), TOKEN_QUERY, &token))
    {
        DWORD size = 0;
        GetTokenInformation (token, TokenUser, nullptr, 0, &size);
        std::vector<char> buffer (size);
        LPWSTR text = nullptr;

        if (GetTokenInformation (token, TokenUser, buffer.data(), size, &size)
            && ConvertSidToStringSidW (reinterpret_cast<TOKEN_USER*> (buffer.data())->User.Sid, &text))
        {
            result = juce::String (text);
            LocalFree (text);
        }

        CloseHandle (token);
    }

    return result;
}

// Windows' text form of security descriptors as Wine reads it, with access entries it has no letters for
// (callback and object entries, kinds not read here) added as Windows lays them out.
struct ExtraEntry
{
    BYTE type;
    DWORD rights;
    const wchar_t* sid;
};

class Descriptor
{
public:
    Descriptor (const wchar_t* text, const std::vector<ExtraEntry>& extras) { build (text, extras); }
    ~Descriptor() { LocalFree (parsed); }
    Descriptor (const Descriptor&) = delete;
    Descriptor& operator= (const Descriptor&) = delete;

    void* get() { return built ? static_cast<void*> (&absolute) : parsed; }

private:
    PSECURITY_DESCRIPTOR parsed = nullptr;
    std::vector<BYTE> acl;
    SECURITY_DESCRIPTOR absolute {};
    bool built = false;

    void build (const wchar_t* text, const std::vector<ExtraEntry>& extras)
    {
        if (! ConvertStringSecurityDescriptorToSecurityDescriptorW (text, SDDL_REVISION_1, &parsed, nullptr))
        {
            ADD_FAILURE() << "not a security descriptor: " << juce::String (text);
            return;
        }

        if (extras.empty())
            return;

        PSID owner = nullptr;
        PACL dacl = nullptr;
        BOOL defaulted = FALSE, present = FALSE;
        ASSERT_TRUE (GetSecurityDescriptorOwner (parsed, &owner, &defaulted));
        ASSERT_TRUE (GetSecurityDescriptorDacl (parsed, &present, &dacl, &defaulted) && present && dacl != nullptr);

        std::vector<std::vector<BYTE>> entries;
        DWORD size = dacl->AclSize;

        for (auto& extra : extras)
        {
            entries.push_back (layOut (extra));
            size += (DWORD) entries.back().size();
        }

        acl.resize (size);
        auto* newAcl = reinterpret_cast<PACL> (acl.data());
        ASSERT_TRUE (InitializeAcl (newAcl, size, ACL_REVISION_DS));

        for (DWORD i = 0; i < dacl->AceCount; ++i)
        {
            void* ace = nullptr;
            ASSERT_TRUE (GetAce (dacl, i, &ace));
            ASSERT_TRUE (AddAce (newAcl, ACL_REVISION_DS, MAXDWORD, ace, static_cast<ACE_HEADER*> (ace)->AceSize));
        }

        for (auto& entry : entries)
            ASSERT_TRUE (AddAce (newAcl, ACL_REVISION_DS, MAXDWORD, entry.data(), (DWORD) entry.size()));

        ASSERT_TRUE (newAcl->AceCount == dacl->AceCount + extras.size());
        ASSERT_TRUE (InitializeSecurityDescriptor (&absolute, SECURITY_DESCRIPTOR_REVISION));
        ASSERT_TRUE (SetSecurityDescriptorOwner (&absolute, owner, FALSE));
        ASSERT_TRUE (SetSecurityDescriptorDacl (&absolute, TRUE, newAcl, FALSE));
        built = true;
    }

    // The header, the rights, then for object entries their flags (no object types here), the account,
    // and for callback entries the condition's data after it.
    static std::vector<BYTE> layOut (const ExtraEntry& extra)
    {
        PSID sid = nullptr;
        EXPECT_TRUE (ConvertStringSidToSidW (extra.sid, &sid));
        const bool isObject = extra.type == ACCESS_ALLOWED_OBJECT_ACE_TYPE || extra.type == ACCESS_DENIED_OBJECT_ACE_TYPE;
        const bool isCallback = extra.type == ACCESS_ALLOWED_CALLBACK_ACE_TYPE || extra.type == ACCESS_DENIED_CALLBACK_ACE_TYPE;
        const DWORD sidSize = sid != nullptr ? GetLengthSid (sid) : 0;
        const char condition[] = "artx\0\0\0";

        std::vector<BYTE> ace (sizeof (ACE_HEADER) + sizeof (DWORD) + (isObject ? sizeof (DWORD) : 0) + sidSize
                               + (isCallback ? sizeof (condition) : 0));
        auto* header = reinterpret_cast<ACE_HEADER*> (ace.data());
        header->AceType = extra.type;
        header->AceFlags = 0;
        header->AceSize = (WORD) ace.size();
        std::memcpy (ace.data() + sizeof (ACE_HEADER), &extra.rights, sizeof (DWORD));
        const auto sidAt = sizeof (ACE_HEADER) + sizeof (DWORD) + (isObject ? sizeof (DWORD) : 0);

        if (sid != nullptr)
        {
            CopySid (sidSize, ace.data() + sidAt, sid);
            LocalFree (sid);
        }

        if (isCallback)
            std::memcpy (ace.data() + sidAt + sidSize, condition, sizeof (condition));

        return ace;
    }
};

// A folder an administrator made in %PROGRAMDATA%, with what it inherits there on Windows 10 and 11:
// CREATOR OWNER's full control stands for its owner on the folder itself and is handed on as it is;
// Users may create files and folders in it (icacls: "BUILTIN\Users:(I)(CI)(WD,AD,WEA,WA)").
const juce::String machineWideFolder =
    L"O:BAD:AI(A;ID;FA;;;BA)(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIIOID;FA;;;CO)(A;OICIID;0x1200a9;;;BU)(A;CIID;0x116;;;BU)";
// The administrators' file in it.
const juce::String machineWideFile = L"O:BAD:AI(A;ID;FA;;;BA)(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1200a9;;;BU)";

struct DescriptorCase
{
    const char* name;
    juce::String file, folder;
    std::vector<ExtraEntry> extraOnTheFile;
    bool trusted;
};

void PrintTo (const DescriptorCase& c, std::ostream* os) { *os << c.name; }

const wchar_t* const everyone = L"S-1-1-0";
const wchar_t* const users = L"S-1-5-32-545";
const wchar_t* const localSystem = L"S-1-5-18";

std::vector<DescriptorCase> descriptorCases()
{
    return {
        { "machineWideFolderAndFile", machineWideFile, machineWideFolder, {}, true },
        { "aUserOwnsTheFile", L"O:S-1-5-21-1-2-3-1001D:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)", machineWideFolder, {}, false },
        { "usersOwnTheFolder", machineWideFile, L"O:BUD:(A;;FA;;;SY)", {}, false },
        { "everyoneMayWriteTheFile", machineWideFile + L"(A;;0x2;;;WD)", machineWideFolder, {}, false },
        { "everyoneDeniedTheFile", machineWideFile + L"(D;;FA;;;WD)", machineWideFolder, {}, true },
        { "usersMayDeleteInTheFolder", machineWideFile, machineWideFolder + L"(A;;0x40;;;BU)", {}, false },
        { "everyoneFullControlForWhatIsMadeInTheFolder", machineWideFile, machineWideFolder + L"(A;OICIIO;FA;;;WD)", {}, true },
        // In force on the folder and handed on to its files and subfolders: only the inherit-only flag
        // tells it from the row above.
        { "everyoneFullControlOfTheFolderAndItsFiles", machineWideFile, machineWideFolder + L"(A;OICI;FA;;;WD)", {}, false },
        { "fileWithoutAccessList", L"O:BA", machineWideFolder, {}, false },
        { "callbackEntryLetsUsersWrite", machineWideFile, machineWideFolder,
          { { ACCESS_ALLOWED_CALLBACK_ACE_TYPE, FILE_WRITE_DATA, users } }, false },
        { "callbackEntryDeniesEveryone", machineWideFile, machineWideFolder,
          { { ACCESS_DENIED_CALLBACK_ACE_TYPE, FILE_ALL_ACCESS, everyone } }, true },
        // Not read: might grant anything.
        { "objectEntryForTheSystem", machineWideFile, machineWideFolder,
          { { ACCESS_ALLOWED_OBJECT_ACE_TYPE, FILE_ALL_ACCESS, localSystem } }, false },
        { "objectEntryDenyingEveryone", machineWideFile, machineWideFolder,
          { { ACCESS_DENIED_OBJECT_ACE_TYPE, FILE_ALL_ACCESS, everyone } }, false },
        { "entryOfAnotherKind", machineWideFile, machineWideFolder,
          { { SYSTEM_MANDATORY_LABEL_ACE_TYPE, SYSTEM_MANDATORY_LABEL_NO_WRITE_UP, L"S-1-16-12288" } }, false },
    };
}

class SettingsOwnerDescriptors : public testing::TestWithParam<DescriptorCase> {};

TEST_P (SettingsOwnerDescriptors, EveryKindOfEntryIsReadForWhatItGrants)
{
    const auto& c = GetParam();
    Descriptor file (c.file.toWideCharPointer(), c.extraOnTheFile);
    Descriptor folder (c.folder.toWideCharPointer(), {});
    ASSERT_FALSE (HasFailure());

    MachineWideSettings read;
    read.opened = true;
    read.file = readSecurityDescriptor (file.get());
    read.folder = readSecurityDescriptor (folder.get());

    EXPECT_TRUE (read.file.known);
    EXPECT_TRUE (read.folder.known);
    const auto why = whyItMayNotNameCodeToLoad (read);
    EXPECT_EQ (why.isEmpty(), c.trusted) << why;
}

INSTANTIATE_TEST_SUITE_P (Table, SettingsOwnerDescriptors, testing::ValuesIn (descriptorCases()),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (SettingsOwner, TheOpenFileIsTheUsersAndItsPluginsAreNotTaken)
{
    Profile profile;
    const auto missing = readMachineWideSettings (profile.commonFile());
    EXPECT_FALSE (missing.opened);
    EXPECT_FALSE (missing.file.known);

    juce::KnownPluginList list;
    juce::PluginDescription plugin;
    plugin.name = "Machine Plugin";
    plugin.pluginFormatName = "VST3";
    plugin.fileOrIdentifier = "C:\\Machine Plugins\\Machine.vst3";
    list.addType (plugin);

    juce::StringPairArray common;
    common.set ("knownPlugins", list.createXml()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
    common.set ("inputDevice", "Machine Mic");
    Profile::writeSettings (profile.commonFile(), common);

    const auto user = currentUserSid();
    ASSERT_TRUE (user.startsWith ("S-1-5-")) << user;

    const auto read = readMachineWideSettings (profile.commonFile());
    EXPECT_TRUE (read.opened);
    EXPECT_EQ (read.text, profile.commonFile().loadFileAsString());
    EXPECT_TRUE (read.file.known);
    EXPECT_EQ (read.file.ownerSid, user);
    EXPECT_TRUE (read.folder.known);
    EXPECT_EQ (read.folder.ownerSid, user);
    EXPECT_FALSE (mayNameCodeToLoad (read));
    // Wine makes the access list from the Unix mode: the user who runs it may write the file.
    for (auto* object : { &read.file, &read.folder })
    {
        EXPECT_TRUE (object->hasAccessList);
        EXPECT_TRUE (std::any_of (object->entries.begin(), object->entries.end(), [&] (const AccessEntry& e)
                                  { return e.sid == user && e.allows && (e.rights & AccessRights::writeData) != 0; }));
    }

    // The controller asks the same of the real file: its plugins are not taken, its other keys are.
    auto controller = profile.start();
    EXPECT_EQ (controller->audioEngine.knownPluginList.getNumTypes(), 0);
    EXPECT_EQ (controller->inputDeviceName, "Machine Mic");
}
} // namespace
