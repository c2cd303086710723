#include "PluginTestSupport.h"

#include "engine/ChainXml.h"

#include <cmath>
#include <cstdlib>

// Plugins nobody here wrote: Debian's Linux VST2 packages, loaded, run and saved like a user's plugins.
#if JUCE_LINUX

using namespace vocanta::test;

namespace
{
// scripts/test.sh installs these packages and sets this, so there a missing plugin fails the test instead
// of skipping it.
bool pluginsAreRequired()
{
    const auto* value = std::getenv ("VOCANTA_REQUIRE_SYSTEM_PLUGINS");
    return value != nullptr && juce::String (value) == "1";
}

// What the plugin at its default settings must do to a signal.
enum class Behaviour
{
    passesAtUnity,     // an equaliser with every band at 0 dB: a tone comes out within 0.1 dB
    leavesATail,       // a reverb: sound goes on after the input has stopped
    compressesLoud     // a compressor: a loud tone comes out quieter, a quiet one as it went in
};

struct SystemPluginCase
{
    const char* path;
    Behaviour behaviour;
};

double rms (const std::vector<float>& v, size_t from, size_t to)
{
    double sum = 0.0;

    for (auto i = from; i < to; ++i)
        sum += (double) v[i] * v[i];

    return std::sqrt (sum / (double) (to - from));
}

double decibels (double ratio) { return 20.0 * std::log10 (ratio); }

// Plays a mono signal on both inputs through the engine, one device block at a time; returns both outputs.
std::vector<float> play (TestDevice& device, const std::vector<float>& signal, std::vector<float>* rightOut = nullptr)
{
    const auto block = device.settings.blockSize;
    std::vector<float> left;
    juce::AudioBuffer<float> input (2, block);

    for (size_t start = 0; start + (size_t) block <= signal.size(); start += (size_t) block)
    {
        for (int ch = 0; ch < 2; ++ch)
            input.copyFrom (ch, 0, signal.data() + start, block);

        const auto out = runEngineBlock (device, input);

        for (int i = 0; i < block; ++i)
        {
            EXPECT_TRUE (std::isfinite (out.getSample (0, i)) && std::isfinite (out.getSample (1, i)))
                << "sample " << start + (size_t) i;
            left.push_back (out.getSample (0, i));

            if (rightOut != nullptr)
                rightOut->push_back (out.getSample (1, i));
        }
    }

    return left;
}

std::vector<float> tone (float amplitude, double hz, int samples, int silentTail = 0)
{
    std::vector<float> v ((size_t) (samples + silentTail), 0.0f);

    for (int i = 0; i < samples; ++i)
        v[(size_t) i] = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / 48000.0);

    return v;
}

void checkBehaviour (TestDevice& device, Behaviour behaviour)
{
    switch (behaviour)
    {
        case Behaviour::passesAtUnity:
        {
            for (const auto hz : { 100.0, 1000.0, 6000.0 })
            {
                const auto in = tone (0.25f, hz, 48000);
                std::vector<float> right;
                const auto out = play (device, in, &right);
                // The second half, after the filters have settled.
                EXPECT_NEAR (decibels (rms (out, 24000, 48000) / rms (in, 24000, 48000)), 0.0, 0.1) << hz << " Hz";
                EXPECT_NEAR (decibels (rms (right, 24000, 48000) / rms (in, 24000, 48000)), 0.0, 0.1) << hz << " Hz";
            }
            break;
        }

        case Behaviour::leavesATail:
        {
            // Half a second of tone, then silence.
            const auto in = tone (0.25f, 440.0, 24000, 48000);
            const auto out = play (device, in);
            const auto during = rms (out, 12000, 24000);
            const auto tail = rms (out, 24000 + 2400, 24000 + 12000);   // 50 to 250 ms after the input stops
            const auto end = rms (out, 72000 - 4800, 72000);           // a second later
            EXPECT_GT (during, 0.01);
            EXPECT_GT (decibels (tail / during), -40.0) << "the reverb's tail outlasts the input";
            EXPECT_LT (tail, during);
            EXPECT_LT (end, tail) << "and dies away";
            break;
        }

        case Behaviour::compressesLoud:
        {
            // Threshold -12 dB, ratio 4: a tone 6 dB above the threshold (by its RMS) loses dBs, one at
            // -40 dBFS passes unchanged.
            const auto loud = tone (0.7f, 440.0, 48000);
            const auto quiet = tone (0.01f, 440.0, 48000);
            const auto loudOut = play (device, loud);
            const auto quietOut = play (device, quiet);
            EXPECT_LT (decibels (rms (loudOut, 24000, 48000) / rms (loud, 24000, 48000)), -2.0);
            EXPECT_NEAR (decibels (rms (quietOut, 24000, 48000) / rms (quiet, 24000, 48000)), 0.0, 0.5);
            break;
        }
    }
}
} // namespace

class SystemPlugin : public testing::TestWithParam<SystemPluginCase>
{
};

TEST_P (SystemPlugin, LoadsProcessesAsItShouldAndRoundTripsItsState)
{
    const auto& c = GetParam();
    const juce::File file (c.path);

    if (! file.existsAsFile())
    {
        if (pluginsAreRequired())
            FAIL() << file.getFullPathName() << " is not installed, but VOCANTA_REQUIRE_SYSTEM_PLUGINS=1 says it must be";

        GTEST_SKIP() << file.getFullPathName() << " is not installed";
    }

   #if defined (__SANITIZE_ADDRESS__)
    // LSP's plugins leave allocations of their own behind when their module is unloaded, whatever the host.
    if (file.getFullPathName().contains ("/lsp-plugins/"))
        GTEST_SKIP() << "LSP plugins leak inside their own module";
   #endif

    AudioEngine engine;
    TestDevice device (deviceSettings (48000.0, 256));
    engine.inputMode = 2;
    device.start (&engine);

    const auto description = describeFile (engine.formatManager, "VST", file.getFullPathName());
    ASSERT_TRUE (description.name.isNotEmpty()) << "no plugin found in " << file.getFullPathName();

    // The second instance is switched off, so the signal meets one plugin at its default settings.
    ASSERT_EQ (engine.insertPlugin (description, -1, nullptr, false), "");
    ASSERT_EQ (engine.insertPlugin (description, -1, nullptr, true), "");
    auto& plugin = *engine.activeChain->slots[0]->plugin;
    EXPECT_EQ (plugin.getMainBusNumOutputChannels(), 2);

    checkBehaviour (device, c.behaviour);

    // Move a parameter away from its default so the state says something.
    auto params = plugin.getParameters();
    ASSERT_FALSE (params.isEmpty());
    for (auto* p : params)
    {
        if (p->isAutomatable() && ! p->isMetaParameter())
        {
            p->setValueNotifyingHost (p->getValue() > 0.5f ? 0.25f : 0.75f);
            break;
        }
    }

    play (device, tone (0.25f, 440.0, 4800));

    const auto first = engine.activeChain->toXml();
    juce::StringArray failures;
    auto copy = chainFromXml (*first, engine.formatManager, engine.knownPluginList, engine.sampleRate,
                              engine.blockSize, failures);
    EXPECT_TRUE (failures.isEmpty()) << failures.joinIntoString (", ");
    ASSERT_EQ (copy->slots.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
    {
        ASSERT_NE (copy->slots[i]->plugin, nullptr);
        EXPECT_EQ (stateOf (*copy->slots[i]->plugin), stateOf (*engine.activeChain->slots[i]->plugin)) << i;
    }
    EXPECT_EQ (toText (*copy->toXml()), toText (*first));
}

INSTANTIATE_TEST_SUITE_P (Debian, SystemPlugin,
                          testing::Values (SystemPluginCase { "/usr/lib/vst/lsp-plugins/compressor-stereo.so", Behaviour::compressesLoud },
                                           SystemPluginCase { "/usr/lib/lxvst/DragonflyRoomReverb-vst.so", Behaviour::leavesATail },
                                           SystemPluginCase { "/usr/lib/vst/3BandEQ-vst.so", Behaviour::passesAtUnity }),
                          [] (const auto& info)
                          {
                              return juce::File (info.param.path).getFileNameWithoutExtension()
                                  .retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")
                                  .toStdString();
                          });

#endif
