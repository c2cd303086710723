#pragma once

#include <windows.h>

#include <juce_audio_processors/juce_audio_processors.h>

class AppController;

// Lets the user pick one known effect plugin (instruments are never offered) in a modal dialog over
// owner, with a search box, sortable columns and the ways to the Plugin Folders and Scanning dialogs;
// it scans by itself once when no effect plugin is known. True, with chosen set to the plugin's
// description, when the user picked one. Nothing is loaded here.
bool runAddPluginDialog (HWND owner, AppController* controller, juce::PluginDescription& chosen);
