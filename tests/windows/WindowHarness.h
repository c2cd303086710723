#pragma once

// In-process driving of Win32 windows for tests: message pumping, a host window, answering modal
// dialogs and message boxes from inside their modal loops, reading controls and screenshots.
// Under Wine, a program linking this harness keeps its windows away from any window manager, which
// spares a 2 s wait per hidden window on a bare X server (see WindowHarness.cpp).

#include <windows.h>

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <vector>

namespace vocanta::test
{
// Common controls, buffered painting and the meter window class; once per process, idempotent.
void initialiseWindowsUi();

// Dispatches this thread's messages for about the given time (at least once).
void pumpMessages (int milliseconds = 0);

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
// Answers the modal windows that the code under test opens over an owner, one step per window in
// order. A thread timer runs inside whatever modal loop is active; on each tick, when a modal
// window is waiting, the next step is called with it. A window that turns up after the last step
// is reported as a test failure and closed, so that a test never hangs in a modal loop.
// One script at a time; steps should post (pressButton, postKey) rather than send anything that
// opens another modal window.
class ModalScript
{
public:
    using Step = std::function<void (HWND window)>;

    explicit ModalScript (HWND owner);
    ~ModalScript();

    ModalScript& then (Step step);

    // A message box with this caption and text, answered with the button id (IDOK, IDYES, ...).
    ModalScript& answerMessageBox (const juce::String& caption, const juce::String& text, int button);

    // A window is given to one step only; this lets a later step have it again, for a dialog that the
    // test comes back to once a dialog opened from it has closed.
    void answerAgain (HWND window);

    int getStepsRun() const noexcept { return stepsRun; }
    bool allStepsRan() const noexcept { return stepsRun == (int) steps.size(); }

private:
    static void CALLBACK onTimer (HWND, UINT, UINT_PTR, DWORD);
    void tick();

    HWND owner;
    std::vector<Step> steps;
    int stepsRun = 0;
    UINT_PTR timerId = 0;
    bool inStep = false;
};

//==============================================================================
// The window's pixels as they are on screen (after a synchronous repaint); the window must be visible.
juce::Image captureWindow (HWND hwnd);

// Writes captureWindow's image as a PNG file; false on failure.
bool saveWindowPng (HWND hwnd, const juce::File& file);

// Colour of a captured pixel as a COLORREF, for comparing with GetSysColor values.
COLORREF getPixelColour (const juce::Image& image, int x, int y);
} // namespace vocanta::test
