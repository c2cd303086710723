#include "PluginWindow.h"

int PluginWindow::cascadeIndex = 0;

PluginWindow::PluginWindow (std::unique_ptr<juce::AudioProcessorEditor> editor,
                            const juce::String& title,
                            std::function<void()> onCloseRequested)
    : juce::DocumentWindow (title, juce::Colour (0xfff0f0f0),
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton,
                            true),
      onClose (std::move (onCloseRequested))
{
    jassert (editor != nullptr);

    setUsingNativeTitleBar (true);

    const auto resizable = editor->isResizable();
    // The window follows the editor's size from now on.
    setContentOwned (editor.release(), true);
    setResizable (resizable, false);

    cascadeIndex = (cascadeIndex + 1) % cascadeSteps;
    centreWithSize (getWidth(), getHeight());
    setBounds (getBounds().translated (cascadeStep * cascadeIndex, cascadeStep * cascadeIndex));
    setVisible (true);
}

PluginWindow::~PluginWindow()
{
    // The editor goes while the window still exists, so the plugin learns that its editor is gone and
    // can make a new one for the next window.
    clearContentComponent();
}

void PluginWindow::closeButtonPressed()
{
    if (onClose)
        onClose();
}

void PluginWindow::bringToFront()
{
    setMinimised (false);
    toFront (true);
}
