#pragma once

#include "PluginEditorWindow.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// A document window around a plugin's own editor. It owns the editor and is the plugin's only editor
// while it is open. Its close button only calls onClose: the owner deletes the window later, never
// inside the window's own event handling. Message thread only.
class PluginWindow final : public juce::DocumentWindow,
                           public PluginEditorWindow
{
public:
    // The editor must already be the plugin's active editor. The window is visible when this returns.
    PluginWindow (std::unique_ptr<juce::AudioProcessorEditor> editor,
                  const juce::String& title,
                  std::function<void()> onCloseRequested);
    ~PluginWindow() override;

    void closeButtonPressed() override;
    void bringToFront() override;

    std::function<void()> onClose;

    // Each new window is placed one step further right and down from the centre, wrapping after
    // cascadeSteps windows; shared by all windows of the run and never reset.
    static constexpr int cascadeStep = 24;
    static constexpr int cascadeSteps = 8;
    static int cascadeIndex;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginWindow)
};
