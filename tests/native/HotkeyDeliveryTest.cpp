// What a hotkey press hands to the controller, and that chain presses never run inside a chain operation.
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

// Message boxes and loading plugins pump messages, so a press can arrive in the middle of a chain
// operation: chain presses are dropped then, bypass and mute still act.
TEST (HotkeyDelivery, ChainPressesAreDroppedWhileAChainOperationRuns)
{
    std::vector<int> received;
    HotkeyWindow window ([&] (int v) { received.push_back (v); });

    {
        HotkeyWindow::ScopedChainOperation outer (window);
        {
            HotkeyWindow::ScopedChainOperation inner (window);
            window.handleHotkeyId (3);
        }
        EXPECT_TRUE (window.isChainOperationRunning());
        window.handleHotkeyId (4);
        window.handleHotkeyId (10);
        window.handleHotkeyId (11);
    }

    EXPECT_FALSE (window.isChainOperationRunning());
    window.handleHotkeyId (2);

    EXPECT_EQ (received, (std::vector<int> { HotkeyWindow::bypassValue, HotkeyWindow::muteValue, 1 }));
}

// A switch started by a press holds the guard itself: presses that its plugins' message pumping
// delivers are dropped, and the next press after it works again.
TEST (HotkeyDelivery, PressesDuringAHotkeySwitchAreDropped)
{
    std::vector<int> received;
    HotkeyWindow* self = nullptr;
    HotkeyWindow window ([&] (int v)
    {
        received.push_back (v);

        if (v == 0)
        {
            EXPECT_TRUE (self->isChainOperationRunning());
            self->handleHotkeyId (2);    // pumped while "loading"
            self->handleHotkeyId (11);
        }
    });
    self = &window;

    window.handleHotkeyId (1);
    window.handleHotkeyId (3);

    EXPECT_EQ (received, (std::vector<int> { 0, HotkeyWindow::muteValue, 2 }));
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
