// The hotkey window on Windows: the eleven combinations are taken from and given back to the system, a
// combination that another program holds is reported, and WM_HOTKEY reaches the controller's callback.
// A second window registering the same combinations stands for the other program: hotkeys are unique
// across the whole desktop, whoever holds them.

#include "../native/ControllerTestSupport.h"
#include "../native/HotkeyIdCases.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#include <windows.h>

#include <vector>

namespace
{
constexpr UINT ctrlAlt = MOD_ALT | MOD_CONTROL | MOD_NOREPEAT;

// Another program's window that tries to take the same combinations.
struct OtherProgram
{
    OtherProgram()  { hwnd = CreateWindowExW (0, L"Message", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr); }
    ~OtherProgram()
    {
        for (int id = HotkeyWindow::firstId; id <= HotkeyWindow::lastId; ++id)
            UnregisterHotKey (hwnd, id);

        DestroyWindow (hwnd);
    }

    bool take (int id)    { return RegisterHotKey (hwnd, id, ctrlAlt, (UINT) HotkeyWindow::getVirtualKey (id)) != FALSE; }
    void release (int id) { UnregisterHotKey (hwnd, id); }

    // Which of the eleven it could take; gives them back at once.
    std::vector<int> takeable()
    {
        std::vector<int> ids;

        for (int id = HotkeyWindow::firstId; id <= HotkeyWindow::lastId; ++id)
            if (take (id))
            {
                ids.push_back (id);
                release (id);
            }

        return ids;
    }

    HWND hwnd = nullptr;
};

const std::vector<int> allIds { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 };

HWND windowOf (const HotkeyWindow& w) { return static_cast<HWND> (w.getWindowHandle()); }

TEST (HotkeyWindow, OnTakesAllElevenCombinationsAndOffGivesThemBack)
{
    OtherProgram other;
    ASSERT_NE (other.hwnd, nullptr);
    ASSERT_EQ (other.takeable(), allIds);   // nobody holds them before

    HotkeyWindow window ([] (int) {});
    ASSERT_NE (windowOf (window), nullptr);
    EXPECT_FALSE (window.isEnabled());
    EXPECT_EQ (other.takeable(), allIds);   // constructed off

    for (int round = 1; round <= 2; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        window.setEnabled (true);
        EXPECT_TRUE (window.isEnabled());
        EXPECT_TRUE (window.getUnregisteredCombinations().isEmpty())
            << window.getUnregisteredText();
        EXPECT_EQ (other.takeable(), std::vector<int>());

        // On while on registers nothing a second time (which would fail and be reported).
        window.setEnabled (true);
        EXPECT_TRUE (window.getUnregisteredCombinations().isEmpty())
            << window.getUnregisteredText();

        window.setEnabled (false);
        EXPECT_FALSE (window.isEnabled());
        EXPECT_EQ (other.takeable(), allIds);
    }
}

TEST (HotkeyWindow, DestructionGivesTheCombinationsBack)
{
    OtherProgram other;
    {
        HotkeyWindow window ([] (int) {});
        window.setEnabled (true);
        EXPECT_EQ (other.takeable(), std::vector<int>());
    }
    EXPECT_EQ (other.takeable(), allIds);
}

TEST (HotkeyWindow, CombinationsHeldByAnotherProgramAreReported)
{
    OtherProgram other;
    ASSERT_TRUE (other.take (2));
    ASSERT_TRUE (other.take (11));

    HotkeyWindow window ([] (int) {});
    window.setEnabled (true);

    EXPECT_EQ (window.getUnregisteredCombinations(), juce::StringArray ("Ctrl+Alt+2", "Ctrl+Alt+M"));
    EXPECT_EQ (window.getUnregisteredText(), "Hotkeys Ctrl+Alt+2, Ctrl+Alt+M are in use by another program");

    // The other nine are ours all the same.
    OtherProgram third;
    EXPECT_EQ (third.takeable(), std::vector<int>());

    // Once the other program lets go, switching off and on takes everything.
    other.release (2);
    window.setEnabled (false);
    EXPECT_TRUE (window.getUnregisteredText().isEmpty());
    window.setEnabled (true);
    EXPECT_EQ (window.getUnregisteredCombinations(), juce::StringArray ("Ctrl+Alt+M"));
    EXPECT_EQ (window.getUnregisteredText(), "Hotkey Ctrl+Alt+M is in use by another program");
}

TEST (HotkeyWindow, WmHotkeyIdsReachTheCallback)
{
    std::vector<int> received;
    HotkeyWindow window ([&] (int v) { received.push_back (v); });
    window.setEnabled (true);

    // Only the low 32 bits of wParam are the id.
    for (const WPARAM high : { (WPARAM) 0, (WPARAM) 0x100000000ull })
    {
        for (auto& c : vocanta::test::hotkeyIdCases())
        {
            SCOPED_TRACE (c.id);
            received.clear();
            SendMessageW (windowOf (window), WM_HOTKEY, high | (WPARAM) (UINT) c.id, 0);
            EXPECT_EQ (received, c.values);
        }
    }

    // Posted presses arrive through any message pump, here JUCE's.
    received.clear();
    PostMessageW (windowOf (window), WM_HOTKEY, 4, 0);
    PostMessageW (windowOf (window), WM_HOTKEY, 11, 0);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (received, (std::vector<int> { 3, HotkeyWindow::muteValue }));
}

// Answers the test's question box with No once its modal loop runs.
void CALLBACK answerNo (HWND, UINT, UINT_PTR timer, DWORD)
{
    if (auto box = FindWindowW (L"#32770", L"Vocanta test"))
    {
        KillTimer (nullptr, timer);
        PostMessageW (box, WM_COMMAND, IDNO, 0);
    }
}

// Real key presses, as the keyboard sends them. (Wine ignores MOD_NOREPEAT and delivers every auto-repeat,
// so that holding the keys presses once is left to Windows itself.)
TEST (HotkeyWindow, KeyPressesArriveAsHotkeys)
{
    std::vector<int> received;
    HotkeyWindow window ([&] (int v) { received.push_back (v); });
    window.setEnabled (true);

    auto key = [] (WORD vk, bool up)
    {
        INPUT in {};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = vk;
        in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        SendInput (1, &in, sizeof (in));
    };

    auto press = [&] (WORD vk, bool withAlt)
    {
        key (VK_CONTROL, false);
        if (withAlt) key (VK_MENU, false);
        key (vk, false);
        key (vk, true);
        if (withAlt) key (VK_MENU, true);
        key (VK_CONTROL, true);
    };

    press ('M', true);
    press ('3', true);
    press ('3', false);   // Ctrl+3 alone is no hotkey
    press ('0', true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);

    EXPECT_EQ (received, (std::vector<int> { HotkeyWindow::muteValue, 2, HotkeyWindow::bypassValue }));

    received.clear();
    window.setEnabled (false);
    press ('M', true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_TRUE (received.empty());
}

//==============================================================================
// The controller says which combinations another program holds: at start-up through the report that the
// main window shows once it is there, later when the user switches the hotkeys on.
TEST (HotkeyWindow, ControllerReportsCombinationsHeldElsewhere)
{
    OtherProgram other;
    ASSERT_TRUE (other.take (11));

    vocanta::test::Profile profile;
    auto controller = profile.start();
    std::vector<std::pair<juce::String, bool>> reports;
    controller->onStatus = [&] (const juce::String& text, bool isError) { reports.emplace_back (text, isError); };

    controller->reportPendingStatus();
    ASSERT_EQ (reports.size(), 1u);
    EXPECT_EQ (reports[0].first, "Hotkey Ctrl+Alt+M is in use by another program");
    EXPECT_TRUE (reports[0].second);
    reports.clear();

    controller->setHotkeysEnabled (false);
    EXPECT_TRUE (reports.empty());

    controller->setHotkeysEnabled (true);
    ASSERT_EQ (reports.size(), 1u);
    EXPECT_EQ (reports[0].first, "Hotkey Ctrl+Alt+M is in use by another program");
    EXPECT_TRUE (reports[0].second);
}

// Presses reach the controller's chains through the real window: a press beyond the list does nothing,
// one inside switches, one during a chain operation is dropped, mute still acts.
TEST (HotkeyWindow, PressesSwitchTheControllersChains)
{
    vocanta::test::Profile profile;
    ASSERT_TRUE (profile.chainsFolder().createDirectory());

    for (auto* name : { "A", "B", "C" })
        vocanta::test::writeEmptyChain (profile.chainsFolder(), name);

    auto controller = profile.start();
    ASSERT_EQ (controller->currentChainName, "A");
    const auto hwnd = windowOf (controller->hotkeyWindow);
    ASSERT_NE (hwnd, nullptr);

    SendMessageW (hwnd, WM_HOTKEY, 5, 0);
    EXPECT_EQ (controller->currentChainName, "A");

    SendMessageW (hwnd, WM_HOTKEY, 3, 0);
    EXPECT_EQ (controller->currentChainName, "C");

    // A question box about the chain pumps the presses: the chain stays, bypass and mute still act.
    {
        AppController::ScopedChainOperation running (*controller);
        PostMessageW (hwnd, WM_HOTKEY, 2, 0);
        PostMessageW (hwnd, WM_HOTKEY, 11, 0);
        SetTimer (nullptr, 0, 100, answerNo);
        EXPECT_EQ (MessageBoxW (nullptr, L"Save the changes?", L"Vocanta test", MB_YESNO), IDNO);
    }

    EXPECT_EQ (controller->currentChainName, "C");
    EXPECT_TRUE (controller->audioEngine.muted.load());

    SendMessageW (hwnd, WM_HOTKEY, 2, 0);
    EXPECT_EQ (controller->currentChainName, "B");
}
} // namespace
