/*
 * Windows side of HotkeyWindow: a message-only window whose procedure finds its owning object
 * through GWLP_USERDATA and passes each WM_HOTKEY id to handleHotkeyId. Every id is registered
 * against this window with the same Ctrl+Alt, no-repeat modifiers.
 */
#include "HotkeyWindow.h"

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
 #define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace
{
const wchar_t* const hotkeyWindowClass = L"VocantaHotkeyWindow";

// Ctrl+Alt, and holding the keys down does not repeat the press.
constexpr UINT hotkeyModifiers = MOD_ALT | MOD_CONTROL | MOD_NOREPEAT;

LRESULT CALLBACK windowProc (HWND h, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_HOTKEY)
        return DefWindowProcW (h, message, wParam, lParam);

    // The pointer is zero before createWindow stores it and after destroyWindow clears it, so a
    // message arriving then reaches no object; the hotkey id travels in wParam.
    if (auto* owner = reinterpret_cast<HotkeyWindow*> (GetWindowLongPtrW (h, GWLP_USERDATA)))
        owner->handleHotkeyId ((int) (DWORD) (wParam & 0xffffffffu));

    return 0;
}
} // namespace

void HotkeyWindow::createWindow()
{
    const auto instance = GetModuleHandleW (nullptr);

    WNDCLASSEXW wc {};
    wc.cbSize = sizeof (wc);
    wc.lpfnWndProc = windowProc;
    wc.hInstance = instance;
    wc.lpszClassName = hotkeyWindowClass;
    RegisterClassExW (&wc); // fails harmlessly when a second object registers it again

    // HWND_MESSAGE makes a message-only window: nothing is shown, yet WM_HOTKEY still arrives.
    auto h = CreateWindowExW (0, hotkeyWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);

    if (h != nullptr)
        SetWindowLongPtrW (h, GWLP_USERDATA, reinterpret_cast<LONG_PTR> (this));

    // A failed creation leaves hwnd null, which registerAll and unregisterAll treat as having no
    // window.
    hwnd = h;
}

void HotkeyWindow::destroyWindow()
{
    if (hwnd != nullptr)
    {
        auto h = static_cast<HWND> (hwnd);
        // Cleared before destruction so that the procedure cannot call into this object while the
        // window is torn down.
        SetWindowLongPtrW (h, GWLP_USERDATA, 0);
        DestroyWindow (h);
        hwnd = nullptr;
    }
}

bool HotkeyWindow::registerId (int id)
{
    return RegisterHotKey (static_cast<HWND> (hwnd), id, hotkeyModifiers, (UINT) getVirtualKey (id)) != FALSE;
}

void HotkeyWindow::unregisterId (int id)
{
    UnregisterHotKey (static_cast<HWND> (hwnd), id);
}
