// Who may change the machine-wide settings file, asked of Windows itself on the open file. (Wine reports
// every file as owned by the user running it, or by "Anonymous" for another Unix owner, and keeps no owner
// that is set: so here the query can only be shown to run and to name the real owner; which owners and
// access entries count is tested natively.)

#include "../native/ControllerTestSupport.h"

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#include <windows.h>
#include <sddl.h>

#include <algorithm>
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
