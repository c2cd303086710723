#pragma once

#include "Fixtures.h"
#include "TestDevice.h"

#include "controller/AppController.h"
#include "controller/ChainFiles.h"
#include "pluginwindows/PluginWindow.h"

#include <gtest/gtest.h>

// A profile of its own for each controller under test: the per-user application data folder and the
// machine-wide settings file both live in a temporary folder.
namespace vocanta::test
{
struct Profile
{
    TempFolder temp;

    juce::File appData() const        { return temp.dir.getChildFile ("AppData"); }
    juce::File vocantaFolder() const  { return appData().getChildFile ("Vocanta"); }
    juce::File userFile() const       { return vocantaFolder().getChildFile ("Vocanta.settings"); }
    juce::File chainsFolder() const   { return vocantaFolder().getChildFile ("Chains"); }
    juce::File commonFile() const     { return temp.dir.getChildFile ("ProgramData/Vocanta/Vocanta.settings"); }

    AppFolders folders() const { return AppFolders::inFolder (appData(), commonFile()); }

    std::unique_ptr<AppController> start() const { return std::make_unique<AppController> (folders()); }

    // A settings file in the framework's XML form with the given keys.
    static void writeSettings (const juce::File& file, const juce::StringPairArray& values)
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "Vocanta";
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        juce::PropertiesFile props (file, options);

        for (auto& key : values.getAllKeys())
            props.setValue (key, values[key]);

        ASSERT_TRUE (props.save());
    }

    // The settings as they are on disk now.
    static std::unique_ptr<juce::PropertiesFile> readSettings (const juce::File& file)
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "Vocanta";
        options.doNotSave = true;
        return std::make_unique<juce::PropertiesFile> (file, options);
    }
};

inline void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

inline void writeEmptyChain (const juce::File& chainsFolder, const juce::String& name)
{
    ASSERT_TRUE (writeChain (chainsFolder, name, *Chain().toXml()));
}

// The controller's device type replaced by one that lists test devices, which the test can make fail.
// (Natively there are no audio devices at all.)
inline TestDeviceType& useTestDevices (AppController& c, const juce::StringArray& inputs = { "Test Mic" },
                                       const juce::StringArray& outputs = { "Test Out", "Test Phones" })
{
    auto type = std::make_unique<TestDeviceType> ("Vocanta Test Devices");
    auto& raw = *type;
    raw.inputNames = inputs;
    raw.outputNames = outputs;
    c.audioEngine.deviceManager.addAudioDeviceType (std::move (type));
    c.audioEngine.deviceManager.setCurrentAudioDeviceType ("Vocanta Test Devices", true);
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
