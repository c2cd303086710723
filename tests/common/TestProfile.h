#pragma once

#include "Fixtures.h"

#include "controller/AppController.h"

#include <gtest/gtest.h>

#include <memory>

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
} // namespace vocanta::test
