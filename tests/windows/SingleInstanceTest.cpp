// Vocanta.exe as a user starts it: hidden or shown, a second start bringing the first one forward,
// Exit and the end of the Windows session. Runs the program built next to this test.

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "WindowHarness.h"

using namespace vocanta::test;

namespace
{
    constexpr WPARAM exitCommand = 40006;

    juce::File getProgram()
    {
        return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("Vocanta.exe");
    }

    juce::File getSettingsFile()
    {
        wchar_t path[MAX_PATH] {};
        SHGetSpecialFolderPathW (nullptr, path, CSIDL_APPDATA, FALSE);
        return juce::File (juce::String (path)).getChildFile ("Vocanta/Vocanta.settings");
    }

    // The program's main window: the dialog titled "Vocanta" of that process, visible or not.
    HWND findMainWindow (DWORD processId)
    {
        struct Search { DWORD pid; HWND found; } search { processId, nullptr };
        EnumWindows ([] (HWND hwnd, LPARAM data) -> BOOL
                     {
                         auto& s = *reinterpret_cast<Search*> (data);
                         DWORD pid = 0;
                         GetWindowThreadProcessId (hwnd, &pid);

                         if (pid == s.pid && getClassName (hwnd) == "#32770" && getText (hwnd) == "Vocanta")
                         {
                             s.found = hwnd;
                             return FALSE;
                         }

                         return TRUE;
                     },
                     reinterpret_cast<LPARAM> (&search));
        return search.found;
    }

    int countMainWindows()
    {
        int count = 0;
        EnumWindows ([] (HWND hwnd, LPARAM data) -> BOOL
                     {
                         if (getClassName (hwnd) == "#32770" && getText (hwnd) == "Vocanta")
                             ++*reinterpret_cast<int*> (data);
                         return TRUE;
                     },
                     reinterpret_cast<LPARAM> (&count));
        return count;
    }

    class Program
    {
    public:
        explicit Program (const juce::String& arguments)
        {
            auto commandLine = "\"" + getProgram().getFullPathName() + "\"" + (arguments.isEmpty() ? "" : " " + arguments);
            std::wstring text = commandLine.toWideCharPointer();
            STARTUPINFOW startup { sizeof (startup) };
            started = CreateProcessW (nullptr, text.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                      &process) != 0;
        }

        ~Program()
        {
            if (! started)
                return;

            if (WaitForSingleObject (process.hProcess, 0) == WAIT_TIMEOUT)
                TerminateProcess (process.hProcess, 99);

            WaitForSingleObject (process.hProcess, 10000);
            CloseHandle (process.hProcess);
            CloseHandle (process.hThread);
        }

        // The main window once the program waits for input in its message loop; null if it never does.
        HWND waitForMainWindow()
        {
            if (! started)
                return nullptr;

            WaitForInputIdle (process.hProcess, 60000);
            HWND window = nullptr;
            pumpUntil ([&] { return (window = findMainWindow (process.dwProcessId)) != nullptr || hasEnded(); }, 60000);
            // Let the start-up's own posted messages settle.
            pumpMessages (500);
            return window;
        }

        bool hasEnded() const { return WaitForSingleObject (process.hProcess, 0) == WAIT_OBJECT_0; }

        // The exit code, or -1 when the program has not ended within the time.
        int waitForExit (int milliseconds = 60000)
        {
            if (! pumpUntil ([this] { return hasEnded(); }, milliseconds))
                return -1;

            DWORD code = 0;
            GetExitCodeProcess (process.hProcess, &code);
            return (int) code;
        }

        bool started = false;
        PROCESS_INFORMATION process {};
    };

    // Ctrl+Alt+1 is free unless the program holds it as its first chain hotkey.
    bool isChainHotkeyFree()
    {
        if (! RegisterHotKey (nullptr, 0x7001, MOD_CONTROL | MOD_ALT | MOD_NOREPEAT, '1'))
            return false;

        UnregisterHotKey (nullptr, 0x7001);
        return true;
    }
}

//==============================================================================
struct StartCase
{
    const char* name;
    const char* arguments;
    bool visible;
};

class StartTest : public ::testing::TestWithParam<StartCase> {};

TEST_P (StartTest, ShowsTheWindowUnlessStartedMinimisedAndExitsWithZero)
{
    ASSERT_TRUE (getProgram().existsAsFile()) << getProgram().getFullPathName();
    const auto& param = GetParam();

    Program program (param.arguments);
    ASSERT_TRUE (program.started);
    const auto window = program.waitForMainWindow();
    ASSERT_NE (window, nullptr) << "no main window; program ended: " << program.hasEnded();

    EXPECT_EQ (IsWindowVisible (window) != 0, param.visible);
    EXPECT_NE (FindWindowExW (window, nullptr, L"msctls_statusbar32", nullptr), nullptr);
    EXPECT_NE (GetMenu (window), nullptr);

    PostMessageW (window, WM_COMMAND, exitCommand, 0);
    EXPECT_EQ (program.waitForExit(), 0);
}

INSTANTIATE_TEST_SUITE_P (CommandLines, StartTest,
                          ::testing::Values (StartCase { "NoArguments", "", true },
                                             StartCase { "Minimised", "--minimised", false },
                                             StartCase { "MinimisedInsideAnArgument", "x--minimisedy", false },
                                             StartCase { "CapitalM", "--Minimised", true }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (SingleInstance, SecondStartShowsTheHiddenFirstAndExitWritesTheSettings)
{
    const auto settingsFile = getSettingsFile();
    settingsFile.deleteFile();

    Program first ("--minimised");
    const auto window = first.waitForMainWindow();
    ASSERT_NE (window, nullptr) << "no main window; program ended: " << first.hasEnded()
                                << ", exit code " << (first.hasEnded() ? first.waitForExit (0) : -1);
    EXPECT_FALSE (IsWindowVisible (window));

    {
        Program second ("");
        ASSERT_TRUE (second.started);
        EXPECT_EQ (second.waitForExit(), 0);
    }

    EXPECT_TRUE (pumpUntil ([&] { return IsWindowVisible (window) != 0; }, 20000));
    EXPECT_TRUE (pumpUntil ([&] { return GetForegroundWindow() == window; }, 5000));
    EXPECT_EQ (countMainWindows(), 1);
    EXPECT_FALSE (first.hasEnded());

    PostMessageW (window, WM_COMMAND, exitCommand, 0);
    EXPECT_EQ (first.waitForExit(), 0);

    // The placement is stored when the window goes and reaches the file at shutdown.
    ASSERT_TRUE (settingsFile.existsAsFile()) << settingsFile.getFullPathName();
    EXPECT_TRUE (settingsFile.loadFileAsString().contains ("windowPlacement"));
}

TEST (SingleInstance, EndOfSessionShutsDownThenAndExitStillEndsCleanly)
{
    Program program ("--minimised");
    const auto window = program.waitForMainWindow();
    ASSERT_NE (window, nullptr);

    // The hotkeys are on by default: the program holds Ctrl+Alt+1 until its shutdown releases it.
    ASSERT_FALSE (isChainHotkeyFree());

    SendMessageW (window, WM_ENDSESSION, FALSE, 0);
    EXPECT_FALSE (isChainHotkeyFree()) << "a session that goes on must change nothing";

    SendMessageW (window, WM_ENDSESSION, TRUE, 0);
    EXPECT_TRUE (isChainHotkeyFree());
    EXPECT_FALSE (program.hasEnded());

    PostMessageW (window, WM_COMMAND, exitCommand, 0);
    EXPECT_EQ (program.waitForExit(), 0);
}
