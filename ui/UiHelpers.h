#pragma once

#include <windows.h>
#include <commctrl.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>

// Text between juce::String and Win32 controls, the report-style list views' set-up, and the Type
// text of a plugin. Message thread only.

// UTF-16 copy of the text, for Win32 calls that keep it only during the call.
std::wstring toWideString (const juce::String& text);

// The window's whole text; empty for a window without text.
juce::String getWindowTextString (HWND hwnd);

// A list view's column indexes in display order, e.g. "0,2,1,3"; empty when the list has no columns
// or the order cannot be read.
juce::String getListViewColumnOrder (HWND list);

// Applies a value from getListViewColumnOrder. Values with the wrong number of columns, a repeated,
// negative or out-of-range index are ignored as a whole.
void setListViewColumnOrder (HWND list, const juce::String& value);

// Column order kept in the settings under key: read with an empty default, written whenever the
// list's window closes.
void restoreListViewColumnOrder (HWND list, juce::PropertySet& settings, const juce::String& key);
void storeListViewColumnOrder (HWND list, juce::PropertySet& settings, const juce::String& key);

int getClientWidth (HWND hwnd);

// Index of the first selected item, -1 when nothing is selected.
int getSelectedListIndex (HWND list);

void setListItemText (HWND list, int item, int subItem, const juce::String& text);

// Left-aligned column at index with that index as its sub-item; returns the new column's index, -1 on failure.
int insertListColumn (HWND list, int index, const wchar_t* title, int width);

// Explorer look, double buffered, label tips, full-row selection and draggable columns.
void applyListViewStyle (HWND list);

// The plugin's category without the words that say nothing about what it does ("Fx", "Stereo", ...),
// its parts joined with ", ": "Fx|Dynamics|Stereo" gives "Dynamics".
juce::String getPluginTypeText (const juce::PluginDescription& description);
