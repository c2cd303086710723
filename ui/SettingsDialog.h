#pragma once

#include <windows.h>

class AppController;

// The modal Settings dialog over owner: output and Preview devices, buffer size, start with Windows,
// closing to the notification area, the global hotkeys, and the plugin folders and scanning. Each
// choice is applied through the controller as it is made; the settings file is written when it closes.
void runSettingsDialog (HWND owner, AppController& controller);

// Starting with Windows: the value "Vocanta" under the per-user Run key, which holds the quoted path
// of this program's executable followed by " --minimised" while the option is on, and is absent while
// it is off. Only the value's existence counts. A refused change is not reported: read the state back.
bool isStartWithWindowsOn();
void setStartWithWindows (bool on);
