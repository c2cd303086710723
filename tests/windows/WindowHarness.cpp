#include "WindowHarness.h"

#include "ui/MeterControl.h"

#include <commctrl.h>
#include <uxtheme.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vocanta::test
{
void initialiseWindowsUi()
{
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

void pumpMessages (int milliseconds)
{
    const auto end = GetTickCount64() + (ULONGLONG) std::max (0, milliseconds);

    do
    {
        MSG msg;
        while (PeekMessageW (&msg, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage (&msg);
            DispatchMessageW (&msg);
        }

        if (GetTickCount64() < end)
            MsgWaitForMultipleObjects (0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
    while (GetTickCount64() < end);
}

bool pumpUntil (const std::function<bool()>& condition, int timeoutMilliseconds)
{
    const auto end = GetTickCount64() + (ULONGLONG) timeoutMilliseconds;

    for (;;)
    {
        if (condition())
            return true;

        if (GetTickCount64() >= end)
            return condition();

        pumpMessages (5);
    }
}

juce::String getText (HWND hwnd)
{
    const int length = GetWindowTextLengthW (hwnd);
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
    PostMessageW (dialog, WM_COMMAND, MAKEWPARAM (id, BN_CLICKED), (LPARAM) GetDlgItem (dialog, id));
}

void postKey (HWND target, UINT virtualKey)
{
    const auto scan = MapVirtualKeyW (virtualKey, MAPVK_VK_TO_VSC);
    PostMessageW (target, WM_KEYDOWN, virtualKey, (LPARAM) (1 | (scan << 16)));
    PostMessageW (target, WM_KEYUP, virtualKey, (LPARAM) (1 | (scan << 16) | (1u << 30) | (1u << 31)));
}

void typeText (HWND control, const juce::String& text)
{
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
        for (auto w = GetWindow (window, GW_OWNER); w != nullptr; w = GetWindow (w, GW_OWNER))
            if (w == owner)
                return true;

        return false;
    }

    BOOL CALLBACK findModal (HWND window, LPARAM data)
    {
        auto* search = reinterpret_cast<ModalSearch*> (data);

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

    for (auto child = GetWindow (box, GW_CHILD); child != nullptr; child = GetWindow (child, GW_HWNDNEXT))
        if (getClassName (child).equalsIgnoreCase ("Static") && getText (child).isNotEmpty())
            return getText (child);

    return {};
}

//==============================================================================
namespace
{
    constexpr const wchar_t* testWindowClass = L"VocantaTestWindow";

    void registerTestWindowClass()
    {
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
    hwnd = CreateWindowExW (0, testWindowClass, L"Vocanta test", WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN,
                            40, 40, width, height, nullptr, nullptr, GetModuleHandleW (nullptr), nullptr);
    pumpMessages();
}

TestWindow::~TestWindow()
{
    if (IsWindow (hwnd))
        DestroyWindow (hwnd);

    pumpMessages();
}

HWND TestWindow::addChild (const wchar_t* className, DWORD style, int x, int y, int width, int height, int id,
                           const wchar_t* text)
{
    return CreateWindowExW (0, className, text, WS_CHILD | style, x, y, width, height, hwnd,
                            (HMENU) (INT_PTR) id, GetModuleHandleW (nullptr), nullptr);
}

//==============================================================================
namespace
{
    ModalScript* activeScript = nullptr;
    constexpr const wchar_t* answeredProperty = L"Vocanta.TestAnswered";
    constexpr UINT scriptTickMilliseconds = 20;
}

ModalScript::ModalScript (HWND ownerToWatch) : owner (ownerToWatch)
{
    jassert (activeScript == nullptr);
    activeScript = this;
    timerId = SetTimer (nullptr, 0, scriptTickMilliseconds, onTimer);
}

ModalScript::~ModalScript()
{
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
    return then ([caption, text, button] (HWND box)
    {
        EXPECT_EQ (getText (box), caption);
        EXPECT_EQ (getMessageBoxText (box), text);
        pressButton (box, button);
    });
}

void ModalScript::answerAgain (HWND window)
{
    RemovePropW (window, answeredProperty);
}

void CALLBACK ModalScript::onTimer (HWND, UINT, UINT_PTR id, DWORD)
{
    if (activeScript != nullptr && activeScript->timerId == id)
        activeScript->tick();
}

void ModalScript::tick()
{
    if (inStep)
        return;

    auto window = findModalWindow (owner);

    // A window answered already may still be on its way out.
    if (window == nullptr || GetPropW (window, answeredProperty) != nullptr)
        return;

    SetPropW (window, answeredProperty, reinterpret_cast<HANDLE> (1));

    if (stepsRun < (int) steps.size())
    {
        inStep = true;
        steps[(size_t) stepsRun++] (window);
        inStep = false;
        return;
    }

    ADD_FAILURE() << "Unexpected modal window \"" << getText (window) << "\": "
                  << getMessageBoxText (window);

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

//==============================================================================
juce::Image captureWindow (HWND hwnd)
{
    RedrawWindow (hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW | RDW_ALLCHILDREN);
    pumpMessages (30);
    GdiFlush();

    RECT rc {};
    GetWindowRect (hwnd, &rc);
    const int width = rc.right - rc.left;
    const int height = rc.bottom - rc.top;

    if (width <= 0 || height <= 0)
        return {};

    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof (info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;

    HDC windowDc = GetWindowDC (hwnd);
    HDC memoryDc = CreateCompatibleDC (windowDc);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection (windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    juce::Image image;

    if (bitmap != nullptr)
    {
        auto old = SelectObject (memoryDc, bitmap);
        BitBlt (memoryDc, 0, 0, width, height, windowDc, 0, 0, SRCCOPY);
        GdiFlush();

        image = juce::Image (juce::Image::RGB, width, height, false);
        juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
        auto* source = static_cast<const uint8_t*> (bits);

        for (int y = 0; y < height; ++y)
        {
            for (int x = 0; x < width; ++x)
            {
                auto* p = source + ((size_t) y * (size_t) width + (size_t) x) * 4;   // B, G, R, unused
                data.setPixelColour (x, y, juce::Colour (p[2], p[1], p[0]));
            }
        }

        SelectObject (memoryDc, old);
        DeleteObject (bitmap);
    }

    DeleteDC (memoryDc);
    ReleaseDC (hwnd, windowDc);
    return image;
}

bool saveWindowPng (HWND hwnd, const juce::File& file)
{
    auto image = captureWindow (hwnd);

    if (! image.isValid())
        return false;

    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}

COLORREF getPixelColour (const juce::Image& image, int x, int y)
{
    const auto c = image.getPixelAt (x, y);
    return RGB (c.getRed(), c.getGreen(), c.getBlue());
}
} // namespace vocanta::test
