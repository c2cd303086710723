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

    enum class FirstCopy
    {
        asked,          // its window was found and asked to show itself
        ended,          // it has ended: this copy owns the mutex now
        notAnswering    // neither within the time; the request waits for its window
    };

    // Another copy holds the mutex. It may still be starting (devices, plugins) or closing, without a
    // window to hear the show request: wait until its window is there and ask it to show itself, or
    // until the mutex comes free.
    FirstCopy waitForFirstCopy (HANDLE mutex, HANDLE showRequest, UINT showWindowMessage, DWORD waitMilliseconds)
    {
        // Only a process allowed by the one in the foreground may take the foreground: the running
        // copy would otherwise just flash in the taskbar.
        AllowSetForegroundWindow (ASFW_ANY);

        // Made before the first look for the window: a window that comes after the last look finds
        // the request when its copy's start ends.
        if (showRequest != nullptr)
            SetEvent (showRequest);

        // A request that was answered otherwise is taken back.
        auto takeBackRequest = [showRequest]
        {
            if (showRequest != nullptr)
                WaitForSingleObject (showRequest, 0);
        };

        const auto deadline = GetTickCount64() + waitMilliseconds;

        for (;;)
        {
            if (auto window = findRunningMainWindow())
            {
                PostMessageW (window, showWindowMessage, 0, 0);
                takeBackRequest();
                return FirstCopy::asked;
            }

            if (mutex != nullptr)
            {
                const auto result = WaitForSingleObject (mutex, 50);

                if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED)
                {
                    takeBackRequest();
                    return FirstCopy::ended;
                }
            }
            else
            {
                Sleep (50);
            }

            if (GetTickCount64() >= deadline)
                return FirstCopy::notAnswering;
        }
    }

    void tellFirstCopyIsNotAnswering()
    {
        MessageBoxW (nullptr,
                     L"Vocanta is already running but is not answering.\n\n"
                     L"Its window will open as soon as it is ready. If it does not, end Vocanta.exe in Task Manager "
                     L"and start Vocanta again.",
                     L"Vocanta", MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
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

    // A show request from a second start that found no window. Every copy holds it open for its
    // whole run, so that a request outlives the start that made it.
    HANDLE showRequest = CreateEventW (nullptr, FALSE, FALSE, L"Vocanta.ShowRequest");
    SetLastError (ERROR_SUCCESS);
    HANDLE mutex = CreateMutexW (nullptr, TRUE, L"Vocanta.SingleInstance");
    const bool anotherCopyRuns = GetLastError() == ERROR_ALREADY_EXISTS;

    auto closeHandles = [&]
    {
        if (mutex != nullptr)
            CloseHandle (mutex);

        if (showRequest != nullptr)
            CloseHandle (showRequest);
    };

    if (anotherCopyRuns)
    {
        const auto firstCopy = waitForFirstCopy (mutex, showRequest, showWindowMessage, hooks.firstCopyWaitMilliseconds);

        if (firstCopy != FirstCopy::ended)
        {
            if (firstCopy == FirstCopy::notAnswering)
                tellFirstCopyIsNotAnswering();

            closeHandles();
            return 0;
        }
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
            // A start that came while this one had no window yet.
            if (showRequest != nullptr && WaitForSingleObject (showRequest, 0) == WAIT_OBJECT_0)
                PostMessageW (window->hwnd, showWindowMessage, 0, 0);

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
        ReleaseMutex (mutex);

    closeHandles();
    return exitCode;
}
