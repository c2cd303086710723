#pragma once

#include <windows.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

class AppController;

// The modal dialogs the main window opens, reached through one table so that a dialog can be
// replaced (tests answer them this way). An empty entry is a dialog that does not exist in this
// build: the command that would open it does nothing.
struct DialogLaunchers
{
    // Caption and proposed name in, the confirmed name out; true when a name was confirmed.
    std::function<bool (HWND owner, const juce::String& caption, juce::String& name)> chainName;

    // Fills in the chosen plugin; true when the dialog ended with OK.
    std::function<bool (HWND owner, AppController* controller, juce::PluginDescription& chosen)> addPlugin;

    // How many plugins the known-plugin list gained, also when the scan was cancelled.
    std::function<int (HWND owner, AppController* controller)> scan;

    // True when a changed folder list was stored.
    std::function<bool (HWND owner, AppController* controller)> pluginFolders;

    std::function<void (HWND owner, AppController& controller)> settings;
    std::function<void (HWND owner, AppController& controller)> noiseGate;
};

// The table the main window uses; it starts with every dialog this build has.
DialogLaunchers& getDialogLaunchers();
