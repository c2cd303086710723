#pragma once

#include <windows.h>

class AppController;

// The modal Noise Gate dialog over owner: the gate's switch and its five values, each change applied
// through the controller at once, with a meter of the microphone level, the threshold line and the
// gate's state. The settings file is written when it closes.
void runNoiseGateDialog (HWND owner, AppController& controller);
