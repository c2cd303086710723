#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// The global hotkeys: Ctrl+Alt+1 to Ctrl+Alt+9 (chains 1 to 9), Ctrl+Alt+0 (bypass) and Ctrl+Alt+M (mute).
// On Windows a message-only window registers them and receives WM_HOTKEY; elsewhere nothing is registered,
// so the controller builds and runs the same way everywhere. Message thread only.
class HotkeyWindow
{
public:
    // Values given to onHotkey besides the chain indices 0..8.
    static constexpr int bypassValue = -1;
    static constexpr int muteValue = -2;
    static constexpr int firstId = 1;
    static constexpr int lastId = 11;

    explicit HotkeyWindow (std::function<void (int)> onHotkey);
    ~HotkeyWindow();

    // Switches the hotkeys on or off; nothing happens when they already are.
    void setEnabled (bool on);
    bool isEnabled() const noexcept { return enabled; }

    // Registers ids 1 to 11. A combination that another program holds fails to register: the names of
    // those are kept for getUnregisteredText.
    void registerAll();
    void unregisterAll();

    // The combinations that failed at the last registration, e.g. "Ctrl+Alt+M"; empty when all are ours.
    const juce::StringArray& getUnregisteredCombinations() const noexcept { return unregistered; }
    // A status text naming them, or empty when every combination registered.
    juce::String getUnregisteredText() const;

    // Hands the press with this WM_HOTKEY id to onHotkey: ids 1..9 give 0..8, 10 bypass, 11 mute.
    void handleHotkeyId (int id);

    // The WM_HOTKEY value for an id (0..8, bypassValue or muteValue); false for an unknown id.
    static bool getValueForId (int id, int& value) noexcept;
    // "Ctrl+Alt+1" .. "Ctrl+Alt+9", "Ctrl+Alt+0", "Ctrl+Alt+M"; empty for an unknown id.
    static juce::String getCombinationName (int id);
    // The virtual-key code of an id's key.
    static int getVirtualKey (int id) noexcept;

    // The message-only window (an HWND), null where there is none.
    void* getWindowHandle() const noexcept { return hwnd; }

    std::function<void (int)> onHotkey;

private:
    void* hwnd = nullptr;
    bool enabled = false;
    juce::StringArray unregistered;

    // The platform part: creates / destroys the window, registers / unregisters one id.
    void createWindow();
    void destroyWindow();
    bool registerId (int id);
    void unregisterId (int id);

    JUCE_DECLARE_NON_COPYABLE (HotkeyWindow)
};
