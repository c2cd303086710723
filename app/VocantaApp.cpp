#include "VocantaApp.h"

#include "controller/AppController.h"
#include "ui/MainWindow.h"

#include <commctrl.h>
#include <uxtheme.h>

#include <juce_events/juce_events.h>

#include <memory>

namespace
{
    // Missing before Windows 10 1703: looked up at run time; without it the process stays DPI-unaware.
    void enablePerMonitorDpiAwareness()
    {
        using SetContextFn = BOOL (WINAPI*) (DPI_AWARENESS_CONTEXT);

        if (auto user32 = GetModuleHandleW (L"user32.dll"))
            if (auto fn = reinterpret_cast<SetContextFn> (
                    reinterpret_cast<void*> (GetProcAddress (user32, "SetProcessDpiAwarenessContext"))))
                fn (DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    }

    WPARAM runMessageLoop (MainWindow& window)
    {
        MSG msg {};
        BOOL result;

        while ((result = GetMessageW (&msg, nullptr, 0, 0)) > 0)
        {
            if (preDispatchMessage (&window, msg))
                continue;

            TranslateMessage (&msg);
            DispatchMessageW (&msg);
        }

        return result == 0 ? msg.wParam : 0;
    }

    // How long a second start waits for the first copy's window, or for the first copy to end.
    constexpr ULONGLONG firstCopyWaitMilliseconds = 10000;

    HWND findRunningMainWindow()
    {
        HWND found = nullptr;
        EnumWindows ([] (HWND hwnd, LPARAM data) -> BOOL
                     {
                         if (GetPropW (hwnd, mainWindowProperty) == nullptr)
                             return TRUE;

                         *reinterpret_cast<HWND*> (data) = hwnd;
                         return FALSE;
                     },
                     reinterpret_cast<LPARAM> (&found));
        return found;
    }

    // Another copy holds the mutex. It may still be starting (devices, plugins) or closing, without a
    // window to hear the show request: wait until its window is there and ask it to show itself, or
    // until the mutex comes free. True when this copy now owns the mutex and starts normally.
    bool waitForFirstCopy (HANDLE mutex, UINT showWindowMessage)
    {
        // Only a process allowed by the one in the foreground may take the foreground: the running
        // copy would otherwise just flash in the taskbar.
        AllowSetForegroundWindow (ASFW_ANY);
        const auto deadline = GetTickCount64() + firstCopyWaitMilliseconds;

        for (;;)
        {
            if (auto window = findRunningMainWindow())
            {
                PostMessageW (window, showWindowMessage, 0, 0);
                return false;
            }

            if (mutex != nullptr)
            {
                const auto result = WaitForSingleObject (mutex, 50);

                if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED)
                    return true;
            }
            else
            {
                Sleep (50);
            }

            if (GetTickCount64() >= deadline)
            {
                PostMessageW (HWND_BROADCAST, showWindowMessage, 0, 0);
                return false;
            }
        }
    }
}

int runVocanta (HINSTANCE instance, const wchar_t* commandLine)
{
    return runVocanta (instance, commandLine, AppFolders::forThisUser());
}

int runVocanta (HINSTANCE instance, const wchar_t* commandLine, const AppFolders& folders, const RunHooks& hooks)
{
    juce::ignoreUnused (instance);

    enablePerMonitorDpiAwareness();

    const UINT showWindowMessage = RegisterWindowMessageW (L"Vocanta.ShowWindow");
    HANDLE mutex = CreateMutexW (nullptr, TRUE, L"Vocanta.SingleInstance");

    if (GetLastError() == ERROR_ALREADY_EXISTS && ! waitForFirstCopy (mutex, showWindowMessage))
    {
        if (mutex != nullptr)
            CloseHandle (mutex);

        return 0;
    }

    INITCOMMONCONTROLSEX icc { sizeof (icc), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES };
    InitCommonControlsEx (&icc);
    BufferedPaintInit();

    int exitCode = 0;

    {
        if (hooks.starting)
            hooks.starting();

        auto gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        auto controller = std::make_unique<AppController> (folders);
        auto window = std::make_unique<MainWindow> (*controller, ! hasMinimisedFlag (commandLine), showWindowMessage);

        if (window->hwnd != nullptr)
        {
            exitCode = (int) runMessageLoop (*window);
        }
        else
        {
            // No window means no way to reach the program or end it: stop instead of running the
            // audio unseen, and leave the single-instance name free for the next start.
            exitCode = 1;
        }

        if (hooks.closing)
            hooks.closing();

        controller->shutdown();
        window->teardown();
        window.reset();
        controller.reset();
        gui.reset();
    }

    BufferedPaintUnInit();

    if (mutex != nullptr)
    {
        ReleaseMutex (mutex);
        CloseHandle (mutex);
    }

    return exitCode;
}
