/*
 * Builds without the Win32 windows get no parameter window: null every time.
 */
#include "ParamWindowFactory.h"

std::unique_ptr<PluginEditorWindow> createParamWindow (juce::AudioProcessor&, PluginListenerRelays&, const juce::String&,
                                                       std::function<void()>)
{
    return {};
}
