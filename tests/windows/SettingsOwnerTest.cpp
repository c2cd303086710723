// Who owns the machine-wide settings file, asked of Windows itself. (Wine reports every file as owned by
// the user running it, or by "Anonymous" for another Unix owner, and keeps no owner that is set: so here
// the query can only be shown to run and to name the real owner; which owners count is tested natively.)

#include "../native/ControllerTestSupport.h"

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#include <windows.h>
#include <sddl.h>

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

TEST (SettingsOwner, AFileThisUserCreatedIsTheUsersAndNamesNoPlugins)
{
    Profile profile;
    EXPECT_EQ (getFileOwnerSid (profile.commonFile()), juce::String());
    EXPECT_FALSE (isOwnedByAdministrators (profile.commonFile()));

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
    EXPECT_EQ (getFileOwnerSid (profile.commonFile()), user);
    EXPECT_FALSE (isOwnedByAdministrators (profile.commonFile()));

    // The controller asks the same of the real file: its plugins are not taken, its other keys are.
    auto controller = profile.start();
    EXPECT_EQ (controller->audioEngine.knownPluginList.getNumTypes(), 0);
    EXPECT_EQ (controller->inputDeviceName, "Machine Mic");
}
} // namespace
