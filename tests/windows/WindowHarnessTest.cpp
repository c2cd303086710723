// The harness that every window test relies on: answering message boxes and nested modal windows in
// order, and refusing windows nobody expected.

#include "WindowHarness.h"

#include "resources/resource.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

using namespace vocanta::test;

namespace
{
struct BoxCase
{
    UINT style;
    int button;
};

class MessageBoxAnswerTest : public testing::TestWithParam<BoxCase> {};

constexpr UINT askAgainMessage = WM_APP + 1;

// The Chain Name template with a procedure that asks a question over itself before closing.
INT_PTR CALLBACK askingDialogProc (HWND dialog, UINT message, WPARAM, LPARAM)
{
    if (message == WM_INITDIALOG)
        return TRUE;

    if (message == askAgainMessage)
    {
        EndDialog (dialog, MessageBoxW (dialog, L"Really?", L"Check", MB_OKCANCEL | MB_ICONQUESTION));
        return TRUE;
    }

    return FALSE;
}
} // namespace

TEST_P (MessageBoxAnswerTest, PressesTheGivenButton)
{
    TestWindow owner;
    ModalScript script (owner.getHandle());
    script.answerMessageBox ("Delete Chain", "Delete the chain \"A\"?\n\nIt will be moved to the Recycle Bin.",
                             GetParam().button);

    EXPECT_EQ (MessageBoxW (owner.getHandle(), L"Delete the chain \"A\"?\n\nIt will be moved to the Recycle Bin.",
                            L"Delete Chain", GetParam().style),
               GetParam().button);
    EXPECT_TRUE (script.allStepsRan());
}

INSTANTIATE_TEST_SUITE_P (Buttons, MessageBoxAnswerTest,
                          testing::Values (BoxCase { MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2, IDYES },
                                           BoxCase { MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2, IDNO },
                                           BoxCase { MB_YESNOCANCEL | MB_ICONWARNING, IDCANCEL },
                                           BoxCase { MB_OK | MB_ICONINFORMATION, IDOK }));

TEST (ModalScript, AnswersWindowsOneAfterAnotherAndNested)
{
    TestWindow owner;
    ModalScript script (owner.getHandle());
    script.answerMessageBox ("First", "One", IDOK)
          .answerMessageBox ("Second", "Two", IDOK)
          .then ([] (HWND dialog) { PostMessageW (dialog, askAgainMessage, 0, 0); })
          .answerMessageBox ("Check", "Really?", IDCANCEL);

    MessageBoxW (owner.getHandle(), L"One", L"First", MB_OK);
    MessageBoxW (owner.getHandle(), L"Two", L"Second", MB_OK);
    EXPECT_EQ (DialogBoxParamW (GetModuleHandleW (nullptr), MAKEINTRESOURCEW (IDD_CHAIN_NAME), owner.getHandle(),
                                askingDialogProc, 0),
               IDCANCEL);
    EXPECT_EQ (script.getStepsRun(), 4);
}

TEST (ModalScript, AnUnexpectedWindowFailsTheTestAndIsClosed)
{
    TestWindow owner;
    const auto ownerHandle = owner.getHandle();
    ModalScript script (ownerHandle);
    int result = 0;

    EXPECT_NONFATAL_FAILURE (result = MessageBoxW (ownerHandle, L"Surprise", L"Vocanta", MB_YESNO),
                             "Unexpected modal window \"Vocanta\": Surprise");
    EXPECT_EQ (result, IDNO);
}
