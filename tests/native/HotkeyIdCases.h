#pragma once

#include "controller/HotkeyWindow.h"

#include <vector>

// What a press with each WM_HOTKEY id hands to the controller, and the combination's name; shared by the
// delivery test here and the window test under Wine, which sends the same ids as real messages.
namespace vocanta::test
{
struct HotkeyIdCase
{
    int id;
    std::vector<int> values;   // empty: nothing is delivered
    const char* combination;
};

inline const std::vector<HotkeyIdCase>& hotkeyIdCases()
{
    static const std::vector<HotkeyIdCase> cases {
        { 1, { 0 }, "Ctrl+Alt+1" }, { 2, { 1 }, "Ctrl+Alt+2" }, { 3, { 2 }, "Ctrl+Alt+3" },
        { 4, { 3 }, "Ctrl+Alt+4" }, { 5, { 4 }, "Ctrl+Alt+5" }, { 6, { 5 }, "Ctrl+Alt+6" },
        { 7, { 6 }, "Ctrl+Alt+7" }, { 8, { 7 }, "Ctrl+Alt+8" }, { 9, { 8 }, "Ctrl+Alt+9" },
        { 10, { HotkeyWindow::bypassValue }, "Ctrl+Alt+0" },
        { 11, { HotkeyWindow::muteValue }, "Ctrl+Alt+M" },
        { 0, {}, "" }, { 12, {}, "" }, { -1, {}, "" }, { -2, {}, "" }, { 0x10001, {}, "" },
    };

    return cases;
}
} // namespace vocanta::test
