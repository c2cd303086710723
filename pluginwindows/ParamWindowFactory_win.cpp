#include "ParamWindowFactory.h"

#include "ParamWindow.h"

std::unique_ptr<PluginEditorWindow> createParamWindow (juce::AudioProcessor& processor, const juce::String& title,
                                                       std::function<void()> onClose)
{
    return std::make_unique<ParamWindow> (processor, title, std::move (onClose));
}
