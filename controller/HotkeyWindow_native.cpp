#include "HotkeyWindow.h"

// Global hotkeys exist on Windows only: elsewhere there is no window and nothing is registered, which the
// shared code treats like a window that could not be created.
void HotkeyWindow::createWindow()       {}
void HotkeyWindow::destroyWindow()      {}
bool HotkeyWindow::registerId (int)     { return false; }
void HotkeyWindow::unregisterId (int)   {}
