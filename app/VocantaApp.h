#pragma once

#include <windows.h>

#include <functional>

struct AppFolders;

// Points in the run where a test build of the program can stand for slow work: after the
// single-instance check, before the controller starts; and after the message loop, before the
// single-instance name is given up. A test build may also make a second start give up sooner.
struct RunHooks
{
    std::function<void()> starting, closing;

    // How long a second start waits for the first copy's window, or for the first copy to end,
    // before it tells the user that the first copy is not answering.
    DWORD firstCopyWaitMilliseconds = 10000;
};

// The whole run of the program: single-instance check, start-up, the message loop and shutdown.
// The instance holds dialog 100 and the other resources. Returns the process exit code.
int runVocanta (HINSTANCE instance, const wchar_t* commandLine);

// The same run with the controller's files in the given folders (tests run the program this way).
int runVocanta (HINSTANCE instance, const wchar_t* commandLine, const AppFolders& folders,
                const RunHooks& hooks = {});
