#pragma once

// A window that shows one plugin's controls. The controller owns it; the window never deletes itself,
// it asks its owner through the close function it was given.
struct PluginEditorWindow
{
    virtual ~PluginEditorWindow() = default;

    // Restores the window when minimised and makes it the active window.
    virtual void bringToFront() = 0;
};
