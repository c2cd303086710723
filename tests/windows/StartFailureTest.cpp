// A start whose main window cannot be created (here: a module without dialog 100) must end with an
// error code instead of running the audio with no window, and must free the single-instance name.

#include "VocantaApp.h"

#include "Fixtures.h"
#include "controller/AppController.h"

#include <gtest/gtest.h>

TEST (StartFailure, NoMainWindowEndsTheRunWithAnErrorAndFreesTheMutex)
{
    ASSERT_EQ (FindResourceW (GetModuleHandleW (nullptr), MAKEINTRESOURCEW (100), RT_DIALOG), nullptr);

    const vocanta::test::TempFolder profile;
    const auto folders = AppFolders::inFolder (profile.dir.getChildFile ("AppData"),
                                               profile.dir.getChildFile ("ProgramData/Vocanta/Vocanta.settings"));
    EXPECT_NE (runVocanta (GetModuleHandleW (nullptr), L"", folders), 0);

    auto mutex = CreateMutexW (nullptr, TRUE, L"Vocanta.SingleInstance");
    EXPECT_NE (GetLastError(), (DWORD) ERROR_ALREADY_EXISTS);
    ASSERT_NE (mutex, nullptr);
    ReleaseMutex (mutex);
    CloseHandle (mutex);
}
