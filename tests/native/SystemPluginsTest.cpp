#include "PluginTestSupport.h"

#include "engine/ChainXml.h"

#include <cmath>

// Plugins nobody here wrote: Debian's Linux VST2 packages, loaded, run and saved like a user's plugins.
#if JUCE_LINUX

using namespace vocanta::test;

class SystemPlugin : public testing::TestWithParam<const char*>
{
};

TEST_P (SystemPlugin, LoadsProcessesAndRoundTripsItsState)
{
    const juce::File file (GetParam());
    if (! file.existsAsFile())
        GTEST_SKIP() << file.getFullPathName() << " is not installed";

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

    ASSERT_EQ (engine.insertPlugin (description, -1, nullptr, false), "");
    ASSERT_EQ (engine.insertPlugin (description, -1, nullptr, true), "");
    auto& plugin = *engine.activeChain->slots[0]->plugin;
    EXPECT_EQ (plugin.getMainBusNumOutputChannels(), 2);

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

    const auto input = testSignal (256);
    double energy = 0.0;
    for (int block = 0; block < 40; ++block)
    {
        const auto out = runEngineBlock (device, input);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
            {
                const auto s = out.getSample (ch, i);
                ASSERT_TRUE (std::isfinite (s)) << block << " " << ch << " " << i;
                energy += (double) s * s;
            }
    }
    EXPECT_GT (energy, 0.0);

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
                          testing::Values ("/usr/lib/vst/lsp-plugins/compressor-stereo.so",
                                           "/usr/lib/lxvst/DragonflyRoomReverb-vst.so",
                                           "/usr/lib/vst/3BandEQ-vst.so"),
                          [] (const auto& info)
                          {
                              return juce::File (info.param).getFileNameWithoutExtension()
                                  .retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")
                                  .toStdString();
                          });

#endif
