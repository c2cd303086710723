// What a hotkey press hands to the controller.
// (The window and the registration are Windows-only: tests/windows/HotkeyWindowTest.cpp.)

#include "controller/HotkeyWindow.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct IdCase
{
    int id;
    bool delivered;
    int value;
    const char* combination;
};

TEST (HotkeyDelivery, IdsMapToChainsBypassAndMute)
{
    const IdCase cases[] = {
        { 1, true, 0, "Ctrl+Alt+1" },  { 2, true, 1, "Ctrl+Alt+2" },  { 5, true, 4, "Ctrl+Alt+5" },
        { 9, true, 8, "Ctrl+Alt+9" },  { 10, true, HotkeyWindow::bypassValue, "Ctrl+Alt+0" },
        { 11, true, HotkeyWindow::muteValue, "Ctrl+Alt+M" },
        { 0, false, 0, "" }, { 12, false, 0, "" }, { -1, false, 0, "" }, { 0x10001, false, 0, "" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        std::vector<int> received;
        HotkeyWindow window ([&] (int v) { received.push_back (v); });

        window.handleHotkeyId (c.id);

        EXPECT_EQ (received, c.delivered ? std::vector<int> { c.value } : std::vector<int> {});
        EXPECT_EQ (HotkeyWindow::getCombinationName (c.id), juce::String (c.combination));
    }
}

TEST (HotkeyDelivery, EmptyCallbackIsSkipped)
{
    HotkeyWindow window (nullptr);
    window.handleHotkeyId (1);
    window.handleHotkeyId (11);
}

TEST (HotkeyDelivery, WithoutAWindowTheFlagFollowsAndNothingIsReported)
{
    HotkeyWindow window ([] (int) {});

   #if ! JUCE_WINDOWS
    EXPECT_EQ (window.getWindowHandle(), nullptr);
   #endif
    window.setEnabled (true);
    EXPECT_TRUE (window.isEnabled());
    window.setEnabled (true);
    EXPECT_TRUE (window.isEnabled());
    window.setEnabled (false);
    EXPECT_FALSE (window.isEnabled());
    EXPECT_TRUE (window.getUnregisteredText().isEmpty());
}
} // namespace
