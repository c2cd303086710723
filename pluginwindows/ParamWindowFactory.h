#pragma once

#include "PluginEditorWindow.h"

#include "engine/PluginListenerRelay.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

// The generic parameter window for a plugin without an editor of its own, visible and following the
// plugin when this returns, through one of the relays kept with the plugin. Null where the program's
// Win32 windows do not exist (the native builds, which run tests only).
std::unique_ptr<PluginEditorWindow> createParamWindow (juce::AudioProcessor& processor, PluginListenerRelays& listenerRelays,
                                                       const juce::String& title, std::function<void()> onClose);
