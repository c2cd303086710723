// Vocanta as a user starts it: hidden or shown, a second start bringing the first one forward, the
// About box, Exit and the end of the Windows session. The program runs as vocanta_under_test.exe (the
// same run and resources as Vocanta.exe) on a profile of the test's own; a second start, which ends
// at the single-instance check before it reads any file, is Vocanta.exe itself unless it has to give
// up sooner than Vocanta.exe does.

#include <windows.h>

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "Fixtures.h"
#include "TestProfile.h"
#include "WindowHarness.h"

#include "resources/resource.h"

#include <commctrl.h>

#include <algorithm>

using namespace vocanta::test;

namespace
{
    constexpr WPARAM exitCommand = 40006;
    constexpr WPARAM aboutCommand = 40031;

    juce::File getSibling (const juce::String& name)
    {
        return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile (name);
    }

    bool isMainWindow (HWND hwnd)
    {
        return getClassName (hwnd) == "#32770" && getText (hwnd) == "Vocanta";
    }

    class Program
    {
    public:
        // The program under test on the given profile, with the environment variables given (the test
        // build's VOCANTA_SLOW_START, VOCANTA_SLOW_CLOSE); Vocanta.exe when no profile is given.
        Program (const juce::String& arguments, const TempFolder* profile, const juce::StringPairArray& environment = {})
        {
            const auto program = getSibling (profile != nullptr ? "vocanta_under_test.exe" : "Vocanta.exe");
            auto commandLine = "\"" + program.getFullPathName() + "\"" + (arguments.isEmpty() ? "" : " " + arguments);
            std::wstring text = commandLine.toWideCharPointer();

            SetEnvironmentVariableW (L"VOCANTA_PROFILE",
                                     profile != nullptr ? profile->dir.getFullPathName().toWideCharPointer() : nullptr);

            for (auto& key : environment.getAllKeys())
                SetEnvironmentVariableW (key.toWideCharPointer(), environment[key].toWideCharPointer());

            STARTUPINFOW startup { sizeof (startup) };
            started = CreateProcessW (nullptr, text.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                      &process) != 0;
            SetEnvironmentVariableW (L"VOCANTA_PROFILE", nullptr);

            for (auto& key : environment.getAllKeys())
                SetEnvironmentVariableW (key.toWideCharPointer(), nullptr);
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

        HWND findMainWindow() const
        {
            const auto found = findProcessWindows (process.dwProcessId, isMainWindow);
            return found.empty() ? nullptr : found.front();
        }

        // The main window once the program waits for input in its message loop; null if it never does.
        HWND waitForMainWindow()
        {
            if (! started)
                return nullptr;

            WaitForInputIdle (process.hProcess, 60000);
            HWND window = nullptr;
            pumpUntil ([&] { return (window = findMainWindow()) != nullptr || hasEnded(); }, 60000);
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

    // Some copy of the program holds the single-instance name.
    bool isSingleInstanceHeld()
    {
        auto mutex = OpenMutexW (SYNCHRONIZE, FALSE, L"Vocanta.SingleInstance");

        if (mutex == nullptr)
            return false;

        CloseHandle (mutex);
        return true;
    }

    juce::StringPairArray slowly (const char* variable, int milliseconds)
    {
        juce::StringPairArray environment;
        environment.set (variable, juce::String (milliseconds));
        return environment;
    }

    // Ctrl+Alt+1 is free unless the program holds it as its first chain hotkey.
    bool isChainHotkeyFree()
    {
        if (! RegisterHotKey (nullptr, 0x7001, MOD_CONTROL | MOD_ALT | MOD_NOREPEAT, '1'))
            return false;

        UnregisterHotKey (nullptr, 0x7001);
        return true;
    }

    juce::StringArray getChildTexts (HWND window)
    {
        juce::StringArray texts;
        EnumChildWindows (window,
                          [] (HWND child, LPARAM data) -> BOOL
                          {
                              reinterpret_cast<juce::StringArray*> (data)->add (getText (child));
                              return TRUE;
                          },
                          reinterpret_cast<LPARAM> (&texts));
        return texts;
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
    ASSERT_TRUE (getSibling ("vocanta_under_test.exe").existsAsFile());
    const auto& param = GetParam();

    TempFolder profile;
    Program program (param.arguments, &profile);
    ASSERT_TRUE (program.started);
    const auto window = program.waitForMainWindow();
    ASSERT_NE (window, nullptr) << "no main window; program ended: " << program.hasEnded();

    EXPECT_EQ (IsWindowVisible (window) != 0, param.visible);
    EXPECT_NE (FindWindowExW (window, nullptr, L"msctls_statusbar32", nullptr), nullptr);
    EXPECT_NE (GetMenu (window), nullptr);

    PostMessageW (window, WM_COMMAND, exitCommand, 0);
    EXPECT_EQ (program.waitForExit(), 0);

    // The run kept to its own profile: the first start wrote its "Default" chain there.
    EXPECT_TRUE (profile.dir.getChildFile ("AppData/Vocanta/Chains/Default.vocantachain").existsAsFile());
}

INSTANTIATE_TEST_SUITE_P (CommandLines, StartTest,
                          ::testing::Values (StartCase { "NoArguments", "", true },
                                             StartCase { "Minimised", "--minimised", false },
                                             StartCase { "MinimisedInsideAnArgument", "x--minimisedy", false },
                                             StartCase { "CapitalM", "--Minimised", true }),
                          [] (const auto& info) { return std::string (info.param.name); });

// A second start while the first copy runs hidden, or while it still starts (devices, plugins) and has
// no window yet, as when it was started with Windows: either way the first copy comes forward. A
// running copy is found at once, a starting one as soon as its window is there; only a first copy that
// takes longer than the second start waits makes the second start say that it is not answering, and
// the first copy still comes forward once its window is there.
struct SecondStartCase
{
    const char* name;
    int slowStart;       // milliseconds the first copy's start takes beyond its own work
    int secondStartWait; // how long the second start waits before it gives up; 0: Vocanta.exe's own
};

void PrintTo (const SecondStartCase& c, std::ostream* os) { *os << c.name; }

class SecondStartTest : public ::testing::TestWithParam<SecondStartCase> {};

// The box of a start that gave up: a dialog of that process with a message text.
HWND findMessageBox (const Program& program)
{
    const auto found = findProcessWindows (program.process.dwProcessId, [] (HWND h)
                                           { return getClassName (h) == "#32770" && getMessageBoxText (h).isNotEmpty(); });
    return found.empty() ? nullptr : found.front();
}

TEST_P (SecondStartTest, ShowsTheHiddenFirstCopyAndExitWritesTheSettings)
{
    const auto& param = GetParam();
    const bool givesUp = param.secondStartWait > 0;
    TempFolder profile;
    const auto settingsFile = profile.dir.getChildFile ("AppData/Vocanta/Vocanta.settings");

    Program first ("--minimised", &profile, slowly ("VOCANTA_SLOW_START", param.slowStart));
    ASSERT_TRUE (first.started);
    ASSERT_TRUE (pumpUntil ([&] { return isSingleInstanceHeld() || first.hasEnded(); }, 30000));
    ASSERT_FALSE (first.hasEnded());

    if (param.slowStart == 0)
    {
        ASSERT_NE (first.waitForMainWindow(), nullptr);
        EXPECT_FALSE (IsWindowVisible (first.findMainWindow()));
    }
    else
    {
        ASSERT_EQ (first.findMainWindow(), nullptr) << "the first copy was not slow enough to test anything";
    }

    // Vocanta.exe itself, which finds the first copy and only asks it to show itself; or the test
    // build with a wait shorter than the first copy's start, which gives up.
    {
        Program second ("", givesUp ? &profile : nullptr,
                        givesUp ? slowly ("VOCANTA_FIRST_COPY_WAIT", param.secondStartWait) : juce::StringPairArray());
        ASSERT_TRUE (second.started);

        HWND box = nullptr;
        ASSERT_TRUE (pumpUntil ([&] { return second.hasEnded() || (box = findMessageBox (second)) != nullptr; }, 60000));

        if (givesUp)
        {
            ASSERT_NE (box, nullptr) << "the second start ended without a word";
            EXPECT_EQ (first.findMainWindow(), nullptr) << "the first copy was not slow enough to test anything";
            EXPECT_EQ (getText (box), "Vocanta");
            EXPECT_EQ (getMessageBoxText (box),
                       "Vocanta is already running but is not answering.\n\n"
                       "Its window will open as soon as it is ready. If it does not, end Vocanta.exe in Task Manager "
                       "and start Vocanta again.");
            PostMessageW (box, WM_COMMAND, IDOK, 0);
        }
        else
        {
            EXPECT_EQ (box, nullptr) << "the second start gave up: " << getMessageBoxText (box);

            if (box != nullptr)
                PostMessageW (box, WM_COMMAND, IDOK, 0);
        }

        EXPECT_EQ (second.waitForExit(), 0);
    }

    HWND window = nullptr;
    EXPECT_TRUE (pumpUntil ([&] { return (window = first.findMainWindow()) != nullptr && IsWindowVisible (window); }, 30000))
        << "the first copy's window " << (window == nullptr ? "never came" : "stayed hidden");
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (pumpUntil ([&] { return GetForegroundWindow() == window; }, 5000));
    EXPECT_EQ (findProcessWindows (first.process.dwProcessId, isMainWindow).size(), 1u);
    EXPECT_FALSE (first.hasEnded());

    PostMessageW (window, WM_COMMAND, exitCommand, 0);
    EXPECT_EQ (first.waitForExit(), 0);

    // The placement is stored when the window goes and reaches the file at shutdown.
    ASSERT_TRUE (settingsFile.existsAsFile()) << settingsFile.getFullPathName();
    EXPECT_TRUE (settingsFile.loadFileAsString().contains ("windowPlacement"));
}

INSTANTIATE_TEST_SUITE_P (FirstCopy, SecondStartTest,
                          ::testing::Values (SecondStartCase { "Running", 0, 0 },
                                             SecondStartCase { "StillStarting", 3000, 0 },
                                             SecondStartCase { "StartingLongerThanTheSecondStartWaits", 5000, 1000 }),
                          [] (const auto& info) { return std::string (info.param.name); });

// A start while the first copy closes (its window gone, its shutdown still running) must not be lost:
// once the first copy has ended, the second starts as usual, shown or, as a start with Windows, hidden
// (its own request to the first copy does not show it).
struct StartWhileClosingCase
{
    const char* name;
    const char* arguments;
    bool visible;
};

void PrintTo (const StartWhileClosingCase& c, std::ostream* os) { *os << c.name; }

class StartWhileClosingTest : public ::testing::TestWithParam<StartWhileClosingCase> {};

TEST_P (StartWhileClosingTest, StartsOnceTheFirstHasEnded)
{
    TempFolder firstProfile, secondProfile;
    Program first ("", &firstProfile, slowly ("VOCANTA_SLOW_CLOSE", 3000));
    const auto firstWindow = first.waitForMainWindow();
    ASSERT_NE (firstWindow, nullptr);

    PostMessageW (firstWindow, WM_COMMAND, exitCommand, 0);
    ASSERT_TRUE (pumpUntil ([&] { return ! IsWindow (firstWindow); }, 20000));
    ASSERT_FALSE (first.hasEnded()) << "the first copy was not slow enough to test anything";

    Program second (GetParam().arguments, &secondProfile);
    const auto secondWindow = second.waitForMainWindow();
    ASSERT_NE (secondWindow, nullptr) << "no second window; second ended: " << second.hasEnded();
    EXPECT_TRUE (first.hasEnded());
    EXPECT_EQ (first.waitForExit (0), 0);
    EXPECT_EQ (IsWindowVisible (secondWindow) != FALSE, GetParam().visible);

    PostMessageW (secondWindow, WM_COMMAND, exitCommand, 0);
    EXPECT_EQ (second.waitForExit(), 0);
}

INSTANTIATE_TEST_SUITE_P (SingleInstance, StartWhileClosingTest,
                          ::testing::Values (StartWhileClosingCase { "Shown", "", true },
                                             StartWhileClosingCase { "Minimised", "--minimised", false }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (SingleInstance, EndOfSessionShutsDownThenAndExitStillEndsCleanly)
{
    TempFolder profile;
    Program program ("--minimised", &profile);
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

// The Noise Gate dialog of the running program, driven from outside as a user drives it: what it
// changed is on disk as soon as it has closed, not only when the settings timer fires 3 s after the
// last change (a crash or power loss in between would lose it). Another program may hold the file open
// just then (a virus scanner, a backup): the dialog's save fails, and the change is written once that
// program lets go, still well before the settings timer would write it.
struct GateCloseCase
{
    const char* name;
    bool fileHeld;
};

void PrintTo (const GateCloseCase& c, std::ostream* os) { *os << c.name; }

class GateDialogClose : public testing::TestWithParam<GateCloseCase> {};

TEST_P (GateDialogClose, PutsTheSettingsOnDiskWhenItClosesOrOnceTheFileIsFree)
{
    TempFolder profile;
    const auto settingsFile = profile.dir.getChildFile ("AppData/Vocanta/Vocanta.settings");
    Program program ("", &profile);
    const auto window = program.waitForMainWindow();
    ASSERT_NE (window, nullptr);

    PostMessageW (window, WM_COMMAND, IDM_NOISE_GATE, 0);
    HWND dialog = nullptr;
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                const auto found = findProcessWindows (program.process.dwProcessId, [] (HWND h)
                                                                       { return IsWindowVisible (h) && getText (h) == "Noise Gate"; });
                                dialog = found.empty() ? nullptr : found.front();
                                return dialog != nullptr;
                            },
                            20000));

    // Held as most programs open a file to read it: without sharing its deletion, so that it cannot be
    // replaced meanwhile.
    HANDLE held = INVALID_HANDLE_VALUE;

    if (GetParam().fileHeld)
    {
        ASSERT_TRUE (settingsFile.existsAsFile());
        held = CreateFileW (settingsFile.getFullPathName().toWideCharPointer(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE (held, INVALID_HANDLE_VALUE);
    }

    // Button and trackbar messages carry no pointers: safe between processes. The settings timer runs
    // from the last change.
    SendMessageW (GetDlgItem (dialog, IDC_NOISE_GATE_ENABLE), BM_CLICK, 0, 0);
    const auto threshold = GetDlgItem (dialog, IDC_NOISE_GATE_THRESHOLD);
    SendMessageW (threshold, TBM_SETPOS, TRUE, -20);
    SendMessageW (dialog, WM_HSCROLL, MAKEWPARAM (TB_THUMBPOSITION, -20), reinterpret_cast<LPARAM> (threshold));
    const auto lastChange = juce::Time::getMillisecondCounter();

    PostMessageW (GetDlgItem (dialog, IDOK), BM_CLICK, 0, 0);
    ASSERT_TRUE (pumpUntil ([&] { return ! IsWindow (dialog); }, 10000));

    if (held != INVALID_HANDLE_VALUE)
    {
        // The dialog's save has given up by now (the framework tries for half a second); then the other
        // program lets go.
        pumpMessages (800);
        CloseHandle (held);
    }

    auto isOnDisk = [&]
    {
        auto onDisk = Profile::readSettings (settingsFile);
        return onDisk->getBoolValue ("gateEnabled") && onDisk->getDoubleValue ("gateThreshold") == -20.0;
    };

    // The settings timer would write it no sooner than 3 s after the last change.
    const auto limit = 2700;
    const auto elapsed = (int) (juce::Time::getMillisecondCounter() - lastChange);
    EXPECT_TRUE (pumpUntil (isOnDisk, std::max (0, limit - elapsed))) << "not on disk " << limit << " ms after the last change";

    PostMessageW (window, WM_COMMAND, exitCommand, 0);
    EXPECT_EQ (program.waitForExit(), 0);
}

INSTANTIATE_TEST_SUITE_P (Cases, GateDialogClose,
                          testing::Values (GateCloseCase { "FileFree", false }, GateCloseCase { "FileHeldByAnotherProgram", true }),
                          [] (const auto& info) { return std::string (info.param.name); });

// The About box is a task dialog, which only Common Controls 6 has: the program must start with the
// manifest that asks for them, and show the box over its window.
TEST (SingleInstance, TheProgramShowsItsAboutBox)
{
    TempFolder profile;
    Program program ("", &profile);
    const auto window = program.waitForMainWindow();
    ASSERT_NE (window, nullptr);

    PostMessageW (window, WM_COMMAND, aboutCommand, 0);

    HWND about = nullptr;
    pumpUntil ([&]
               {
                   const auto found = findProcessWindows (program.process.dwProcessId, [] (HWND h)
                                                          { return IsWindowVisible (h) && getText (h) == "About Vocanta"; });
                   about = found.empty() ? nullptr : found.front();
                   return about != nullptr;
               },
               20000);
    ASSERT_NE (about, nullptr);

    EXPECT_EQ (GetWindow (about, GW_OWNER), window);
    const auto texts = getChildTexts (about);
    EXPECT_TRUE (texts.contains ("Vocanta v1.0.1")) << texts.joinIntoString (" | ");
    EXPECT_TRUE (texts.joinIntoString ("\n").contains ("Run VST effects into any application.")) << texts.joinIntoString (" | ");

    PostMessageW (about, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE (pumpUntil ([&] { return ! IsWindow (about); }, 10000));

    PostMessageW (window, WM_COMMAND, exitCommand, 0);
    EXPECT_EQ (program.waitForExit(), 0);
}

TEST (SingleInstance, VocantaExeCarriesTheCommonControls6Manifest)
{
    const auto exe = getSibling ("Vocanta.exe");
    auto module = LoadLibraryExW (exe.getFullPathName().toWideCharPointer(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE (module, nullptr);

    auto resource = FindResourceW (module, MAKEINTRESOURCEW (1), MAKEINTRESOURCEW (24));
    ASSERT_NE (resource, nullptr);
    auto* data = static_cast<const char*> (LockResource (LoadResource (module, resource)));
    const juce::String text (juce::CharPointer_UTF8 (data), (size_t) SizeofResource (module, resource));
    EXPECT_TRUE (text.contains ("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""));

    FreeLibrary (module);
}
