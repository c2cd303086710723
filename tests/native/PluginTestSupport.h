#pragma once

#include "Fixtures.h"
#include "TestDevice.h"

#include "engine/AudioEngine.h"

#include <gtest/gtest.h>

// Helpers for the plugin loading and chain XML tests.
namespace vocanta::test
{
inline juce::String formatName (FixtureFormat f) { return f == FixtureFormat::vst2 ? "VST" : "VST3"; }

// The description a scan of the file gives, as the known-plugin list would hold it.
inline juce::PluginDescription describeFile (juce::AudioPluginFormatManager& formats, const juce::String& format,
                                             const juce::String& path)
{
    for (auto* f : formats.getFormats())
    {
        if (f->getName() != format)
            continue;

        juce::OwnedArray<juce::PluginDescription> found;
        f->findAllTypesForFile (found, path);

        if (! found.isEmpty())
            return *found.getFirst();
    }

    return {};
}

inline juce::PluginDescription fixtureDescription (juce::AudioPluginFormatManager& formats, FixtureFormat f,
                                                   const juce::String& name = "Vocanta Test Gain")
{
    return describeFile (formats, formatName (f), fixturePlugin (name, f).getFullPathName());
}

inline juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& p, const juce::String& name)
{
    for (auto* param : p.getParameters())
        if (param->getName (100) == name)
            return param;

    return nullptr;
}

// The fixture's "Gain" runs from 0 to 2.
inline void setGain (juce::AudioProcessor& p, float gain)
{
    auto* param = findParameter (p, "Gain");
    ASSERT_NE (param, nullptr);
    param->setValueNotifyingHost (gain / 2.0f);
}

inline float getGain (juce::AudioProcessor& p)
{
    auto* param = findParameter (p, "Gain");
    return param != nullptr ? param->getValue() * 2.0f : -1.0f;
}

inline juce::MemoryBlock stateOf (juce::AudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

inline juce::String toText (const juce::XmlElement& e)
{
    return e.toString (juce::XmlElement::TextFormat().withoutHeader());
}

// Runs one stereo block through the engine's audio callback; returns the output.
inline juce::AudioBuffer<float> runEngineBlock (TestDevice& device, const juce::AudioBuffer<float>& input)
{
    juce::AudioBuffer<float> output (2, input.getNumSamples());
    output.clear();
    device.runBlock (input.getArrayOfReadPointers(), 2, output.getArrayOfWritePointers(), 2, input.getNumSamples());
    return output;
}

// A started device that the test drives itself, with the engine as its callback.
inline TestDeviceSettings deviceSettings (double sampleRate, int blockSize)
{
    TestDeviceSettings s;
    s.sampleRate = sampleRate;
    s.blockSize = blockSize;
    return s;
}

inline juce::AudioBuffer<float> testSignal (int numSamples)
{
    juce::AudioBuffer<float> b (2, numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        b.setSample (0, i, 0.4f * std::sin ((float) i * 0.05f));
        b.setSample (1, i, 0.3f * std::cos ((float) i * 0.031f));
    }
    return b;
}
} // namespace vocanta::test
