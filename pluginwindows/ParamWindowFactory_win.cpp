/*
 * Win32 builds make the window directly. onClose is moved into it, and the caller owns it through
 * the returned pointer.
 */
#include "ParamWindowFactory.h"

#include "ParamWindow.h"

std::unique_ptr<PluginEditorWindow> createParamWindow (juce::AudioProcessor& processor, PluginListenerRelays& listenerRelays,
                                                       const juce::String& title, std::function<void()> onClose)
{
    return std::make_unique<ParamWindow> (processor, listenerRelays, title, std::move (onClose));
}
