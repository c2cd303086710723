// Vocanta as Vocanta.exe runs it (the same run, resources and manifest), with the controller's files
// in the folder that the environment variable VOCANTA_PROFILE names, so that tests which start the
// program leave this user's own settings and chains alone. Without the variable it does not start.
// VOCANTA_SLOW_START and VOCANTA_SLOW_CLOSE (milliseconds) stand for a start that opens devices and
// loads plugins slowly, and a shutdown that takes its time, while the program holds its single
// instance without a main window. VOCANTA_FIRST_COPY_WAIT (milliseconds) shortens the time a second
// start waits for the first copy before it gives up.

#include "VocantaApp.h"

#include "controller/AppController.h"

#include <cwchar>
#include <string>

namespace
{
    DWORD readMilliseconds (const wchar_t* name)
    {
        wchar_t text[32] {};
        const auto length = GetEnvironmentVariableW (name, text, 32);
        return length > 0 && length < 32 ? (DWORD) std::wcstoul (text, nullptr, 10) : 0;
    }

    std::function<void()> sleepFor (DWORD milliseconds)
    {
        if (milliseconds == 0)
            return {};

        return [milliseconds] { Sleep (milliseconds); };
    }
}

int WINAPI wWinMain (HINSTANCE instance, HINSTANCE, PWSTR commandLine, int)
{
    std::wstring profile (32768, L'\0');
    const auto length = GetEnvironmentVariableW (L"VOCANTA_PROFILE", profile.data(), (DWORD) profile.size());

    if (length == 0 || length >= profile.size())
        return 2;

    profile.resize (length);
    const juce::File folder (juce::String (profile.c_str()));

    RunHooks hooks;
    hooks.starting = sleepFor (readMilliseconds (L"VOCANTA_SLOW_START"));
    hooks.closing = sleepFor (readMilliseconds (L"VOCANTA_SLOW_CLOSE"));

    if (const auto wait = readMilliseconds (L"VOCANTA_FIRST_COPY_WAIT"); wait > 0)
        hooks.firstCopyWaitMilliseconds = wait;

    return runVocanta (instance, commandLine,
                       AppFolders::inFolder (folder.getChildFile ("AppData"),
                                             folder.getChildFile ("ProgramData/Vocanta/Vocanta.settings")),
                       hooks);
}
