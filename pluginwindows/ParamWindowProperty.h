#pragma once

// The window property that marks a parameter window for its whole life; the program's message loop
// looks for it to give the window dialog keys and Ctrl+S.
inline constexpr const wchar_t* paramWindowProperty = L"Vocanta.ParamWindow";
