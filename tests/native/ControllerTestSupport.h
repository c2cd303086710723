#pragma once

#include "Fixtures.h"
#include "TestDevice.h"
#include "TestProfile.h"

#include "controller/AppController.h"
#include "controller/ChainFiles.h"
#include "pluginwindows/PluginWindow.h"

#include <gtest/gtest.h>

// Controllers under test on profiles of their own (TestProfile.h), with test devices and plugin windows.
namespace vocanta::test
{
inline void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// Pumps in steps of 20 ms until done() holds; false when it did not within the time.
inline bool pumpUntil (const std::function<bool()>& done, int milliseconds)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (! done())
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;

        pumpMessages (20);
    }

    return true;
}

inline void writeEmptyChain (const juce::File& chainsFolder, const juce::String& name)
{
    ASSERT_TRUE (writeChain (chainsFolder, name, *Chain().toXml()));
}

// The controller's device types replaced by one that lists test devices, which the test can make fail;
// the engine holds its notifications as it holds the system's. (Natively there are no audio devices at all.)
inline TestDeviceType& useTestDevices (AppController& c, const juce::StringArray& inputs = { "Test Mic" },
                                       const juce::StringArray& outputs = { "Test Out", "Test Phones" })
{
    auto type = std::make_unique<TestDeviceType> ("Vocanta Test Devices");
    auto& raw = *type;
    raw.inputNames = inputs;
    raw.outputNames = outputs;
    auto& manager = c.audioEngine.deviceManager;
    manager.addHeldDeviceType (std::move (type));
    manager.setCurrentAudioDeviceType ("Vocanta Test Devices", true);
    removeDeviceTypesExcept (manager, { "Vocanta Test Devices" });
    return raw;
}

// The plugin windows on the screen, whoever opened them.
inline int countPluginWindows()
{
    int count = 0;
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        count += dynamic_cast<PluginWindow*> (desktop.getComponent (i)) != nullptr ? 1 : 0;

    return count;
}

// The window that shows the plugin's editor, or nullptr.
inline PluginWindow* pluginWindowOf (juce::AudioProcessor* plugin)
{
    auto* editor = plugin != nullptr ? plugin->getActiveEditor() : nullptr;
    return editor != nullptr ? dynamic_cast<PluginWindow*> (editor->getTopLevelComponent()) : nullptr;
}
} // namespace vocanta::test
