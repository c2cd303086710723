/*
 * Drives popup menus and modal dialogs from inside their own modal loops by using thread timers
 * and posted keys. readMenuItemAt decodes one menu item. chooseMenuItem turns an item's position
 * into arrow, Right and Enter keys, which the menu's loop handles after the call returns.
 * MenuScript and ModalTimeLimit each register themselves in a file-scope pointer that their static
 * timer callbacks read, so only one of each may live at a time, and each callback ignores any
 * timer id other than its own.
 */
#include "ModalHarness.h"

#include "WindowHarness.h"

#include <gtest/gtest.h>

#include <vector>

namespace vocanta::test
{
MenuItemState readMenuItemAt (HMENU menu, int position)
{
    wchar_t text[256] {};
    MENUITEMINFOW info {};
    info.cbSize = sizeof (info);
    info.fMask = MIIM_ID | MIIM_FTYPE | MIIM_STATE | MIIM_SUBMENU | MIIM_STRING;
    info.dwTypeData = text;
    // cch tells the call how many characters the text buffer above can hold, so a longer item text
    // is cut to fit.
    info.cch = 256;
    GetMenuItemInfoW (menu, (UINT) position, TRUE, &info);

    MenuItemState item;
    item.id = info.wID;
    item.separator = (info.fType & MFT_SEPARATOR) != 0;
    item.checked = (info.fState & MFS_CHECKED) != 0;
    item.grayed = (info.fState & MFS_DISABLED) != 0;
    item.isDefault = (info.fState & MFS_DEFAULT) != 0;
    item.submenu = info.hSubMenu;
    item.text = juce::String (text);
    return item;
}

namespace
{
    BOOL CALLBACK findPopup (HWND window, LPARAM data)
    {
        // The enumeration stops at the first visible window of this class, and that window's
        // handle is written through data.
        if (IsWindowVisible (window) && getClassName (window) == "#32768")
        {
            *reinterpret_cast<HWND*> (data) = window;
            return FALSE;
        }

        return TRUE;
    }

    // Selectable positions of a menu, in the order the arrow keys visit them.
    std::vector<int> selectablePositions (HMENU menu)
    {
        std::vector<int> positions;

        // Separators are skipped because the arrow keys pass over them. For items [A, separator,
        // B] the result is {0, 2}.
        for (int i = 0; i < GetMenuItemCount (menu); ++i)
            if (! readMenuItemAt (menu, i).separator)
                positions.push_back (i);

        return positions;
    }

    // How many presses of the down arrow reach the position from a menu with no selection.
    int downPresses (HMENU menu, int position)
    {
        const auto positions = selectablePositions (menu);

        // From no selection, the first Down lands on the first selectable item, so the count is
        // the index plus one. B at position 2 has index 1 and needs 2 presses.
        for (size_t i = 0; i < positions.size(); ++i)
            if (positions[i] == position)
                return (int) i + 1;

        // 0 means the position is a separator or lies outside the menu.
        return 0;
    }
}

HWND findOpenPopupMenu()
{
    HWND found = nullptr;
    EnumThreadWindows (GetCurrentThreadId(), findPopup, reinterpret_cast<LPARAM> (&found));
    return found;
}

HMENU getPopupMenuOf (HWND popup)
{
    return reinterpret_cast<HMENU> (SendMessageW (popup, MN_GETHMENU, 0, 0));
}

bool chooseMenuItem (HWND popup, UINT id)
{
    const auto menu = getPopupMenuOf (popup);
    std::vector<UINT> keys;

    // The search stops at the first match and looks no deeper than one level of submenu.
    for (int i = 0; i < GetMenuItemCount (menu) && keys.empty(); ++i)
    {
        const auto item = readMenuItemAt (menu, i);

        if (item.submenu == nullptr && ! item.separator && item.id == id)
        {
            keys.assign ((size_t) downPresses (menu, i), VK_DOWN);
        }
        else if (item.submenu != nullptr)
        {
            for (int j = 0; j < GetMenuItemCount (item.submenu); ++j)
            {
                if (readMenuItemAt (item.submenu, j).id == id && ! readMenuItemAt (item.submenu, j).separator)
                {
                    // The right arrow opens the submenu with its first item selected.
                    keys.assign ((size_t) downPresses (menu, i), VK_DOWN);
                    keys.push_back (VK_RIGHT);
                    // Right has already selected the submenu's first item, so one press fewer is
                    // needed. j is never a separator, so downPresses is at least 1 here and the
                    // subtraction cannot wrap.
                    keys.insert (keys.end(), (size_t) downPresses (item.submenu, j) - 1, VK_DOWN);
                    break;
                }
            }
        }
    }

    // Without a match nothing is posted and the menu stays open.
    if (keys.empty())
        return false;

    keys.push_back (VK_RETURN);

    // The keys are queued in order and run in the menu's own loop, after this function has
    // returned.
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
    MenuScript* activeMenuScript = nullptr;
}

MenuScript::MenuScript (Step s, int timeLimitMilliseconds)
    : step (std::move (s)), deadline (GetTickCount64() + (ULONGLONG) timeLimitMilliseconds)
{
    jassert (activeMenuScript == nullptr);
    activeMenuScript = this;
    // This is a thread timer with no window and a 20 ms period. Whatever message loop runs on this
    // thread delivers it, including the one inside TrackPopupMenuEx.
    timerId = SetTimer (nullptr, 0, 20, onTimer);
}

MenuScript::~MenuScript()
{
    KillTimer (nullptr, timerId);
    activeMenuScript = nullptr;
}

void CALLBACK MenuScript::onTimer (HWND, UINT, UINT_PTR id, DWORD)
{
    if (activeMenuScript != nullptr && activeMenuScript->timerId == id)
        activeMenuScript->tick();
}

void MenuScript::tick()
{
    // The step may pump messages, which lets the timer fire again. This guard stops a nested tick
    // from re-entering.
    if (inStep)
        return;

    const auto popup = findOpenPopupMenu();

    // Past the deadline, a still-open menu is failed and closed. A menu that already closed costs
    // nothing, and the step is never started late.
    if (GetTickCount64() > deadline)
    {
        if (popup != nullptr)
        {
            ADD_FAILURE() << (ran ? "The menu stayed open after its step" : "The menu was never answered");
            EndMenu();
        }

        return;
    }

    // The step runs at most once, and only after a popup menu is visible.
    if (popup == nullptr || ran)
        return;

    ran = true;
    inStep = true;
    step (popup, getPopupMenuOf (popup));
    inStep = false;
}

//==============================================================================
namespace
{
    ModalTimeLimit* activeTimeLimit = nullptr;
}

ModalTimeLimit::ModalTimeLimit (HWND ownerToWatch, int milliseconds) : owner (ownerToWatch)
{
    jassert (activeTimeLimit == nullptr);
    activeTimeLimit = this;
    // The timer is one-shot in effect, because the callback kills it on the first firing.
    timerId = SetTimer (nullptr, 0, (UINT) milliseconds, onTimer);
}

ModalTimeLimit::~ModalTimeLimit()
{
    KillTimer (nullptr, timerId);
    activeTimeLimit = nullptr;
}

void CALLBACK ModalTimeLimit::onTimer (HWND, UINT, UINT_PTR id, DWORD)
{
    if (activeTimeLimit == nullptr || activeTimeLimit->timerId != id)
        return;

    KillTimer (nullptr, id);

    // A modal window over owner that is still found at this moment fails the test and is ended
    // with result 0.
    if (auto window = findModalWindow (activeTimeLimit->owner))
    {
        ADD_FAILURE() << "The modal window \"" << getText (window) << "\" was still open at the time limit";
        EndDialog (window, 0);
    }
}
} // namespace vocanta::test
