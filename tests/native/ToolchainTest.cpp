// The chain of tools holds: the fixture plugins built here load through JUCE's own formats in this
// tree's host, prepare, and process a buffer with their default gain of 0.5.

#include "Fixtures.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
using vocanta::test::FixtureFormat;

// One test parameter: the label becomes the suffix of the test's name through the generator passed
// to INSTANTIATE_TEST_SUITE_P, and the format picks both the fixture binary and the JUCE format
// that loads it.
struct FormatCase
{
    const char* label;
    FixtureFormat format;
};

class ToolchainTest : public testing::TestWithParam<FormatCase>
{
};

// Only vst2 is tested for; every other FixtureFormat value is handed to JUCE's VST3 format.
std::unique_ptr<juce::AudioPluginFormat> makeFormat (FixtureFormat f)
{
    if (f == FixtureFormat::vst2)
        return std::make_unique<juce::VSTPluginFormat>();
    return std::make_unique<juce::VST3PluginFormat>();
}

TEST_P (ToolchainTest, FixtureLoadsPreparesAndAppliesItsGain)
{
    // The fixture file is looked up by plugin name and format, so the same test body covers the
    // VST2 and the VST3 build of the gain plugin.
    auto format = makeFormat (GetParam().format);
    const auto file = vocanta::test::fixturePlugin ("Vocanta Test Gain", GetParam().format);
    ASSERT_TRUE (file.exists()) << file.getFullPathName();

    juce::OwnedArray<juce::PluginDescription> types;
    format->findAllTypesForFile (types, file.getFullPathName());
    ASSERT_EQ (types.size(), 1);
    EXPECT_EQ (types[0]->name, "Vocanta Test Gain");
    EXPECT_FALSE (types[0]->isInstrument);

    juce::String error;
    auto instance = format->createInstanceFromDescription (*types[0], 48000.0, 512, error);
    ASSERT_NE (instance, nullptr) << error;

    // The buses and the 2-in, 2-out layout are set before prepareToPlay, so the plugin is prepared
    // for the stereo buffer that processBlock receives.
    instance->enableAllBuses();
    instance->setPlayConfigDetails (2, 2, 48000.0, 512);
    instance->prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    // Adding ch to the phase makes the two channels differ, so a plugin that swapped or mixed them
    // would fail the check below.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            buffer.setSample (ch, i, std::sin ((float) i * 0.05f + (float) ch));

    // processBlock works in place, so the untouched input is copied before the call and compared
    // against afterwards.
    juce::AudioBuffer<float> input (buffer);
    juce::MidiBuffer midi;
    instance->processBlock (buffer, midi);

    // Every 37th sample is checked (0, 37, … 481), which is 14 per channel, each within 1e-6 of
    // half the input.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; i += 37)
            EXPECT_NEAR (buffer.getSample (ch, i), 0.5f * input.getSample (ch, i), 1e-6f) << ch << "/" << i;

    instance->releaseResources();
}

// The synth fixture is only described, never instantiated; the test checks nothing but its
// instrument flag.
TEST_P (ToolchainTest, InstrumentFixtureIsAnInstrument)
{
    auto format = makeFormat (GetParam().format);
    juce::OwnedArray<juce::PluginDescription> types;
    format->findAllTypesForFile (types, vocanta::test::fixturePlugin ("Vocanta Test Synth", GetParam().format)
                                            .getFullPathName());
    ASSERT_EQ (types.size(), 1);
    EXPECT_TRUE (types[0]->isInstrument);
}

INSTANTIATE_TEST_SUITE_P (Formats, ToolchainTest,
                          testing::Values (FormatCase { "VST2", FixtureFormat::vst2 },
                                           FormatCase { "VST3", FixtureFormat::vst3 }),
                          [] (const auto& info) { return std::string (info.param.label); });
} // namespace
