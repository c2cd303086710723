// What a hotkey press hands to the controller.
// (The window and the registration are Windows-only: tests/windows/HotkeyWindowTest.cpp.)

#include "HotkeyIdCases.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using vocanta::test::hotkeyIdCases;

TEST (HotkeyDelivery, IdsMapToChainsBypassAndMute)
{
    std::vector<int> received;
    HotkeyWindow window ([&] (int v) { received.push_back (v); });
    HotkeyWindow withoutCallback (nullptr);

    for (auto& c : hotkeyIdCases())
    {
        SCOPED_TRACE (c.id);
        received.clear();

        window.handleHotkeyId (c.id);

        EXPECT_EQ (received, c.values);
        EXPECT_EQ (HotkeyWindow::getCombinationName (c.id), juce::String (c.combination));

        // Before the controller has set one, or after it has dropped it, a press reaches nobody.
        EXPECT_NO_THROW (withoutCallback.handleHotkeyId (c.id));
    }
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
