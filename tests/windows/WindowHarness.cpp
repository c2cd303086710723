/*
 * Provides the Win32 test harness: it creates host windows, pumps the thread's message queue,
 * drives controls by sending or posting the messages that real input produces, and reads list
 * views, combo boxes and menus back. ModalScript starts a thread timer that fires inside whatever
 * modal loop is running. On each tick it looks for an open popup menu, or for a visible enabled
 * window owned by the watched window, that it has not yet handled. It marks that window with a
 * property and passes it to the next queued step, closing any window that is unexpected or still
 * open after the time limit. ModalScript and ScopedMessageFilter each keep their state in a
 * file-level variable, so only one of each may be active at a time. captureWindow paints a window
 * and its children into a DIB and converts the result to a juce::Image for screenshots and pixel
 * checks.
 */
#include "WindowHarness.h"

#include "ui/MeterControl.h"

#include <commctrl.h>
#include <uxtheme.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vocanta::test
{
void initialiseWindowsUi()
{
    // The lambda runs once per process through the static's initialisation; later calls do
    // nothing. It registers the common-control classes, starts buffered painting and registers the
    // meter window class.
    static const bool done = []
    {
        INITCOMMONCONTROLSEX icc { sizeof (icc), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES };
        InitCommonControlsEx (&icc);
        BufferedPaintInit();
        registerMeterWindowClass (GetModuleHandleW (nullptr));
        return true;
    }();
    juce::ignoreUnused (done);
}

namespace
{
    // Consulted by every message pump in this file; a filter that returns true swallows the
    // message before translation and dispatch.
    std::function<bool (MSG&)> messageFilter;
}

ScopedMessageFilter::ScopedMessageFilter (std::function<bool (MSG&)> filter)
{
    // A nested filter would overwrite this one, and the inner destructor would then clear the
    // outer filter as well.
    jassert (messageFilter == nullptr);
    messageFilter = std::move (filter);
}

ScopedMessageFilter::~ScopedMessageFilter()
{
    messageFilter = nullptr;
}

namespace
{
    // Dispatches the messages waiting, and those that come while it does, until none is left or, when a
    // deadline is given, the deadline has passed.
    void dispatchWaitingMessages (ULONGLONG deadline = 0)
    {
        MSG msg;

        // A deadline of 0 means no limit. The deadline is tested before each PeekMessageW, so a
        // sender that keeps posting cannot hold the loop past it.
        while ((deadline == 0 || GetTickCount64() < deadline) && PeekMessageW (&msg, nullptr, 0, 0, PM_REMOVE))
        {
            // The program's own hooks decide about dialog keys; the harness never handles them itself,
            // so a keyboard test fails when the program's handling does.
            if (messageFilter != nullptr && messageFilter (msg))
                continue;

            TranslateMessage (&msg);
            DispatchMessageW (&msg);
        }
    }
}

void pumpMessages (int milliseconds)
{
    // Negative durations count as zero. Because the loop is a do-while, even a zero duration
    // dispatches once, and between passes it sleeps up to 5 ms waiting for input instead of
    // spinning.
    const auto end = GetTickCount64() + (ULONGLONG) std::max (0, milliseconds);

    do
    {
        dispatchWaitingMessages();

        if (GetTickCount64() < end)
            MsgWaitForMultipleObjects (0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
    while (GetTickCount64() < end);
}

// The condition is looked at every few milliseconds even while messages keep coming (a thread that
// posts faster than the window handles them), so the time limit holds.
bool pumpUntil (const std::function<bool()>& condition, int timeoutMilliseconds)
{
    const auto end = GetTickCount64() + (ULONGLONG) std::max (0, timeoutMilliseconds);

    for (;;)
    {
        if (condition())
            return true;

        const auto now = GetTickCount64();

        // At the limit the condition is checked once more, so a change made by the last messages
        // dispatched still counts as success.
        if (now >= end)
            return condition();

        // Dispatching stops 5 ms from now or at the limit, whichever comes first; for example, now
        // 1000 and limit 1003 give a deadline of 1003.
        dispatchWaitingMessages (std::min (end, now + 5));

        if (const auto later = GetTickCount64(); later < end)
            MsgWaitForMultipleObjects (0, nullptr, FALSE, (DWORD) std::min<ULONGLONG> (5, end - later), QS_ALLINPUT);
    }
}

juce::String getText (HWND hwnd)
{
    const int length = GetWindowTextLengthW (hwnd);
    // One extra slot for the terminator; a length of 0 leaves a single zero, so the result is
    // empty.
    std::vector<wchar_t> buffer ((size_t) std::max (0, length) + 1, 0);
    GetWindowTextW (hwnd, buffer.data(), length + 1);
    return juce::String (buffer.data());
}

juce::String getClassName (HWND hwnd)
{
    wchar_t name[256] {};
    GetClassNameW (hwnd, name, 256);
    return juce::String (name);
}

RECT getRectInParent (HWND control)
{
    RECT rc {};
    GetWindowRect (control, &rc);
    // Passing 2 points converts both the top-left and bottom-right corners from screen coordinates
    // to the parent's client coordinates.
    MapWindowPoints (HWND_DESKTOP, GetParent (control), reinterpret_cast<POINT*> (&rc), 2);
    return rc;
}

RECT dialogUnitsToPixels (HWND dialog, int x, int y, int cx, int cy)
{
    // The dialog manager converts the origin and the size separately.
    RECT origin { x, y, 0, 0 };
    RECT size { 0, 0, cx, cy };
    MapDialogRect (dialog, &origin);
    MapDialogRect (dialog, &size);
    return { origin.left, origin.top, origin.left + size.right, origin.top + size.bottom };
}

void pressButton (HWND dialog, int id)
{
    // Posted rather than sent, so the call returns at once and the click is handled when the
    // dialog's loop next runs. That is how a step can close the dialog it is running inside.
    // lParam carries the button handle, as a real BN_CLICKED does.
    PostMessageW (dialog, WM_COMMAND, MAKEWPARAM (id, BN_CLICKED), (LPARAM) GetDlgItem (dialog, id));
}

void postKey (HWND target, UINT virtualKey)
{
    const auto scan = MapVirtualKeyW (virtualKey, MAPVK_VK_TO_VSC);
    // lParam holds a repeat count of 1 and the scan code in bits 16-23; the key-up also sets bit
    // 30 (the key was down) and bit 31 (it is being released).
    PostMessageW (target, WM_KEYDOWN, virtualKey, (LPARAM) (1 | (scan << 16)));
    PostMessageW (target, WM_KEYUP, virtualKey, (LPARAM) (1 | (scan << 16) | (1u << 30) | (1u << 31)));
}

void typeText (HWND control, const juce::String& text)
{
    // One WM_CHAR is sent per UTF-16 unit, so a character outside the basic plane goes as two
    // surrogate messages. Sending goes straight to the control, past the queue and any message
    // filter.
    for (auto* p = text.toWideCharPointer(); *p != 0; ++p)
        SendMessageW (control, WM_CHAR, (WPARAM) *p, 1);
}

namespace
{
    struct ModalSearch
    {
        HWND owner;
        HWND found = nullptr;
    };

    bool isOwnedBy (HWND window, HWND owner)
    {
        // Walks the whole owner chain, so a window owned by a dialog that owner itself owns also
        // counts.
        for (auto w = GetWindow (window, GW_OWNER); w != nullptr; w = GetWindow (w, GW_OWNER))
            if (w == owner)
                return true;

        return false;
    }

    BOOL CALLBACK findModal (HWND window, LPARAM data)
    {
        auto* search = reinterpret_cast<ModalSearch*> (data);

        // Enumeration stops at the first window that qualifies; the search covers only this
        // thread's top-level windows.
        if (IsWindowVisible (window) && IsWindowEnabled (window) && isOwnedBy (window, search->owner))
        {
            search->found = window;
            return FALSE;
        }

        return TRUE;
    }
}

HWND findModalWindow (HWND owner)
{
    ModalSearch search { owner };
    EnumThreadWindows (GetCurrentThreadId(), findModal, reinterpret_cast<LPARAM> (&search));
    return search.found;
}

juce::String getMessageBoxText (HWND box)
{
    // Windows and Wine give the message text the id 0xFFFF; fall back to the first static with text.
    if (auto text = GetDlgItem (box, 0xFFFF))
        return getText (text);

    // Children are visited in z-order, and the first Static with text wins.
    for (auto child = GetWindow (box, GW_CHILD); child != nullptr; child = GetWindow (child, GW_HWNDNEXT))
        if (getClassName (child).equalsIgnoreCase ("Static") && getText (child).isNotEmpty())
            return getText (child);

    return {};
}

std::vector<HWND> findProcessWindows (DWORD processId, const std::function<bool (HWND)>& accept)
{
    struct Search
    {
        DWORD processId;
        const std::function<bool (HWND)>& accept;
        std::vector<HWND> found;
    } search { processId, accept, {} };

    // Visits every top-level window on the desktop and keeps those of the given process; an empty
    // accept function keeps them all.
    EnumWindows ([] (HWND hwnd, LPARAM data) -> BOOL
                 {
                     auto& s = *reinterpret_cast<Search*> (data);
                     DWORD pid = 0;
                     GetWindowThreadProcessId (hwnd, &pid);

                     if (pid == s.processId && (s.accept == nullptr || s.accept (hwnd)))
                         s.found.push_back (hwnd);

                     return TRUE;
                 },
                 reinterpret_cast<LPARAM> (&search));
    return search.found;
}

//==============================================================================
namespace
{
    juce::String getListItemText (HWND list, int row, int column)
    {
        // The buffer is fixed at 1024 characters, so longer item text comes back cut short.
        std::vector<wchar_t> buffer (1024, 0);
        LVITEMW item {};
        item.iSubItem = column;
        item.pszText = buffer.data();
        item.cchTextMax = (int) buffer.size();
        SendMessageW (list, LVM_GETITEMTEXTW, (WPARAM) row, reinterpret_cast<LPARAM> (&item));
        return juce::String (buffer.data());
    }

    int getColumnCount (HWND list)
    {
        // The count comes from the list view's header control.
        return (int) SendMessageW ((HWND) SendMessageW (list, LVM_GETHEADER, 0, 0), HDM_GETITEMCOUNT, 0, 0);
    }
}

std::vector<ListRow> readListView (HWND list)
{
    std::vector<ListRow> rows;
    const int count = (int) SendMessageW (list, LVM_GETITEMCOUNT, 0, 0);
    // At least one column is read, so a list with no columns still gives each row its item text,
    // and getListTexts can always use texts[0].
    const int columns = std::max (1, getColumnCount (list));

    for (int row = 0; row < count; ++row)
    {
        ListRow r;

        for (int column = 0; column < columns; ++column)
            r.texts.add (getListItemText (list, row, column));

        const auto state = (UINT) SendMessageW (list, LVM_GETITEMSTATE, (WPARAM) row,
                                                LVIS_STATEIMAGEMASK | LVIS_SELECTED | LVIS_FOCUSED | LVIS_DROPHILITED);
        // The state image index sits in bits 12-15. The other requested flags lie below bit 12, so
        // shifting by 12 leaves only the index; in a checkbox list, 1 means unchecked and 2 means
        // checked.
        r.stateImage = (int) (state >> 12);
        r.selected = (state & LVIS_SELECTED) != 0;
        r.focused = (state & LVIS_FOCUSED) != 0;
        r.dropHighlighted = (state & LVIS_DROPHILITED) != 0;
        rows.push_back (r);
    }

    return rows;
}

juce::StringArray getListTexts (HWND list)
{
    juce::StringArray texts;

    for (auto& row : readListView (list))
        texts.add (row.texts[0]);

    return texts;
}

void setListStateImage (HWND list, int row, int image)
{
    LVITEMW item {};
    item.stateMask = LVIS_STATEIMAGEMASK;
    // INDEXTOSTATEIMAGEMASK moves the index into bits 12-15, and stateMask limits the change to
    // the state image, so selection and focus stay as they are.
    item.state = INDEXTOSTATEIMAGEMASK ((UINT) image);
    SendMessageW (list, LVM_SETITEMSTATE, (WPARAM) row, reinterpret_cast<LPARAM> (&item));
}

//==============================================================================
juce::StringArray getComboItems (HWND combo)
{
    juce::StringArray items;
    const int count = (int) SendMessageW (combo, CB_GETCOUNT, 0, 0);

    for (int i = 0; i < count; ++i)
    {
        const auto length = (int) SendMessageW (combo, CB_GETLBTEXTLEN, (WPARAM) i, 0);
        // The buffer is sized from CB_GETLBTEXTLEN plus a terminator; an error result of -1 is
        // clamped to 0.
        std::vector<wchar_t> buffer ((size_t) std::max (0, length) + 1, 0);
        SendMessageW (combo, CB_GETLBTEXT, (WPARAM) i, reinterpret_cast<LPARAM> (buffer.data()));
        items.add (juce::String (buffer.data()));
    }

    return items;
}

int getComboSelection (HWND combo)
{
    return (int) SendMessageW (combo, CB_GETCURSEL, 0, 0);
}

void sendComboNotification (HWND combo, int code)
{
    // Imitates the combo box notifying its parent: the control id goes in the low word and the
    // code in the high word. The combo box itself is not changed.
    SendMessageW (GetParent (combo), WM_COMMAND, MAKEWPARAM (GetDlgCtrlID (combo), code), (LPARAM) combo);
}

void chooseComboItem (HWND combo, int index, bool closeUp)
{
    // CB_SETCURSEL does not notify the parent, so CBN_SELCHANGE is sent by hand afterwards;
    // closeUp adds the CBN_CLOSEUP a drop-down sends when it closes.
    SendMessageW (combo, CB_SETCURSEL, (WPARAM) index, 0);
    sendComboNotification (combo, CBN_SELCHANGE);

    if (closeUp)
        sendComboNotification (combo, CBN_CLOSEUP);
}

//==============================================================================
LRESULT sendNotify (HWND control, NMHDR& header)
{
    // Callers fill in only the code and their own fields. The message is sent synchronously, and
    // the parent's return value is passed back.
    header.hwndFrom = control;
    header.idFrom = (UINT_PTR) GetDlgCtrlID (control);
    return SendMessageW (GetParent (control), WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM> (&header));
}

LRESULT sendListItemChanged (HWND list, int row, UINT oldState, UINT newState)
{
    // Only the parent is notified; the list's own item state is left as it was.
    NMLISTVIEW change {};
    change.hdr.code = LVN_ITEMCHANGED;
    change.iItem = row;
    change.uChanged = LVIF_STATE;
    change.uOldState = oldState;
    change.uNewState = newState;
    return sendNotify (list, change.hdr);
}

LRESULT sendListKeyDown (HWND list, WORD virtualKey)
{
    NMLVKEYDOWN key {};
    key.hdr.code = LVN_KEYDOWN;
    key.wVKey = virtualKey;
    return sendNotify (list, key.hdr);
}

LRESULT sendListDoubleClick (HWND list, int row)
{
    NMITEMACTIVATE activate {};
    activate.hdr.code = NM_DBLCLK;
    activate.iItem = row;
    return sendNotify (list, activate.hdr);
}

LRESULT sendListBeginDrag (HWND list, int row)
{
    NMLISTVIEW drag {};
    drag.hdr.code = LVN_BEGINDRAG;
    drag.iItem = row;
    return sendNotify (list, drag.hdr);
}

LRESULT sendSplitButtonDropDown (HWND button)
{
    NMBCDROPDOWN dropDown {};
    dropDown.hdr.code = BCN_DROPDOWN;
    // rcButton is given the button's client rectangle, which a handler can use to place a
    // drop-down menu.
    GetClientRect (button, &dropDown.rcButton);
    return sendNotify (button, dropDown.hdr);
}

ScopedKeyState::ScopedKeyState (std::initializer_list<int> virtualKeys, bool down)
{
    // Sets the thread's keyboard state so that GetKeyState reports the listed keys as down (high
    // bit 0x80) or up, until the destructor restores the saved state. Key codes must be below 256.
    GetKeyboardState (saved);
    BYTE keys[256] {};
    // Starts from a copy of the current state, so keys that are not listed keep their present
    // state.
    std::copy (std::begin (saved), std::end (saved), keys);

    for (auto key : virtualKeys)
        keys[key] = down ? 0x80 : 0;

    SetKeyboardState (keys);
}

ScopedKeyState::~ScopedKeyState()
{
    SetKeyboardState (saved);
}

//==============================================================================
MenuItem readMenuItem (HMENU menu, int position)
{
    wchar_t text[256] {};
    MENUITEMINFOW info {};
    info.cbSize = sizeof (info);
    info.fMask = MIIM_ID | MIIM_FTYPE | MIIM_STATE | MIIM_STRING | MIIM_SUBMENU;
    info.dwTypeData = text;
    // 255 leaves room for the terminator in the 256-character buffer.
    info.cch = 255;
    GetMenuItemInfoW (menu, (UINT) position, TRUE, &info);

    MenuItem item;
    item.separator = (info.fType & MFT_SEPARATOR) != 0;
    item.submenu = info.hSubMenu;
    // Separators and submenu entries report id 0, so matching by id finds only command items.
    item.id = item.separator || item.submenu != nullptr ? 0 : info.wID;
    item.text = juce::String (text);
    item.grayed = (info.fState & MFS_GRAYED) != 0;
    item.checked = (info.fState & MFS_CHECKED) != 0;
    item.isDefault = (info.fState & MFS_DEFAULT) != 0;
    return item;
}

std::vector<MenuItem> readMenu (HMENU menu)
{
    std::vector<MenuItem> items;

    for (int i = 0; i < GetMenuItemCount (menu); ++i)
        items.push_back (readMenuItem (menu, i));

    return items;
}

// Searches only the given level; returns a default MenuItem when no id matches.
MenuItem findMenuItem (const std::vector<MenuItem>& items, int id)
{
    for (auto& item : items)
        if ((int) item.id == id)
            return item;

    return {};
}

std::vector<MenuItem> openMenuBarPopup (HWND window, int commandId)
{
    const auto bar = GetMenu (window);
    const int count = GetMenuItemCount (bar);

    for (int i = 0; i < count; ++i)
    {
        const auto popup = GetSubMenu (bar, i);

        // GetMenuState returns -1 when the command is not in that popup or its submenus.
        // WM_INITMENUPOPUP (position i, not the window menu) lets the window update gray and check
        // states before the popup is read, as it would before showing it.
        if (popup != nullptr && GetMenuState (popup, (UINT) commandId, MF_BYCOMMAND) != (UINT) -1)
        {
            SendMessageW (window, WM_INITMENUPOPUP, reinterpret_cast<WPARAM> (popup), MAKELPARAM (i, FALSE));
            return readMenu (popup);
        }
    }

    return {};
}

namespace
{
    constexpr const char* popupMenuClass = "#32768";
    constexpr UINT menuGetHandle = 0x01E1;   // MN_GETHMENU: the menu a popup menu window shows

    bool isPopupMenu (HWND window)
    {
        return getClassName (window) == popupMenuClass;
    }

    // Where the item at the position stands among the items the arrow keys visit (all but separators),
    // and where the highlighted item stands (-1: none, as when a menu opens).
    struct ArrowPlaces
    {
        int item = -1, highlighted = -1;
    };

    // Counts only non-separators. For items [A, separator, B, C] with position 3, the item place
    // is 2; if A is highlighted, the highlighted place is 0.
    ArrowPlaces getArrowPlaces (HMENU menu, int position)
    {
        ArrowPlaces places;
        int place = 0;

        for (int i = 0; i < GetMenuItemCount (menu); ++i)
        {
            if (readMenuItem (menu, i).separator)
                continue;

            if (i == position)
                places.item = place;

            if ((GetMenuState (menu, (UINT) i, MF_BYPOSITION) & MF_HILITE) != 0)
                places.highlighted = place;

            ++place;
        }

        return places;
    }
}

HWND findOpenPopupMenu()
{
    HWND found = nullptr;
    EnumThreadWindows (GetCurrentThreadId(),
                       [] (HWND window, LPARAM data) -> BOOL
                       {
                           if (IsWindowVisible (window) && isPopupMenu (window))
                           {
                               *reinterpret_cast<HWND*> (data) = window;
                               return FALSE;
                           }

                           return TRUE;
                       },
                       reinterpret_cast<LPARAM> (&found));
    return found;
}

HMENU getPopupMenuOf (HWND popup)
{
    return reinterpret_cast<HMENU> (SendMessageW (popup, menuGetHandle, 0, 0));
}

// Searches the top level and one level of submenus and builds the arrow keys needed to reach the
// item, then Enter. The keys are posted to the popup, so the menu loop handles them as user input.
// With nothing highlighted (-1) and the target at place 2, the moves come to 3 Downs, because the
// first Down highlights place 0.
bool chooseMenuItem (HWND popup, int id)
{
    const auto menu = getPopupMenuOf (popup);
    std::vector<UINT> keys;
    bool found = false;

    for (int i = 0; i < GetMenuItemCount (menu) && ! found; ++i)
    {
        const auto item = readMenuItem (menu, i);
        const auto places = getArrowPlaces (menu, i);
        const auto arrowsToItem = [&]
        {
            const int moves = places.item - places.highlighted;
            keys.assign ((size_t) std::abs (moves), moves >= 0 ? VK_DOWN : VK_UP);
        };

        if (item.submenu == nullptr)
        {
            found = ! item.separator && (int) item.id == id;

            if (found)
                arrowsToItem();

            continue;
        }

        for (int j = 0; j < GetMenuItemCount (item.submenu) && ! found; ++j)
        {
            const auto inner = readMenuItem (item.submenu, j);
            found = ! inner.separator && inner.submenu == nullptr && (int) inner.id == id;

            if (found)
            {
                // The right arrow opens the submenu with its first item highlighted.
                arrowsToItem();
                keys.push_back (VK_RIGHT);
                // After Right, one Down per place below the submenu's first item; a target at
                // place 1 needs a single Down.
                keys.insert (keys.end(), (size_t) getArrowPlaces (item.submenu, j).item, VK_DOWN);
            }
        }
    }

    // Nothing is posted when no command item with the id exists at these two levels.
    if (! found)
        return false;

    keys.push_back (VK_RETURN);

    for (auto key : keys)
        postKey (popup, key);

    return true;
}

void cancelMenu (HWND popup)
{
    postKey (popup, VK_ESCAPE);
}

//==============================================================================
namespace
{
    constexpr const wchar_t* testWindowClass = L"VocantaTestWindow";

    void registerTestWindowClass()
    {
        // Registered once per process. DefWindowProcW gives the host window no behaviour of its
        // own, so notifications from its children are not handled.
        static const bool done = []
        {
            WNDCLASSEXW wc {};
            wc.cbSize = sizeof (wc);
            wc.lpfnWndProc = DefWindowProcW;
            wc.hInstance = GetModuleHandleW (nullptr);
            wc.hCursor = LoadCursorW (nullptr, IDC_ARROW);
            wc.hbrBackground = (HBRUSH) (COLOR_BTNFACE + 1);
            wc.lpszClassName = testWindowClass;
            return RegisterClassExW (&wc) != 0;
        }();
        juce::ignoreUnused (done);
    }
}

TestWindow::TestWindow (int width, int height)
{
    initialiseWindowsUi();
    registerTestWindowClass();
    // The window is visible and placed at (40, 40); pumping afterwards handles creation and first
    // paint before the test continues.
    hwnd = CreateWindowExW (0, testWindowClass, L"Vocanta test", WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN,
                            40, 40, width, height, nullptr, nullptr, GetModuleHandleW (nullptr), nullptr);
    pumpMessages();
}

TestWindow::~TestWindow()
{
    // A test may already have destroyed the window; pumping afterwards lets the destruction
    // messages run.
    if (IsWindow (hwnd))
        DestroyWindow (hwnd);

    pumpMessages();
}

HWND TestWindow::addChild (const wchar_t* className, DWORD style, int x, int y, int width, int height, int id,
                           const wchar_t* text)
{
    // WS_CHILD is always added. The id goes in the menu parameter, as child windows require; the
    // result is null if creation fails.
    return CreateWindowExW (0, className, text, WS_CHILD | style, x, y, width, height, hwnd,
                            (HMENU) (INT_PTR) id, GetModuleHandleW (nullptr), nullptr);
}

//==============================================================================
namespace
{
    // A thread timer's callback gets no context pointer, so it finds its script through this
    // variable.
    ModalScript* activeScript = nullptr;
    // Property value 1 means the window was handed to a step, 2 means it was closed as unexpected
    // or late, and no property means it has not been seen yet.
    constexpr const wchar_t* answeredProperty = L"Vocanta.TestAnswered";
    constexpr UINT scriptTickMilliseconds = 20;

    // The open popup menu, or else a modal window over owner, that no step has been given yet.
    HWND findUnansweredWindow (HWND owner)
    {
        struct Search
        {
            HWND owner;
            HWND found = nullptr;
        } search { owner };

        EnumThreadWindows (GetCurrentThreadId(),
                           [] (HWND window, LPARAM data) -> BOOL
                           {
                               auto& s = *reinterpret_cast<Search*> (data);

                               // Invisible windows and windows already marked are skipped.
                               if (! IsWindowVisible (window) || GetPropW (window, answeredProperty) != nullptr)
                                   return TRUE;

                               if (isPopupMenu (window))
                               {
                                   s.found = window;   // a menu comes first
                                   return FALSE;
                               }

                               // The first owned modal window found is kept, but the search goes
                               // on so that a menu found later still wins.
                               if (s.found == nullptr && IsWindowEnabled (window) && isOwnedBy (window, s.owner))
                                   s.found = window;

                               return TRUE;
                           },
                           reinterpret_cast<LPARAM> (&search));
        return search.found;
    }
}

ModalScript::ModalScript (HWND ownerToWatch, int timeLimitMilliseconds)
    : owner (ownerToWatch), deadline (GetTickCount64() + (ULONGLONG) timeLimitMilliseconds)
{
    jassert (activeScript == nullptr);
    activeScript = this;
    // A thread timer with no window posts WM_TIMER to this thread, so it is dispatched from
    // whatever message loop is running here, including a dialog's modal loop.
    timerId = SetTimer (nullptr, 0, scriptTickMilliseconds, onTimer);
}

ModalScript::~ModalScript()
{
    // The timer is killed before activeScript is cleared, so no tick can reach a destroyed script.
    KillTimer (nullptr, timerId);
    activeScript = nullptr;
}

ModalScript& ModalScript::then (Step step)
{
    steps.push_back (std::move (step));
    return *this;
}

ModalScript& ModalScript::answerMessageBox (const juce::String& caption, const juce::String& text, int button)
{
    // Checks the caption and message text before pressing; a mismatch fails the test but the
    // button is still pressed.
    return then ([caption, text, button] (HWND box)
    {
        EXPECT_EQ (getText (box), caption);
        EXPECT_EQ (getMessageBoxText (box), text);
        pressButton (box, button);
    });
}

// An id of 0 only cancels the menu. inspect sees the menu's items before any key is posted.
ModalScript& ModalScript::chooseMenuItem (int id, std::function<void (const std::vector<MenuItem>&)> inspect)
{
    return then ([this, id, inspect] (HWND window)
    {
        if (! isPopupMenu (window))
        {
            ADD_FAILURE() << "Expected a popup menu, got \"" << getText (window) << "\"";
            closeUnexpected (window, "not a menu");
            return;
        }

        if (inspect != nullptr)
            inspect (readMenu (getPopupMenuOf (window)));

        if (id == 0)
        {
            cancelMenu (window);
        }
        else if (! test::chooseMenuItem (window, id))
        {
            ADD_FAILURE() << "Menu item " << id << " could not be chosen";
            cancelMenu (window);
        }
    });
}

void ModalScript::answerAgain (HWND window)
{
    // Removing the mark makes the next tick hand the same window to the next step, for a window
    // that stays open across several steps.
    RemovePropW (window, answeredProperty);
}

void CALLBACK ModalScript::onTimer (HWND, UINT, UINT_PTR id, DWORD)
{
    // Ticks from a timer that does not belong to the active script are ignored.
    if (activeScript != nullptr && activeScript->timerId == id)
        activeScript->tick();
}

void ModalScript::closeUnexpected (HWND window, const char* why)
{
    // Records the failure, then closes the window: EndMenu for a menu, otherwise the first of
    // Cancel, No and OK that exists, and WM_CLOSE as a last resort.
    ADD_FAILURE() << why << " \"" << getText (window) << "\": " << getMessageBoxText (window);

    if (isPopupMenu (window))
    {
        EndMenu();
        return;
    }

    for (int id : { IDCANCEL, IDNO, IDOK })
    {
        if (GetDlgItem (window, id) != nullptr)
        {
            pressButton (window, id);
            return;
        }
    }

    PostMessageW (window, WM_CLOSE, 0, 0);
}

void ModalScript::tick()
{
    const bool late = GetTickCount64() > deadline;

    // A step that opened a modal window itself cannot be answered from here; past the time limit
    // that window is closed all the same.
    if (inStep)
    {
        if (late)
            if (auto window = findUnansweredWindow (owner))
            {
                // Marked 2 so that later ticks do not close the same window again.
                SetPropW (window, answeredProperty, reinterpret_cast<HANDLE> (2));
                closeUnexpected (window, "Opened inside a step and still open after the time limit");
            }

        return;
    }

    auto window = findUnansweredWindow (owner);

    if (window == nullptr)
    {
        // An answered window that is still open after the time limit is closed.
        if (late)
            if (auto open = findOpenPopupMenu() != nullptr ? findOpenPopupMenu() : findModalWindow (owner))
                if (GetPropW (open, answeredProperty) != reinterpret_cast<HANDLE> (2))
                {
                    SetPropW (open, answeredProperty, reinterpret_cast<HANDLE> (2));
                    closeUnexpected (open, "Still open after the time limit");
                }

        return;
    }

    // Marked before the step runs, so a tick during the step's own message pumping does not hand
    // over the same window again.
    SetPropW (window, answeredProperty, reinterpret_cast<HANDLE> (1));

    // Once all steps have run, or after the time limit, the window counts as unexpected and is
    // closed.
    if (stepsRun < (int) steps.size() && ! late)
    {
        inStep = true;
        // inStep is set around the call because a step that pumps messages lets the timer fire
        // again inside it.
        steps[(size_t) stepsRun++] (window);
        inStep = false;
        return;
    }

    closeUnexpected (window, late ? "Modal window after the time limit" : "Unexpected modal window");
}

//==============================================================================
namespace
{
    // A 32-bit top-down DIB section selected into a memory DC.
    struct Canvas
    {
        Canvas (int w, int h) : width (w), height (h)
        {
            BITMAPINFO info {};
            info.bmiHeader.biSize = sizeof (info.bmiHeader);
            info.bmiHeader.biWidth = width;
            // A negative height makes rows top-down, so row 0 is the top row, which the pixel
            // indexing in captureWindow relies on. Each pixel takes 4 bytes.
            info.bmiHeader.biHeight = -height;
            info.bmiHeader.biPlanes = 1;
            info.bmiHeader.biBitCount = 32;
            info.bmiHeader.biCompression = BI_RGB;

            dc = CreateCompatibleDC (nullptr);
            // bits receives the pixel memory, which the bitmap owns and frees when it is deleted.
            bitmap = CreateDIBSection (dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);

            if (bitmap != nullptr)
                previous = SelectObject (dc, bitmap);
        }

        ~Canvas()
        {
            if (bitmap != nullptr)
            {
                SelectObject (dc, previous);
                DeleteObject (bitmap);
            }

            DeleteDC (dc);
        }

        bool isValid() const { return bitmap != nullptr; }

        int width, height;
        HDC dc = nullptr;
        HBITMAP bitmap = nullptr;
        HGDIOBJ previous = nullptr;
        void* bits = nullptr;
    };

    // Paints the window into the canvas at its place, then its visible children over it, bottom of
    // the z-order first, each clipped to its parent's client area. PrintWindow alone leaves the
    // children out under Wine. A window starts from what lies beneath it, so that one which paints
    // only part of itself (a group box) does not cover its neighbours.
    void printWindowTree (HWND window, Canvas& target, POINT origin, RECT clip)
    {
        RECT bounds {};
        GetWindowRect (window, &bounds);
        const int width = bounds.right - bounds.left;
        const int height = bounds.bottom - bounds.top;

        if (width <= 0 || height <= 0)
            return;

        Canvas own (width, height);

        if (! own.isValid())
            return;

        BitBlt (own.dc, 0, 0, width, height, target.dc, bounds.left - origin.x, bounds.top - origin.y, SRCCOPY);
        // Flag 0 prints the whole window, frame included, over the background copied just before.
        PrintWindow (window, own.dc, 0);

        // Wine prints the client area at the window's corner, over the frame and menu bar: the client
        // area is printed once more on its own, where it belongs.
        RECT client {};
        GetClientRect (window, &client);
        POINT clientOrigin {};
        ClientToScreen (window, &clientOrigin);
        // The client origin relative to the window's corner; a window with an 8-pixel border and a
        // 31-pixel caption gives (8, 31).
        const POINT offset { clientOrigin.x - bounds.left, clientOrigin.y - bounds.top };

        if ((offset.x != 0 || offset.y != 0) && client.right > 0 && client.bottom > 0)
        {
            Canvas inside (client.right, client.bottom);

            if (inside.isValid())
            {
                // The inner canvas starts from the pixels already at the client position, so any
                // part the client area leaves unpainted keeps them.
                BitBlt (inside.dc, 0, 0, client.right, client.bottom, own.dc, offset.x, offset.y, SRCCOPY);
                PrintWindow (window, inside.dc, PW_CLIENTONLY);
                // Batched GDI drawing is completed before the bitmap is used as a source.
                GdiFlush();
                BitBlt (own.dc, offset.x, offset.y, client.right, client.bottom, inside.dc, 0, 0, SRCCOPY);
            }
        }

        GdiFlush();

        RECT visible {};
        // The window's screen bounds are clipped to the parent's client area, or to the whole
        // capture for the top window; subtracting origin gives coordinates on the target canvas.
        IntersectRect (&visible, &bounds, &clip);

        if (! IsRectEmpty (&visible))
            BitBlt (target.dc, visible.left - origin.x, visible.top - origin.y, visible.right - visible.left,
                    visible.bottom - visible.top, own.dc, visible.left - bounds.left, visible.top - bounds.top, SRCCOPY);

        // The client rectangle, converted to screen coordinates and clipped to the visible part,
        // becomes the clip for this window's children.
        MapWindowPoints (window, HWND_DESKTOP, reinterpret_cast<POINT*> (&client), 2);
        IntersectRect (&client, &client, &visible);

        // GW_CHILD gives the top of the z-order; walking back from GW_HWNDLAST paints the bottom
        // child first, so upper siblings cover it.
        for (auto child = GetWindow (GetWindow (window, GW_CHILD), GW_HWNDLAST); child != nullptr;
             child = GetWindow (child, GW_HWNDPREV))
        {
            if (IsWindowVisible (child))
                printWindowTree (child, target, origin, client);
        }
    }
}

juce::Image captureWindow (HWND hwnd)
{
    // Forces a full repaint of the frame and all children, then pumps for 30 ms so that painting
    // finishes before the capture.
    RedrawWindow (hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW | RDW_ALLCHILDREN);
    pumpMessages (30);

    RECT bounds {};
    GetWindowRect (hwnd, &bounds);
    const int width = bounds.right - bounds.left;
    const int height = bounds.bottom - bounds.top;

    if (width <= 0 || height <= 0)
        return {};

    Canvas canvas (width, height);

    if (! canvas.isValid())
        return {};

    // The origin is the window's screen corner, and the clip is the whole window.
    printWindowTree (hwnd, canvas, { bounds.left, bounds.top }, bounds);
    GdiFlush();

    juce::Image image (juce::Image::RGB, width, height, false);
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    auto* source = static_cast<const uint8_t*> (canvas.bits);

    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            auto* p = source + ((size_t) y * (size_t) width + (size_t) x) * 4;   // B, G, R, unused
            // The fourth byte is dropped; the image is RGB without alpha.
            data.setPixelColour (x, y, juce::Colour (p[2], p[1], p[0]));
        }
    }

    return image;
}

bool saveWindowPng (HWND hwnd, const juce::File& file)
{
    auto image = captureWindow (hwnd);

    if (! image.isValid())
        return false;

    // The old file is deleted first because juce::FileOutputStream writes at the end of an
    // existing file.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}

testing::AssertionResult saveScreenshot (HWND hwnd, const juce::String& fileName)
{
    // Relative names are resolved against the current working directory.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (fileName);

    if (saveWindowPng (hwnd, file))
        return testing::AssertionSuccess();

    return testing::AssertionFailure() << "could not write " << file.getFullPathName();
}

COLORREF getPixelColour (const juce::Image& image, int x, int y)
{
    const auto c = image.getPixelAt (x, y);
    // Converted back to a COLORREF so the value compares directly with Win32 colours.
    return RGB (c.getRed(), c.getGreen(), c.getBlue());
}
} // namespace vocanta::test
