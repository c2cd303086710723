#pragma once

#include <windows.h>

struct AppFolders;

// The whole run of the program: single-instance check, start-up, the message loop and shutdown.
// The instance holds dialog 100 and the other resources. Returns the process exit code.
int runVocanta (HINSTANCE instance, const wchar_t* commandLine);

// The same run with the controller's files in the given folders (tests run the program this way).
int runVocanta (HINSTANCE instance, const wchar_t* commandLine, const AppFolders& folders);
