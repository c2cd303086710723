// The engine driven without a running device: the test starts it with a test device of chosen rate,
// block size and channel counts, feeds the audio callback hand-made buffers and calls the timer itself.

#include "engine/AudioEngine.h"
#include "InProcessPluginFormat.h"
#include "TestDevice.h"
#include "TestPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using vocanta::test::TestDevice;
using vocanta::test::TestDeviceSettings;
using vocanta::test::TestPlugin;
using vocanta::test::TestPluginProbe;

// Input and output channels for one callback.
struct Io
{
    // Every input starts silent and every output starts at outFill, so a test can tell an output
    // the engine wrote from one it left alone. The output table uses 7 for that.
    Io (int numIns, int numOuts, int n, float outFill = 0.0f)
        : in ((size_t) numIns, std::vector<float> ((size_t) n, 0.0f)),
          out ((size_t) numOuts, std::vector<float> ((size_t) n, outFill))
    {
        // The pointer arrays are taken once both vectors are fully built. The inner vectors are
        // only filled or written in place afterwards, so the pointers stay valid for the life of
        // the Io.
        for (auto& c : in)  inPtrs.push_back (c.data());
        for (auto& c : out) outPtrs.push_back (c.data());
    }

    void fillIn (size_t ch, float v) { std::fill (in[ch].begin(), in[ch].end(), v); }
    // The block length comes from the first output, or from the first input when there are no
    // outputs, so an Io needs at least one channel of either kind.
    int numSamples() const { return out.empty() ? (int) in[0].size() : (int) out[0].size(); }

    std::vector<std::vector<float>> in, out;
    std::vector<const float*> inPtrs;
    std::vector<float*> outPtrs;
};

// Makes one device callback with this Io's pointer arrays, so a pointer a test set to null reaches
// the engine as a missing channel.
void run (AudioEngine& engine, Io& io)
{
    engine.audioDeviceIOCallbackWithContext (io.inPtrs.data(), (int) io.inPtrs.size(), io.outPtrs.data(),
                                             (int) io.outPtrs.size(), io.numSamples(), {});
}

// A prepared chain of one plugin with the given gain.
std::unique_ptr<Chain> gainChain (float gain, std::shared_ptr<TestPluginProbe>* probe = nullptr,
                                  double rate = 48000.0, int block = 512,
                                  std::function<void()> onPrepare = {})
{
    // The plugin multiplies each channel that has an input by gain, so with a constant input of 1
    // the chain's output equals the gain.
    TestPlugin::Options o;
    o.gain = gain;
    o.onPrepare = std::move (onPrepare);
    auto plugin = TestPlugin::make (std::move (o));

    // The probe is shared, so the caller can still read it after the engine has deleted the
    // plugin.
    if (probe != nullptr)
        *probe = plugin->probe;

    auto chain = std::make_unique<Chain>();
    chain->slots.push_back (std::make_unique<Slot>());
    chain->slots.back()->plugin = std::move (plugin);
    // The chain is prepared here, before the engine sees it, so the probe already holds rate and
    // block when the test hands the chain over.
    chain->prepare (rate, block);
    return chain;
}

class Engine : public testing::Test
{
protected:
    // Gives the engine a fresh test device without opening or starting it. The device never counts
    // as playing, and tests drive the audio callback through run and the timer by hand.
    void start (TestDeviceSettings s = {})
    {
        device = std::make_unique<TestDevice> (s);
        engine.audioDeviceAboutToStart (device.get());
    }

    // Runs n samples of a constant stereo input (inputs 1 and 2 both at level) and returns the left output.
    std::vector<float> runConstant (int n, float level = 1.0f)
    {
        std::vector<float> result;

        // Splits n into blocks of the device's block size, with the last one shorter. For example,
        // 3584 at 512 gives seven full blocks, and 1000 gives 512 then 488.
        for (int done = 0; done < n; done += device->settings.blockSize)
        {
            Io io (2, 2, std::min (device->settings.blockSize, n - done));
            io.fillIn (0, level);
            io.fillIn (1, level);
            run (engine, io);
            result.insert (result.end(), io.out[0].begin(), io.out[0].end());
            // Both inputs carry the same level, so left and right must match in every block.
            EXPECT_EQ (io.out[0], io.out[1]);
        }

        return result;
    }

    AudioEngine engine;
    std::unique_ptr<TestDevice> device;
};

// Before any device start, the engine already holds an empty chain prepared for 48 kHz and 512
// samples, two formats, and a running 50 ms timer.
TEST_F (Engine, StartsWithAnEmptyPreparedChain)
{
    ASSERT_NE (engine.activeChain, nullptr);
    EXPECT_EQ (engine.fadingChain, nullptr);
    EXPECT_EQ (engine.activeChain->sampleRate, 48000.0);
    EXPECT_EQ (engine.activeChain->blockSize, 512);
    EXPECT_TRUE (engine.activeChain->slots.empty());
    EXPECT_EQ (engine.formatManager.getNumFormats(), 2);
    EXPECT_TRUE (engine.isTimerRunning());
    EXPECT_EQ (engine.getTimerInterval(), 50);
}

TEST_F (Engine, ACallbackBeforeAnyDeviceStartGivesSilence)
{
    // Outputs are prefilled with 7 and the first input with 1, so an all-zero result shows the
    // engine wrote silence rather than leaving the buffer alone or passing the input through.
    Io io (2, 2, 256, 7.0f);
    io.fillIn (0, 1.0f);
    run (engine, io);
    EXPECT_EQ (io.out[0], std::vector<float> (256, 0.0f));
}

TEST_F (Engine, DeviceStartTakesTheDevicesRateAndBlockSize)
{
    std::shared_ptr<TestPluginProbe> probe;
    engine.setChain (gainChain (1.0f, &probe));
    // The device has one input and one output, yet the work buffer gets two channels. The chain
    // left fading by setChain is prepared for 441 samples as well.
    start ({ 44100.0, 441, 1, 1 });

    EXPECT_EQ (engine.sampleRate, 44100.0);
    EXPECT_EQ (engine.blockSize, 441);
    EXPECT_EQ (engine.workBuffer.getNumChannels(), 2);
    EXPECT_EQ (engine.workBuffer.getNumSamples(), 441);
    EXPECT_EQ (engine.dryBuffer.getNumSamples(), 441);
    EXPECT_EQ (engine.fadeBuffer.getNumSamples(), 441);
    EXPECT_EQ (engine.gate.sampleRate, 44100.0);
    EXPECT_EQ (engine.activeChain->blockSize, 441);
    EXPECT_EQ (engine.fadingChain->blockSize, 441);
    EXPECT_EQ (probe->preparedBlock.load(), 441);
    EXPECT_EQ (probe->preparedRate.load(), 44100.0);
}

//==============================================================================
struct InputCase
{
    const char* label;
    int mode;
    int numInputs;
    // When set, the second input's pointer is replaced by null after both channels were filled.
    bool secondIsNull;
    float left, right;   // expected output with input 1 at 0.25 and input 2 at -0.5
    // This is the expected inputPeak, a magnitude, so an input of -0.5 reads 0.5.
    float peak;
};

class EngineInputs : public testing::TestWithParam<InputCase> {};

TEST_P (EngineInputs, MapsTheInputChannels)
{
    const auto& c = GetParam();
    AudioEngine engine;
    std::shared_ptr<TestPluginProbe> probe;
    engine.setChain (gainChain (1.0f, &probe));
    TestDevice device ({ 48000.0, 64, c.numInputs, 2 });
    engine.audioDeviceAboutToStart (&device);
    engine.timerCallback();   // no device playing: the fading empty chain goes at once
    engine.inputMode = c.mode;

    Io io (c.numInputs, 2, 64);
    if (c.numInputs > 0) io.fillIn (0, 0.25f);
    if (c.numInputs > 1) io.fillIn (1, -0.5f);
    if (c.secondIsNull)  io.inPtrs[1] = nullptr;
    run (engine, io);

    EXPECT_EQ (io.out[0][63], c.left);
    EXPECT_EQ (io.out[1][63], c.right);
    // exchange both reads the held peak and resets it to 0 for the next take.
    EXPECT_EQ (engine.inputPeak.exchange (0.0f), c.peak);
    EXPECT_EQ (probe->processCalls.load(), 1) << "the chain runs whatever the input";
}

// Mode 0 copies input 1 (0.25) to both sides, and mode 1 takes input 2. On a one-channel device,
// modes 1 and 2 fall back to input 1. A null second pointer in stereo leaves the right side at 0.
// Modes outside 0 to 2, and a device without inputs, give silence and a zero peak.
INSTANTIATE_TEST_SUITE_P (Table, EngineInputs, testing::Values (
    InputCase { "Mode0MonoFromInput1", 0, 2, false, 0.25f, 0.25f, 0.25f },
    InputCase { "Mode1MonoFromInput2", 1, 2, false, -0.5f, -0.5f, 0.5f },
    InputCase { "Mode2Stereo", 2, 2, false, 0.25f, -0.5f, 0.5f },
    InputCase { "Mode1OnAOneChannelDevice", 1, 1, false, 0.25f, 0.25f, 0.25f },
    InputCase { "Mode2OnAOneChannelDevice", 2, 1, false, 0.25f, 0.25f, 0.25f },
    InputCase { "Mode2WithANullSecondChannel", 2, 2, true, 0.25f, 0.0f, 0.25f },
    InputCase { "Mode3IsSilence", 3, 2, false, 0.0f, 0.0f, 0.0f },
    InputCase { "NegativeModeIsSilence", -1, 2, false, 0.0f, 0.0f, 0.0f },
    InputCase { "NoInputChannels", 0, 0, false, 0.0f, 0.0f, 0.0f }),
    [] (const auto& info) { return std::string (info.param.label); });

struct OutputCase
{
    const char* label;
    int numOutputs;
    int nullChannel;              // -1: none
    std::vector<float> expected;  // last sample of each output; 7 = left untouched
};

class EngineOutputs : public testing::TestWithParam<OutputCase> {};

TEST_P (EngineOutputs, MapsTheOutputChannels)
{
    const auto& c = GetParam();
    AudioEngine engine;
    // No chain is set, so the engine's empty chain passes the stereo input straight to the
    // outputs.
    TestDevice device ({ 48000.0, 64, 2, c.numOutputs });
    engine.audioDeviceAboutToStart (&device);
    engine.inputMode = 2;

    Io io (2, c.numOutputs, 64, 7.0f);
    io.fillIn (0, 0.25f);
    io.fillIn (1, -0.5f);
    // A null entry stands for an output channel the device did not provide. Its buffer still holds
    // the 7 it was filled with, so the check shows whether the engine wrote to it.
    if (c.nullChannel >= 0) io.outPtrs[(size_t) c.nullChannel] = nullptr;
    run (engine, io);

    for (size_t ch = 0; ch < c.expected.size(); ++ch)
        EXPECT_EQ (io.out[ch][63], c.expected[ch]) << "output " << ch;
}

// A single output gets the mean of left and right: (0.25 + -0.5) / 2 = -0.125. Channels past the
// second are cleared to 0, and a null channel is skipped, so it keeps its 7.
INSTANTIATE_TEST_SUITE_P (Table, EngineOutputs, testing::Values (
    OutputCase { "OneChannelGetsTheAverage", 1, -1, { -0.125f } },
    OutputCase { "Stereo", 2, -1, { 0.25f, -0.5f } },
    OutputCase { "FourChannelsGetSilenceBeyondTwo", 4, -1, { 0.25f, -0.5f, 0.0f, 0.0f } },
    OutputCase { "ANullChannelIsSkipped", 3, 1, { 0.25f, 7.0f, 0.0f } }),
    [] (const auto& info) { return std::string (info.param.label); });

//==============================================================================
TEST_F (Engine, ASwapCrossfadesLinearlyOver60ms)
{
    // 3072 samples carry the first swap's 2880-sample fade past its end. The tick then removes the
    // faded empty chain, so the next swap starts from one playing chain.
    start();
    engine.setChain (gainChain (0.25f));
    runConstant (3072);
    engine.timerCallback();
    ASSERT_EQ (engine.fadingChain, nullptr);

    engine.setChain (gainChain (0.75f));
    // 60 ms at 48 kHz is 0.06 × 48000 = 2880 samples.
    EXPECT_EQ (engine.crossfadeLength, 2880);
    EXPECT_EQ (engine.crossfadeRemaining, 2880);

    const auto out = runConstant (3584);
    EXPECT_EQ (out[0], 0.25f) << "the first sample is the old chain alone";

    // With a constant input of 1, sample k is 0.25 × (1 − k/2880) + 0.75 × k/2880 = 0.25 + 0.5
    // k/2880. For example, sample 1440 is 0.5.
    for (int k = 0; k < 2880; ++k)
        ASSERT_NEAR (out[(size_t) k], 0.25f + 0.5f * (float) k / 2880.0f, 1e-6f) << k;

    for (size_t k = 2880; k < out.size(); ++k)
        ASSERT_EQ (out[k], 0.75f) << k;

    EXPECT_EQ (engine.crossfadeRemaining, 0);
}

TEST_F (Engine, TheCrossfadeLastsSixtyMillisecondsAtAnyRate)
{
    start ({ 44100.0, 512, 2, 2 });
    engine.setChain (gainChain (1.0f, nullptr, 44100.0));
    // 0.06 × 44100 = 2646 samples.
    EXPECT_EQ (engine.crossfadeLength, 2646);
}

TEST_F (Engine, ASecondSwapWithinTheFadeDropsTheOlderChainAtOnce)
{
    start();
    std::shared_ptr<TestPluginProbe> a, b;
    engine.setChain (gainChain (0.25f, &a));
    // With no device playing, this tick removes the fade left by the first swap, so b's swap fades
    // from a alone.
    engine.timerCallback();
    engine.setChain (gainChain (0.5f, &b));
    // 1024 samples leave the a-to-b fade about a third done, so a is still fading when the third
    // chain arrives.
    runConstant (1024);

    EXPECT_FALSE (a->destroyed.load());
    engine.setChain (gainChain (1.0f));
    // The third swap deletes a at once, on the calling thread, which is the message thread here.
    // b, the chain that was playing, becomes the one fading out.
    EXPECT_TRUE (a->destroyed.load());
    EXPECT_FALSE (a->destroyedOffMessageThread.load());
    EXPECT_FALSE (b->destroyed.load());

    const auto out = runConstant (3072);
    EXPECT_EQ (out[0], 0.5f) << "the new fade starts from the chain that was playing";
    // This is halfway through the new 2880-sample fade from 0.5 to 1.0: 0.5 + 0.5 × 1440/2880 =
    // 0.75.
    EXPECT_NEAR (out[1440], 0.75f, 1e-6f);
    EXPECT_EQ (out[2900], 1.0f);
}

TEST_F (Engine, WithoutAPlayingDeviceTheNextTickDeletesTheFadingChain)
{
    start();
    std::shared_ptr<TestPluginProbe> a;
    engine.setChain (gainChain (0.25f, &a));
    engine.setChain (gainChain (0.5f));
    ASSERT_NE (engine.fadingChain, nullptr);

    // The device was never started as playing, so the tick frees the fading chain without waiting
    // for its fade to run.
    engine.timerCallback();
    EXPECT_EQ (engine.fadingChain, nullptr);
    EXPECT_TRUE (a->destroyed.load());
}

TEST_F (Engine, ResetChainSwapsInAnEmptyChainForTheRunningDevice)
{
    start ({ 44100.0, 300, 2, 2 });
    engine.setChain (gainChain (0.5f, nullptr, 44100.0, 300));
    auto* before = engine.activeChain.get();
    // The chain that played becomes the fading one. The new empty chain takes the running device's
    // 44.1 kHz and 300 samples, not the engine's defaults.
    engine.resetChain();

    EXPECT_EQ (engine.fadingChain.get(), before);
    EXPECT_TRUE (engine.activeChain->slots.empty());
    EXPECT_EQ (engine.activeChain->sampleRate, 44100.0);
    EXPECT_EQ (engine.activeChain->blockSize, 300);
}

TEST_F (Engine, MoveAndTakeChangeTheActiveChainOnly)
{
    start();
    auto chain = gainChain (0.5f);
    // The second slot holds no plugin, only a missingName, and its display name shows that name.
    chain->slots.push_back (std::make_unique<Slot>());
    chain->slots.back()->missingName = "Gone";
    engine.setChain (std::move (chain));

    // Moving index 1 to 0 puts the placeholder first. takeSlot then hands it back, and an index
    // past the end gives null.
    engine.moveSlot (1, 0);
    EXPECT_EQ (engine.activeChain->slots[0]->getDisplayName(), "Gone");

    auto taken = engine.takeSlot (0);
    ASSERT_NE (taken, nullptr);
    EXPECT_EQ (taken->getDisplayName(), "Gone");
    EXPECT_EQ (engine.activeChain->slots.size(), 1u);
    EXPECT_EQ (engine.takeSlot (5), nullptr);
}

//==============================================================================
// Ramps of 20 ms: 960 samples at 48 kHz, linear, landing exactly on the target.
void expectRamp (const std::vector<float>& out, float from, float to, int length = 960)
{
    // Sample k holds from + (to − from)(k + 1)/length, so a ramp's first sample has already moved
    // one step while its last equals to. From 0.5 to 1.0 over 960 samples, sample 0 is 0.5 +
    // 0.5/960 and sample 959 is 1.0. A crossfade, by contrast, starts with the old chain alone.
    for (int k = 0; k < length; ++k)
        ASSERT_NEAR (out[(size_t) k], from + (to - from) * (float) (k + 1) / (float) length, 1e-5f) << k;

    // After the ramp, every sample must equal to exactly, not just nearly.
    for (size_t k = (size_t) length; k < out.size(); ++k)
        ASSERT_EQ (out[k], to) << k;
}

TEST_F (Engine, BypassRampsToTheGatedInputAndBack)
{
    start();
    std::shared_ptr<TestPluginProbe> probe;
    engine.setChain (gainChain (0.5f, &probe));
    // 3072 samples let the fade from the empty chain finish, so the ramp starts from the chain's
    // steady 0.5.
    runConstant (3072);

    engine.bypassAll = true;
    const auto calls = probe->processCalls.load();
    // The gate is off, so the gated input is the constant 1, and bypass ramps the output from 0.5
    // up to it.
    expectRamp (runConstant (2048), 0.5f, 1.0f);
    EXPECT_GT (probe->processCalls.load(), calls) << "the plugins keep running while bypassed";

    engine.bypassAll = false;
    expectRamp (runConstant (2048), 1.0f, 0.5f);
}

// Bypass is what a user presses when a plugin misbehaves: once fully bypassed, nothing the chain puts out
// reaches the output, not even values that are not numbers.
TEST_F (Engine, FullBypassRescuesTheOutputFromAPluginThatWritesNaN)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    // Runs twice on one engine: first bypassed before the device start, then bypassed only after
    // the plugin's NaN has reached the output.
    for (const bool fromTheStart : { true, false })
    {
        engine.bypassAll = fromTheStart;
        start();
        // A gain of NaN turns every sample the plugin processes into NaN.
        engine.setChain (gainChain (nan));

        // Not bypassed, the plugin's NaN is heard.
        Io io (2, 2, 512);
        io.fillIn (0, 0.5f);
        io.fillIn (1, 0.5f);

        // Six blocks of 512 samples, 3072 in all, run the swap's 2880-sample crossfade to its end,
        // so only the NaN chain is heard.
        for (int i = 0; i < 6; ++i)
            run (engine, io);

        EXPECT_EQ (std::isnan (io.out[0][0]), ! fromTheStart);

        engine.bypassAll = true;

        for (int i = 0; i < 2; ++i)   // past the 20 ms ramp, if one ran
            run (engine, io);

        // Exact equality is what matters. Any share of NaN mixed in would leave NaN, so every
        // sample reading 0.25 shows the chain's output is not mixed in at all.
        EXPECT_EQ (runConstant (2048, 0.25f), std::vector<float> (2048, 0.25f))
            << (fromTheStart ? "bypassed from the device start" : "bypassed while playing");
        // Cleared so the second pass starts unbypassed; its start() then hands the engine the
        // device again.
        engine.bypassAll = false;
    }
}

TEST_F (Engine, BypassLeavesTheGateInForce)
{
    start();
    engine.setChain (gainChain (0.5f));
    engine.gate.enabled = true;
    // An input of 0.01 is 20 × log10(0.01) = −40 dB, below the −20 dB threshold. After a second at
    // 48 kHz, the 10 ms release has closed the gate even though the chain is bypassed.
    engine.gate.thresholdDb = -20.0f;
    engine.gate.releaseMs = 10.0f;
    engine.bypassAll = true;

    const auto out = runConstant (48000, 0.01f);
    EXPECT_EQ (out.back(), 0.0f);
}

TEST_F (Engine, MuteSilencesTheOutputButNotTheMetersInputOrThePreview)
{
    start();
    engine.setChain (gainChain (0.5f));
    engine.preview.enabled = true;   // accept pushes without a Preview device
    runConstant (3072);

    engine.muted = true;
    // The mute ramp runs from the chain's 0.5 down to 0 over 960 samples.
    expectRamp (runConstant (2048), 0.5f, 0.0f);

    engine.outputPeak = 0.0f;
    engine.inputPeak = 0.0f;
    // The fifo is emptied so that exactly the next 512 samples are counted.
    engine.preview.fifo.reset();
    const auto out = runConstant (512);

    // While muted, the output and its meter read 0. The input meter still reads the input's 1.0,
    // and the preview receives the chain's 0.5.
    EXPECT_EQ (out, std::vector<float> (512, 0.0f));
    EXPECT_EQ (engine.outputPeak.exchange (0.0f), 0.0f);
    EXPECT_EQ (engine.inputPeak.exchange (0.0f), 1.0f);

    ASSERT_EQ (engine.preview.fifo.getNumReady(), 512);
    const auto read = engine.preview.fifo.read (512);
    // The first and last samples read, on the left and right channels, show the preview carries
    // the chain's output rather than the muted silence.
    EXPECT_EQ (engine.preview.fifoBuffer.getSample (0, read.startIndex1), 0.5f);
    EXPECT_EQ (engine.preview.fifoBuffer.getSample (1, read.startIndex1 + read.blockSize1 - 1), 0.5f);

    engine.muted = false;
    expectRamp (runConstant (2048), 0.0f, 0.5f);
}

TEST_F (Engine, ADeviceThatStartsMutedOrBypassedStartsSoWithoutARamp)
{
    engine.setChain (gainChain (0.5f));
    engine.muted = true;
    // A mute set before the device start applies without a ramp, so the very first block is
    // already silent.
    start();
    EXPECT_EQ (runConstant (512), std::vector<float> (512, 0.0f));

    engine.muted = false;
    engine.bypassAll = true;
    // Bypass set before this start gives the plain input of 1.0 at once, even though the chain's
    // gain is 0.5.
    start();
    EXPECT_EQ (runConstant (512), std::vector<float> (512, 1.0f));
}

TEST_F (Engine, PeaksHoldTheLargestMagnitudeUntilTaken)
{
    start ({ 48000.0, 64, 2, 2 });
    engine.inputMode = 2;

    // The left inputs are 0.3, −0.7 and 0.2, with the right at half of each. The held peak is the
    // largest magnitude over all three blocks, 0.7, not the last block's 0.2.
    for (auto level : { 0.3f, -0.7f, 0.2f })
    {
        Io io (2, 2, 64);
        io.fillIn (0, level);
        io.fillIn (1, level * 0.5f);
        run (engine, io);
    }

    EXPECT_EQ (engine.inputPeak.exchange (0.0f), 0.7f);
    // The gate is off, so the gate meter sees the same 0.7 as the input meter.
    EXPECT_EQ (engine.gateMeterPeak.exchange (0.0f), 0.7f);
    EXPECT_EQ (engine.outputPeak.exchange (0.0f), 0.7f);
    EXPECT_EQ (engine.inputPeak.exchange (0.0f), 0.0f) << "nothing played since the last take";
}

TEST_F (Engine, TheInputMetersReadBeforeTheGateAndTheOutputMeterAfterIt)
{
    start();
    engine.gate.enabled = true;
    engine.gate.thresholdDb = -20.0f;
    engine.gate.holdMs = 0.0f;
    engine.gate.releaseMs = 10.0f;
    runConstant (48000, 0.01f);   // the gate has closed on the quiet input

    engine.inputPeak = 0.0f;
    engine.gateMeterPeak = 0.0f;
    engine.outputPeak = 0.0f;
    EXPECT_EQ (runConstant (512, 0.01f), std::vector<float> (512, 0.0f));

    // Both input-side meters still read 0.01 while the gate passes nothing, and only the output
    // meter shows the closed gate.
    EXPECT_EQ (engine.inputPeak.load(), 0.01f);
    EXPECT_EQ (engine.gateMeterPeak.load(), 0.01f);
    EXPECT_EQ (engine.outputPeak.load(), 0.0f);
}

TEST_F (Engine, TheMetersFindTheLoudestSampleWhereverItIs)
{
    start ({ 48000.0, 512, 2, 2 });
    engine.inputMode = 2;

    // Positions 3/4, 7/8 and 35/36 lie on both sides of multiples of four and eight, and 37
    // samples leave a short tail. So the loudest sample is tried at the block's start, its end and
    // each such edge.
    for (const int size : { 512, 37 })
    {
        for (const int position : { 0, 3, 4, 7, 8, 13, 35, 36, 500, 511 })
        {
            if (position >= size)
                continue;

            // Each channel carries the loudest sample in turn. The other channel's steady level,
            // 0.125 or −0.25, stays below it.
            for (const size_t channel : { 0u, 1u })
            {
                Io io (2, 2, size);
                io.fillIn (0, 0.125f);
                io.fillIn (1, -0.25f);
                io.in[channel][(size_t) position] = channel == 0 ? -0.75f : 0.5f;
                engine.inputPeak = 0.0f;
                engine.outputPeak = 0.0f;
                run (engine, io);

                // Expected values are magnitudes: a sample of −0.75 reads 0.75.
                const auto expected = channel == 0 ? 0.75f : 0.5f;
                EXPECT_EQ (engine.inputPeak.load(), expected) << size << " samples, at " << position << " of " << channel;
                EXPECT_EQ (engine.outputPeak.load(), expected) << size << " samples, at " << position << " of " << channel;
            }
        }
    }
}

TEST (EnginePeaks, RaisePeakOnlyRaises)
{
    std::atomic<float> peak { 0.5f };
    // A smaller value leaves the held peak alone, and a larger one replaces it.
    AudioEngine::raisePeak (peak, 0.25f);
    EXPECT_EQ (peak.load(), 0.5f);
    AudioEngine::raisePeak (peak, 0.75f);
    EXPECT_EQ (peak.load(), 0.75f);
}

//==============================================================================
// Events at block boundaries (a swap, bypass, mute), the same for both ways of calling.
TEST (EngineChunks, ALongDeviceBlockIsProcessedAsChunksOfTheBlockSize)
{
    struct Run
    {
        AudioEngine engine;
        std::vector<float> left, right;
    };

    // One run feeds 48000 samples, in calls of callSize, to an engine on a 512-sample device with
    // the gate on. Every event position is a multiple of 1024, so both call sizes apply it before
    // the same sample.
    auto drive = [] (Run& r, int callSize)
    {
        TestDevice device ({ 48000.0, 512, 2, 2 });
        r.engine.audioDeviceAboutToStart (&device);
        r.engine.gate.enabled = true;
        r.engine.gate.thresholdDb = -30.0f;
        r.engine.gate.holdMs = 20.0f;
        r.engine.gate.releaseMs = 30.0f;
        r.engine.gate.rangeDb = 40.0f;
        r.engine.inputMode = 2;
        std::shared_ptr<TestPluginProbe> probe;

        for (int pos = 0; pos < 48000; pos += callSize)
        {
            if (pos == 4096)  r.engine.setChain (gainChain (0.5f, &probe));
            if (pos == 8192)  r.engine.bypassAll = true;
            if (pos == 9216)  r.engine.muted = true;
            if (pos == 12288) r.engine.bypassAll = false;
            if (pos == 13312) r.engine.muted = false;
            if (pos == 14336) r.engine.setChain (gainChain (2.0f));

            Io io (2, 2, callSize);

            for (int i = 0; i < callSize; ++i)
            {
                const auto t = (float) (pos + i);
                // The level switches every 3000 samples between 0.3 and 0.001, on both sides of
                // the −30 dB threshold (about 0.032). Since 3000 is no multiple of 512, the gate
                // opens and closes in the middle of chunks.
                const auto burst = ((pos + i) / 3000) % 2 == 0 ? 0.3f : 0.001f;
                io.in[0][(size_t) i] = burst * std::sin (t * 0.01f);
                io.in[1][(size_t) i] = burst * std::cos (t * 0.013f);
            }

            run (r.engine, io);
            r.left.insert (r.left.end(), io.out[0].begin(), io.out[0].end());
            r.right.insert (r.right.end(), io.out[1].begin(), io.out[1].end());
        }

        // Calls of 1024 samples still reach the plugin in blocks of at most 512, the size it was
        // prepared for.
        EXPECT_EQ (probe->largestBlock.load(), 512);
        EXPECT_FALSE (probe->overran.load());
    };

    Run whole, halves;
    drive (whole, 1024);
    drive (halves, 512);

    // The two runs must match sample for sample, so a 1024-sample call must behave exactly as two
    // 512-sample calls would.
    EXPECT_EQ (whole.left, halves.left);
    EXPECT_EQ (whole.right, halves.right);
}

//==============================================================================
// Faults around device starts while plugins pump messages.

TEST_F (Engine, SetChainPreparesAChainMadeForOtherDeviceValues)
{
    start ({ 48000.0, 256, 2, 2 });
    std::shared_ptr<TestPluginProbe> probe;
    // The chain arrives prepared for 44.1 kHz and 1024 samples, and setChain prepares it again for
    // the running 48 kHz and 256.
    engine.setChain (gainChain (1.0f, &probe, 44100.0, 1024));

    EXPECT_EQ (engine.activeChain->sampleRate, 48000.0);
    EXPECT_EQ (engine.activeChain->blockSize, 256);
    EXPECT_EQ (probe->preparedRate.load(), 48000.0);
    EXPECT_EQ (probe->preparedBlock.load(), 256);
}

TEST_F (Engine, ADeviceRestartWhileAChainIsBuiltDoesNotLeaveItPreparedForTheOldDevice)
{
    start ({ 48000.0, 256, 2, 2 });
    TestDevice bigger ({ 44100.0, 1024, 2, 2 });
    bool restarted = false;

    // The plugin pumps messages while it prepares, and a device restart is delivered meanwhile.
    std::shared_ptr<TestPluginProbe> probe;
    // onPrepare starts the bigger device from inside this chain's own prepare for the old device.
    // std::exchange limits that to the first call.
    auto chain = gainChain (0.5f, &probe, engine.sampleRate, engine.blockSize, [&]
    {
        if (! std::exchange (restarted, true))
            engine.audioDeviceAboutToStart (&bigger);
    });

    ASSERT_TRUE (restarted);
    // The chain's prepare finished last, so the probe still holds the old 256 even though the
    // engine now runs the bigger device.
    ASSERT_EQ (probe->preparedBlock.load(), 256);

    // setChain must prepare the chain again for the engine's current values, 44.1 kHz and 1024
    // samples.
    engine.setChain (std::move (chain));
    // The fixture's device is replaced only so that runConstant feeds 1024-sample blocks.
    device = std::make_unique<TestDevice> (bigger.settings);
    runConstant (4096);

    EXPECT_EQ (probe->preparedRate.load(), 44100.0);
    EXPECT_EQ (probe->preparedBlock.load(), 1024);
    EXPECT_EQ (probe->largestBlock.load(), 1024);
    EXPECT_FALSE (probe->overran.load());
}

TEST_F (Engine, DeviceStartPreparesWithoutHoldingTheChainLock)
{
    bool armed = false, ran = false, lockWasFree = false;
    engine.setChain (gainChain (1.0f, nullptr, 48000.0, 512, [&]
    {
        if (! armed || ran)
            return;

        // A plugin that pumps messages here lets the timer and slot operations run, which take the lock.
        ran = true;
        lockWasFree = engine.chainLock.tryEnter();

        if (lockWasFree)
            engine.chainLock.exit();
    }));

    // armed keeps the check out of the prepares that run before the device start.
    armed = true;
    start();
    EXPECT_TRUE (ran);
    EXPECT_TRUE (lockWasFree);
}

TEST_F (Engine, TheTimerDuringADeviceStartDoesNotDeleteAChainBeingPrepared)
{
    std::shared_ptr<TestPluginProbe> fading;
    bool armed = false, checked = false;
    engine.setChain (gainChain (1.0f, &fading, 48000.0, 512, [&]
    {
        if (! armed)
            return;

        // The 50 ms timer arrives while this plugin prepares; no device is playing yet.
        engine.timerCallback();
        checked = true;
        EXPECT_FALSE (fading->destroyed.load());
    }));
    // The second swap leaves the first chain fading. With no device playing, a tick would
    // otherwise delete it.
    engine.setChain (gainChain (0.5f));
    ASSERT_NE (engine.fadingChain, nullptr);

    armed = true;
    start();
    EXPECT_TRUE (checked);
    EXPECT_FALSE (fading->destroyed.load());

    // Once the start has finished, the next tick frees the fading chain on the message thread.
    engine.timerCallback();
    EXPECT_TRUE (fading->destroyed.load());
    EXPECT_FALSE (fading->destroyedOffMessageThread.load());
}

TEST_F (Engine, AChainSwapDuringADeviceStartKeepsEveryChainAliveUntilTheTimer)
{
    std::shared_ptr<TestPluginProbe> oldest, swapper;
    bool armed = false, swapped = false;
    engine.setChain (gainChain (0.25f, &oldest));
    engine.setChain (gainChain (0.5f, &swapper, 48000.0, 512, [&]
    {
        if (! armed || std::exchange (swapped, true))
            return;

        // A hotkey switches chains while this plugin prepares.
        engine.setChain (gainChain (0.75f));
        EXPECT_FALSE (oldest->destroyed.load());
    }));

    armed = true;
    start ({ 48000.0, 128, 2, 2 });
    EXPECT_TRUE (swapped);
    EXPECT_FALSE (oldest->destroyed.load());
    // The new active chain and the chain now fading both end prepared for the 128-sample device.
    EXPECT_EQ (engine.activeChain->blockSize, 128);
    EXPECT_EQ (engine.fadingChain->blockSize, 128);

    // The tick then frees both the oldest chain and the swapper.
    engine.timerCallback();
    EXPECT_TRUE (oldest->destroyed.load());
    EXPECT_TRUE (swapper->destroyed.load());
}

//==============================================================================
// Slot edits that arrive while a device start prepares the chain without the lock: a plugin pumps the
// message loop inside prepareToPlay, and the user removes, moves or adds a plugin meanwhile.

struct PrepareEditCase
{
    const char* label;
    std::function<void (AudioEngine&)> edit;
    std::vector<juce::String> expectedNames;
    double rate = 44100.0;   // what every plugin ends prepared for
    int block = 256;
};

class EditWhilePreparing : public testing::TestWithParam<PrepareEditCase> {};

TEST_P (EditWhilePreparing, EveryRemainingPluginIsPreparedForTheNewDeviceAndNoneIsDeletedInUse)
{
    const auto& c = GetParam();
    AudioEngine engine;
    TestDevice first ({ 48000.0, 512, 2, 2 });
    engine.audioDeviceAboutToStart (&first);

    std::vector<std::shared_ptr<TestPluginProbe>> probes;
    bool armed = false, pumped = false;

    // Every plugin made adds its probe here, including D from the in-process format. The final
    // checks therefore also cover plugins an edit took out.
    auto makePlugin = [&] (const juce::String& name, std::function<void()> onPrepare = {})
    {
        TestPlugin::Options o;
        o.name = name;
        o.onPrepare = std::move (onPrepare);
        auto plugin = TestPlugin::make (std::move (o));
        probes.push_back (plugin->probe);
        return plugin;
    };

    // Inserting by description goes through this format, whose factory makes a plugin named D.
    engine.formatManager.addFormat (new vocanta::test::InProcessPluginFormat ([&] { return makePlugin ("D"); }));

    auto chain = std::make_unique<Chain>();

    for (const auto* name : { "A", "B", "C" })
    {
        chain->slots.push_back (std::make_unique<Slot>());
        // Only B pumps messages, and only on its first armed prepare. The edit posted there runs
        // inside runDispatchLoopUntil while B's prepare is still on the stack.
        chain->slots.back()->plugin = makePlugin (name, juce::String (name) != "B" ? std::function<void()>() : [&]
        {
            if (! armed || std::exchange (pumped, true))
                return;

            // The edit arrives through the message loop that the plugin runs while it prepares.
            juce::MessageManager::callAsync ([&] { c.edit (engine); });
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        });
    }

    // This prepare for the first device runs with armed still false, so B does not pump yet.
    chain->prepare (engine.sampleRate, engine.blockSize);
    engine.setChain (std::move (chain));
    engine.timerCallback();   // no device playing: the empty chain that faded goes

    armed = true;
    TestDevice restarted ({ 44100.0, 256, 2, 2 });
    // The restart to 44.1 kHz and 256 samples prepares A, B and C, and the edit runs inside B's
    // prepare.
    engine.audioDeviceAboutToStart (&restarted);
    ASSERT_TRUE (pumped);

    std::vector<juce::String> names;

    for (auto& slot : engine.activeChain->slots)
    {
        names.push_back (slot->getDisplayName());
        auto* plugin = dynamic_cast<TestPlugin*> (slot->plugin.get());
        ASSERT_NE (plugin, nullptr);
        // Each remaining plugin must end at the new device's values, whether it was prepared
        // before or after the edit.
        EXPECT_EQ (plugin->probe->preparedRate.load(), c.rate) << slot->getDisplayName();
        EXPECT_EQ (plugin->probe->preparedBlock.load(), c.block) << slot->getDisplayName();
    }

    EXPECT_EQ (names, c.expectedNames);

    // No plugin may be deleted while its own prepareToPlay is running, including B when it is
    // taken out in the middle of it.
    for (auto& probe : probes)
        EXPECT_FALSE (probe->destroyedWhilePreparing.load());

    // The chain still plays at the new block size.
    Io io (2, 2, c.block);
    run (engine, io);

    // A plugin that overran would have been given more samples than it was last prepared for.
    for (auto& probe : probes)
        EXPECT_FALSE (probe->overran.load());
}

// Names the InProcess format and an identifier with its inprocess: prefix. The format's factory
// ignores the description and makes D.
juce::PluginDescription inProcessDescription()
{
    juce::PluginDescription d;
    d.name = "D";
    d.pluginFormatName = "InProcess";
    d.fileOrIdentifier = "inprocess:d";
    return d;
}

// Taking index 1 removes B while B itself prepares, and an inserted D must also end at 44.1 kHz
// and 256. In the last case, a restart nested in the first leaves every plugin at 96 kHz and 128.
INSTANTIATE_TEST_SUITE_P (Table, EditWhilePreparing, testing::Values (
    PrepareEditCase { "TakeTheSlotBeingPrepared", [] (AudioEngine& e) { e.takeSlot (1).reset(); }, { "A", "C" } },
    PrepareEditCase { "TakeAnEarlierSlot", [] (AudioEngine& e) { e.takeSlot (0).reset(); }, { "B", "C" } },
    PrepareEditCase { "TakeALaterSlot", [] (AudioEngine& e) { e.takeSlot (2).reset(); }, { "A", "B" } },
    PrepareEditCase { "MoveTheLastToTheFront", [] (AudioEngine& e) { e.moveSlot (2, 0); }, { "C", "A", "B" } },
    PrepareEditCase { "InsertAtTheFront",
                      [] (AudioEngine& e) { EXPECT_EQ (e.insertPlugin (inProcessDescription(), 0, nullptr, false), ""); },
                      { "D", "A", "B", "C" } },
    PrepareEditCase { "TheDeviceRestartsAgain",
                      [] (AudioEngine& e)
                      {
                          // This third device restarts the engine from inside the restart already
                          // in progress, and its values must win.
                          TestDevice third ({ 96000.0, 128, 2, 2 });
                          e.audioDeviceAboutToStart (&third);
                      },
                      { "A", "B", "C" }, 96000.0, 128 }),
    [] (const auto& info) { return std::string (info.param.label); });
} // namespace
