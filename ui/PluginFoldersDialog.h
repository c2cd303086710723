#pragma once

#include <windows.h>

#include <juce_core/juce_core.h>

#include <functional>

class AppController;

// Edits the folders that plugin scans search, in a modal dialog over owner. When it is confirmed with
// a list that differs from the one it opened with, the list is stored and the user is offered a scan.
// True when a changed list was stored.
bool runPluginFoldersDialog (HWND owner, AppController* controller);

// The shell's folder picker over owner; true with path set to the chosen folder, false when the user
// cancelled or the picker failed.
bool browseForFolder (HWND owner, juce::String& path);

// What "Add folder..." runs: browseForFolder, unless replaced (tests cannot drive the shell's picker).
extern std::function<bool (HWND owner, juce::String& path)> pluginFolderPicker;
