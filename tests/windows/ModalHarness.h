#pragma once

// Popup menus and modal loops in process: reading a menu while TrackPopupMenuEx holds it open,
// choosing from it, and a time limit for modal windows, so that a broken test fails instead of hanging.

#include <windows.h>

#include <juce_core/juce_core.h>

#include <functional>

namespace vocanta::test
{
struct MenuItemState
{
    UINT id = 0;
    bool separator = false;
    bool checked = false;
    bool grayed = false;
    bool isDefault = false;
    HMENU submenu = nullptr;
    juce::String text;
};

// The item at a position of a menu.
MenuItemState readMenuItemAt (HMENU menu, int position);

// The popup menu window ("#32768") of this thread that is showing, or null.
HWND findOpenPopupMenu();

// The menu a popup menu window shows.
HMENU getPopupMenuOf (HWND popup);

// Chooses the item with this command id from an open popup menu with the keyboard, as a user does:
// arrows down to it (into one level of submenu when it lies there) and Enter. The keys are posted
// and take effect in the menu's own loop. False when the menu holds no such item.
bool chooseMenuItem (HWND popup, UINT id);

// Closes an open popup menu without a choice (Esc, as a user does).
void cancelMenu (HWND popup);

//==============================================================================
// Runs one step on the popup menu that the code under test opens (TrackPopupMenuEx runs a modal
// loop of its own, in which this script's thread timer keeps firing). The step reads the menu and
// chooses or cancels. Past the time limit an open menu is closed and the test fails, so a test
// never hangs in a menu.
class MenuScript
{
public:
    using Step = std::function<void (HWND popup, HMENU menu)>;

    explicit MenuScript (Step step, int timeLimitMilliseconds = 10000);
    ~MenuScript();

    bool stepRan() const noexcept { return ran; }

private:
    static void CALLBACK onTimer (HWND, UINT, UINT_PTR, DWORD);
    void tick();

    Step step;
    ULONGLONG deadline;
    UINT_PTR timerId = 0;
    bool ran = false;
    bool inStep = false;
};

//==============================================================================
// While it lives: once the time is up, a modal window still waiting over owner is ended with
// EndDialog (0) and the test fails.
class ModalTimeLimit
{
public:
    ModalTimeLimit (HWND owner, int milliseconds);
    ~ModalTimeLimit();

private:
    static void CALLBACK onTimer (HWND, UINT, UINT_PTR, DWORD);

    HWND owner;
    UINT_PTR timerId = 0;
};
} // namespace vocanta::test
