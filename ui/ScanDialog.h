#pragma once

#include <windows.h>

class AppController;

// Scans the plugin folders for every plugin format, one plugin file per 10 ms tick, in a modal dialog
// over owner that the user can cancel between two files. A plugin that takes the process down is
// named in the controller's crash-recovery file, and blacklisted by the next scan of its format.
// "knownPlugins" is saved in every case; the formats are recorded as scanned only when every format was
// scanned to the end. Returns how many plugin descriptions the known-plugin list gained.
// No chain command runs while the scan does: plugins load on the message thread and may pump messages.
int runScanDialog (HWND owner, AppController* controller);
