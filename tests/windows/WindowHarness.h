#pragma once

// In-process driving of Win32 windows for tests: message pumping, a host window, answering modal
// dialogs and message boxes from inside their modal loops, reading controls and screenshots.
// Under Wine, a program linking this harness keeps its windows away from any window manager, which
// spares a 2 s wait per hidden window on a bare X server (see WindowHarness.cpp).

#include <windows.h>

#include <juce_graphics/juce_graphics.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <vector>

namespace vocanta::test
{
// Common controls, buffered painting and the meter window class; once per process, idempotent.
void initialiseWindowsUi();

// Dispatches this thread's messages for about the given time (at least once). Each message is offered
// to the active message filter first, as the program's own loop offers it to its hooks; the pump itself
// gives no key to IsDialogMessage. Keys for a modal dialog reach it through the dialog's own loop: a
// step posts them and returns.
void pumpMessages (int milliseconds = 0);

// While it lives, pumpMessages offers every message to the filter before dispatching it; a message
// the filter consumed (returned true for) is not dispatched. One at a time.
class ScopedMessageFilter
{
public:
    explicit ScopedMessageFilter (std::function<bool (MSG&)> filter);
    ~ScopedMessageFilter();
};

// Dispatches messages until the condition holds or the time is up; returns the condition's last value.
bool pumpUntil (const std::function<bool()>& condition, int timeoutMilliseconds = 5000);

juce::String getText (HWND hwnd);
juce::String getClassName (HWND hwnd);

// A control's rectangle in its parent's client coordinates.
RECT getRectInParent (HWND control);

// Dialog units of the dialog's font to pixels, as the dialog manager converts a template's rectangle.
RECT dialogUnitsToPixels (HWND dialog, int x, int y, int cx, int cy);

// Clicks a button the way the button itself reports it (posted, so that code opening another modal
// window from the click runs inside the caller's modal loop, not inside this call).
void pressButton (HWND dialog, int id);

// Posts a key press (down and up) to a window, as if typed while it has the focus.
void postKey (HWND target, UINT virtualKey);

// Types text into a control by sending WM_CHAR per UTF-16 unit.
void typeText (HWND control, const juce::String& text);

// The enabled, visible window of this thread whose owner chain reaches owner: the modal dialog or
// message box currently waiting for the user over owner. Null when there is none.
HWND findModalWindow (HWND owner);

// The text of a message box (its static text control).
juce::String getMessageBoxText (HWND box);

// The visible top-level windows of a process (another one or this), in z-order, that pass the test.
std::vector<HWND> findProcessWindows (DWORD processId, const std::function<bool (HWND)>& accept = {});

//==============================================================================
// List views, read in process (their messages carry pointers).
struct ListRow
{
    juce::StringArray texts;     // one per column, by column index
    int stateImage = 0;          // 1 clear, 2 ticked for a list with check boxes
    bool selected = false;
    bool focused = false;
    bool dropHighlighted = false;
};

std::vector<ListRow> readListView (HWND list);

// The texts of column 0, row by row.
juce::StringArray getListTexts (HWND list);

// Sets a row's state image through the control, which notifies its parent as a click on the box does.
void setListStateImage (HWND list, int row, int image);

//==============================================================================
// Combo boxes.
juce::StringArray getComboItems (HWND combo);
int getComboSelection (HWND combo);

// Selects an item as the user does: the selection moves, then the parent gets CBN_SELCHANGE, and
// with closeUp CBN_CLOSEUP after it (a choice made in the dropped-down list).
void chooseComboItem (HWND combo, int index, bool closeUp = false);

// Sends a combo notification (CBN_...) to the combo's parent.
void sendComboNotification (HWND combo, int code);

//==============================================================================
// Notifications as the controls send them to their parent (WM_NOTIFY); each returns the parent's
// answer (for a dialog, DWLP_MSGRESULT is read separately).
LRESULT sendNotify (HWND control, NMHDR& header);
LRESULT sendListItemChanged (HWND list, int row, UINT oldState, UINT newState);
LRESULT sendListKeyDown (HWND list, WORD virtualKey);
LRESULT sendListDoubleClick (HWND list, int row);
LRESULT sendListBeginDrag (HWND list, int row);
LRESULT sendSplitButtonDropDown (HWND button);

// Sets or clears keys in this thread's keyboard state (what GetKeyState reads) while it lives.
class ScopedKeyState
{
public:
    ScopedKeyState (std::initializer_list<int> virtualKeys, bool down = true);
    ~ScopedKeyState();

private:
    BYTE saved[256] {};
};

//==============================================================================
// Menus, read in process.
struct MenuItem
{
    UINT id = 0;               // 0 for a separator or a submenu
    juce::String text;
    bool separator = false, grayed = false, checked = false, isDefault = false;
    HMENU submenu = nullptr;   // the menu a submenu item opens
};

// The item at a position of a menu.
MenuItem readMenuItem (HMENU menu, int position);

// Every item of a menu, in order.
std::vector<MenuItem> readMenu (HMENU menu);

// The item with the id, or a default MenuItem (id 0) when the menu has none.
MenuItem findMenuItem (const std::vector<MenuItem>& items, int id);

// The popup of the window's menu bar that holds the command, as the user opens it: the window gets
// WM_INITMENUPOPUP first. Empty when no popup holds the command.
std::vector<MenuItem> openMenuBarPopup (HWND window, int commandId);

// The popup menu window ("#32768") that TrackPopupMenuEx shows on this thread, or null.
HWND findOpenPopupMenu();

// The menu a popup menu window shows.
HMENU getPopupMenuOf (HWND popup);

// Chooses the item with this command id from an open popup menu with the keyboard, as a user does:
// arrows to it (into one level of submenu when it lies there) and Enter. The keys are posted and take
// effect in the menu's own loop. False when the menu holds no such item.
bool chooseMenuItem (HWND popup, int id);

// Closes an open popup menu without a choice (Esc, as a user does).
void cancelMenu (HWND popup);

//==============================================================================
// A plain, visible top-level window to own dialogs and hold controls under test.
class TestWindow
{
public:
    explicit TestWindow (int width = 480, int height = 320);
    ~TestWindow();

    HWND getHandle() const noexcept { return hwnd; }

    // A child control of the window's client area.
    HWND addChild (const wchar_t* className, DWORD style, int x, int y, int width, int height, int id,
                   const wchar_t* text = L"");

private:
    HWND hwnd = nullptr;
};

//==============================================================================
// Answers the modal windows and popup menus that the code under test opens over an owner, one step
// per window in order. A thread timer runs inside whatever modal loop is active; on each tick, when a
// modal window or menu is waiting, the next step is called with it. A window that turns up after the
// last step, or is still open after the time limit, is reported as a test failure and closed, so that
// a test never hangs in a modal loop: a test that opens modal windows runs them under a script.
// One script at a time; steps should post (pressButton, postKey) rather than send anything that
// opens another modal window.
class ModalScript
{
public:
    using Step = std::function<void (HWND window)>;

    // Past the time limit every modal window or menu still open fails the test and is closed, so
    // that a test never hangs.
    explicit ModalScript (HWND owner, int timeLimitMilliseconds = 20000);
    ~ModalScript();

    ModalScript& then (Step step);

    // A message box with this caption and text, answered with the button id (IDOK, IDYES, ...).
    ModalScript& answerMessageBox (const juce::String& caption, const juce::String& text, int button);

    // A popup menu (TrackPopupMenuEx): the menu's items go to inspect, then the item with the id is
    // chosen with chooseMenuItem, as a user does; id 0 closes the menu without a choice.
    ModalScript& chooseMenuItem (int id, std::function<void (const std::vector<MenuItem>&)> inspect = {});

    // A window is given to one step only; this lets a later step have it again, for a dialog that the
    // test comes back to once a dialog opened from it has closed.
    void answerAgain (HWND window);

    int getStepsRun() const noexcept { return stepsRun; }
    bool allStepsRan() const noexcept { return stepsRun == (int) steps.size(); }

private:
    static void CALLBACK onTimer (HWND, UINT, UINT_PTR, DWORD);
    void tick();

    void closeUnexpected (HWND window, const char* why);

    HWND owner;
    std::vector<Step> steps;
    int stepsRun = 0;
    UINT_PTR timerId = 0;
    bool inStep = false;
    ULONGLONG deadline = 0;
};

//==============================================================================
// The window and its child windows as they paint themselves (PrintWindow, child by child, so that a
// covered window still gives its own pixels).
juce::Image captureWindow (HWND hwnd);

// Writes captureWindow's image as a PNG file; false on failure.
bool saveWindowPng (HWND hwnd, const juce::File& file);

// A screenshot for people looking at the windows: the PNG file fileName in the working folder (where
// scripts/test.sh collects them). Fails, naming the file, when it cannot be written.
testing::AssertionResult saveScreenshot (HWND hwnd, const juce::String& fileName);

// Colour of a captured pixel as a COLORREF, for comparing with GetSysColor values.
COLORREF getPixelColour (const juce::Image& image, int x, int y);
} // namespace vocanta::test
