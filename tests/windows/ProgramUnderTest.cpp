// Vocanta as Vocanta.exe runs it (the same run, resources and manifest), with the controller's files
// in the folder that the environment variable VOCANTA_PROFILE names, so that tests which start the
// program leave this user's own settings and chains alone. Without the variable it does not start.

#include "VocantaApp.h"

#include "controller/AppController.h"

#include <string>

int WINAPI wWinMain (HINSTANCE instance, HINSTANCE, PWSTR commandLine, int)
{
    std::wstring profile (32768, L'\0');
    const auto length = GetEnvironmentVariableW (L"VOCANTA_PROFILE", profile.data(), (DWORD) profile.size());

    if (length == 0 || length >= profile.size())
        return 2;

    profile.resize (length);
    const juce::File folder (juce::String (profile.c_str()));

    return runVocanta (instance, commandLine,
                       AppFolders::inFolder (folder.getChildFile ("AppData"),
                                             folder.getChildFile ("ProgramData/Vocanta/Vocanta.settings")));
}
