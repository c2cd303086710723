/*
 * Maps the eleven hotkey ids to keys, combination names and callback values, and keeps
 * registration in step with the enabled flag, while the platform functions create the window and
 * register each id. Ids that fail to register are collected as combination names for the status
 * text. A press reaches onHotkey through handleHotkeyId.
 */
#include "HotkeyWindow.h"

HotkeyWindow::HotkeyWindow (std::function<void (int)> callback)
    : onHotkey (std::move (callback))
{
    // The window exists from construction, but no hotkey is registered until setEnabled(true).
    createWindow();
}

HotkeyWindow::~HotkeyWindow()
{
    // Unregistering needs the window handle, so it comes before destroyWindow.
    unregisterAll();
    destroyWindow();
    onHotkey = nullptr;
}

void HotkeyWindow::setEnabled (bool on)
{
    if (on == enabled)
        return;

    enabled = on;

    if (! on)
        unregisterAll();
    else if (hwnd != nullptr)
        registerAll();
}

void HotkeyWindow::registerAll()
{
    if (hwnd == nullptr)
        return;

    // Cleared first so that the list holds only this pass's failures: if id 11 is held elsewhere,
    // "Ctrl+Alt+M" is added.
    unregistered.clear();

    for (int id = firstId; id <= lastId; ++id)
        if (! registerId (id))
            unregistered.add (getCombinationName (id));
}

void HotkeyWindow::unregisterAll()
{
    if (hwnd == nullptr)
        return;

    for (int id = firstId; id <= lastId; ++id)
        unregisterId (id);

    unregistered.clear();
}

juce::String HotkeyWindow::getUnregisteredText() const
{
    if (unregistered.isEmpty())
        return {};

    // The wording follows the count: one failure gives "Hotkey Ctrl+Alt+M is in use by another
    // program".
    return (unregistered.size() == 1 ? "Hotkey " : "Hotkeys ") + unregistered.joinIntoString (", ")
             + (unregistered.size() == 1 ? " is" : " are") + " in use by another program";
}

void HotkeyWindow::handleHotkeyId (int id)
{
    int value = 0;

    // An unknown id or a missing callback is ignored.
    if (! getValueForId (id, value) || onHotkey == nullptr)
        return;

    onHotkey (value);
}

bool HotkeyWindow::getValueForId (int id, int& value) noexcept
{
    if (id >= 1 && id <= 9)       { value = id - 1;      return true; }
    if (id == 10)                 { value = bypassValue; return true; }
    if (id == 11)                 { value = muteValue;   return true; }
    return false;
}

int HotkeyWindow::getVirtualKey (int id) noexcept
{
    if (id >= 1 && id <= 9)   return 0x30 + id; // '1' .. '9'
    if (id == 10)             return 0x30;      // '0'
    if (id == 11)             return 0x4d;      // 'M'
    return 0;
}

juce::String HotkeyWindow::getCombinationName (int id)
{
    const auto key = getVirtualKey (id);
    return key != 0 ? "Ctrl+Alt+" + juce::String::charToString ((juce::juce_wchar) key) : juce::String();
}
