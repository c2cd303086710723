// The Preview output driven without a sound card: a test device type hands out devices whose callbacks
// the tests call themselves, so both clocks are simulated and every sample can be checked.

#include "engine/AudioEngine.h"
#include "engine/PreviewOutput.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

//==============================================================================
// Heap allocations made on a flagged thread are counted, to prove the audio paths allocate nothing.
namespace
{
// Only allocations made on a thread that sets this flag are counted, so the test framework's own
// allocations and other threads' allocations stay out of the tally.
thread_local bool countAllocations = false;
std::atomic<int> allocationCount { 0 };

// Replaces the global allocator for the whole test binary; a zero-byte request becomes a one-byte
// malloc so that each call returns a distinct non-null pointer, and a failed malloc throws as a
// plain operator new would.
void* countedAlloc (std::size_t size)
{
    if (countAllocations)
        ++allocationCount;

    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

// Resets the shared count on construction and switches counting on for the constructing thread
// only, until the counter goes out of scope.
struct ScopedAllocationCounter
{
    ScopedAllocationCounter()  { allocationCount = 0; countAllocations = true; }
    ~ScopedAllocationCounter() { countAllocations = false; }
    int count() const          { return allocationCount.load(); }
};
} // namespace

// The throwing forms go through the counter; the nothrow forms below allocate directly and are not
// counted, and every delete form frees with std::free to match malloc.
void* operator new (std::size_t size)                                 { return countedAlloc (size); }
void* operator new[] (std::size_t size)                               { return countedAlloc (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
void operator delete (void* p) noexcept                               { std::free (p); }
void operator delete[] (void* p) noexcept                             { std::free (p); }
void operator delete (void* p, std::size_t) noexcept                  { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept                { std::free (p); }

namespace
{
//==============================================================================
struct TestDeviceInfo
{
    juce::String name;
    // Kept apart from acceptedRates so that a case can offer a rate that open() then refuses, or
    // accept a rate that is never offered.
    juce::Array<double> offeredRates;  // what getAvailableSampleRates reports
    juce::Array<double> acceptedRates; // what open() accepts
    int blockSize = 512;
    int outputChannels = 2;
};

// The device never runs a thread of its own: start() only stores the callback, and the tests call
// the Preview callback themselves through PreviewCall.
class TestDevice : public juce::AudioIODevice
{
public:
    // Every device made by one TestDeviceType records into the type's shared openAttempts array,
    // so a test sees the rates of all open() calls in order.
    TestDevice (const TestDeviceInfo& s, juce::Array<double>& attempts)
        : juce::AudioIODevice (s.name, "Vocanta Test"), info (s), openAttempts (attempts) {}

    juce::StringArray getOutputChannelNames() override
    {
        juce::StringArray names;
        for (int i = 0; i < info.outputChannels; ++i)
            names.add ("Out " + juce::String (i + 1));
        return names;
    }

    juce::StringArray getInputChannelNames() override      { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return info.offeredRates; }
    juce::Array<int> getAvailableBufferSizes() override    { return { info.blockSize }; }
    int getDefaultBufferSize() override                    { return info.blockSize; }

    // The rate is recorded before it is checked, so refused attempts appear in openAttempts too; a
    // refused open() returns the error text, stores it for getLastError() and leaves the device
    // closed.
    juce::String open (const juce::BigInteger&, const juce::BigInteger& outputs, double rate, int) override
    {
        openAttempts.add (rate);

        if (! info.acceptedRates.contains (rate))
            return lastError = "Rate " + juce::String (rate) + " refused";

        activeOutputs = outputs;
        currentRate = rate;
        opened = true;
        return lastError = {};
    }

    void close() override        { opened = false; }
    bool isOpen() override       { return opened; }

    // Starts only on an open device that has a non-null callback and none already attached;
    // audioDeviceAboutToStart runs before the callback is stored and playing is set.
    void start (juce::AudioIODeviceCallback* cb) override
    {
        if (opened && cb != nullptr && callback == nullptr)
        {
            cb->audioDeviceAboutToStart (this);
            callback = cb;
            playing = true;
        }
    }

    // std::exchange clears the callback first, so audioDeviceStopped is sent at most once, however
    // many times stop() is called.
    void stop() override
    {
        if (auto* cb = std::exchange (callback, nullptr))
            cb->audioDeviceStopped();
        playing = false;
    }

    bool isPlaying() override                                  { return playing; }
    juce::String getLastError() override                       { return lastError; }
    int getCurrentBufferSizeSamples() override                 { return info.blockSize; }
    double getCurrentSampleRate() override                     { return currentRate; }
    int getCurrentBitDepth() override                          { return 32; }
    juce::BigInteger getActiveOutputChannels() const override  { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override   { return {}; }
    int getOutputLatencyInSamples() override                   { return 0; }
    int getInputLatencyInSamples() override                    { return 0; }

    TestDeviceInfo info;
    juce::Array<double>& openAttempts;
    juce::AudioIODeviceCallback* callback = nullptr;
    bool playing = false; // a test clears it to play a device that shut itself down
    bool opened = false;
    double currentRate = 0.0;
    juce::BigInteger activeOutputs;
    juce::String lastError;
};

class TestDeviceType : public juce::AudioIODeviceType
{
public:
    TestDeviceType() : juce::AudioIODeviceType ("Vocanta Test") {}

    void scanForDevices() override {}

    // Reports devices only as outputs; the list of input names is always empty.
    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        juce::StringArray names;
        if (! wantInputNames)
            for (auto& s : devices)
                names.add (s.name);
        return names;
    }

    int getDefaultDeviceIndex (bool) const override { return defaultIndex; }
    int getIndexOfDevice (juce::AudioIODevice* d, bool) const override
    {
        // Looks the device up by name among the current output names, so a device whose name has
        // since been removed from the list gives -1.
        return d == nullptr ? -1 : getDeviceNames (false).indexOf (d->getName());
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }

    // Returns a new TestDevice for a known output name, which the caller takes ownership of, and
    // nullptr for any other name.
    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String&) override
    {
        for (auto& s : devices)
            if (s.name == outputName)
                return new TestDevice (s, openAttempts);
        return nullptr;
    }

    std::vector<TestDeviceInfo> devices;
    int defaultIndex = 0;
    juce::Array<double> openAttempts; // rates of every open() of every device made here
};

// A device that offers and accepts exactly the one rate given, so its first open attempt succeeds
// when the Preview asks for that rate.
TestDeviceInfo speakers (double rate, int block, int channels = 2)
{
    return { "Speakers", { rate }, { rate }, block, channels };
}

// Replaces the type's device list with this one device and starts the Preview on it. A failed
// start is only recorded with EXPECT, so the test goes on, and in that case the returned pointer
// is null.
TestDevice* started (PreviewOutput& preview, TestDeviceType& type, const TestDeviceInfo& info, double engineRate = 48000.0)
{
    type.devices = { info };
    const auto error = preview.start (type, info.name, engineRate);
    EXPECT_TRUE (error.isEmpty()) << error;
    return dynamic_cast<TestDevice*> (preview.device.get());
}

// A continuous sine as the engine would push it, in blocks of any size.
struct SineSource
{
    // The phase carries over from one push to the next, so block boundaries leave no seam; the
    // step gives 440 Hz at 48 kHz.
    double phase = 0.0, step = 2.0 * juce::MathConstants<double>::pi * 440.0 / 48000.0;
    float amplitude = 0.5f;
    std::vector<float> left, right;

    // The vectors only ever grow, so a test can size them in advance to keep push itself from
    // allocating. The right channel is always half the left, which the buffering test checks on
    // the output.
    void push (PreviewOutput& preview, int n, double rate = 48000.0)
    {
        left.resize ((size_t) juce::jmax (n, (int) left.size()));
        right.resize (left.size());
        for (int i = 0; i < n; ++i)
        {
            left[(size_t) i] = amplitude * (float) std::sin (phase);
            right[(size_t) i] = 0.5f * left[(size_t) i];
            phase += step;
        }
        preview.push (left.data(), right.data(), n, rate);
    }

    // The last block takes whatever is left; 1183 frames, for example, go out as 480, 480 and 223.
    void pushFrames (PreviewOutput& preview, int total, int block = 480)
    {
        for (int done = 0; done < total; done += block)
            push (preview, juce::jmin (block, total - done));
    }
};

// Calls the Preview callback as its device thread would.
struct PreviewCall
{
    // The buffer keeps at least one channel even for zero channels; outs below holds eight
    // pointers, which bounds the channel count a test may use.
    explicit PreviewCall (int channels, int maxBlock) : buffer (juce::jmax (1, channels), maxBlock), numChannels (channels) {}

    // Sends no input channels and a default context, as an output-only device would.
    void run (PreviewOutput& preview, int n)
    {
        float* outs[8] {};
        for (int ch = 0; ch < numChannels; ++ch)
        {
            outs[ch] = buffer.getWritePointer (ch);
            juce::FloatVectorOperations::fill (outs[ch], 9.0f, n); // stale data must never come through
        }
        preview.audioDeviceIOCallbackWithContext (nullptr, 0, outs, numChannels, n, {});
    }

    float peak (int ch, int start, int n) const { return buffer.getMagnitude (ch, start, n); }
    // True only when every channel is exactly zero over the first n samples, so any leftover 9.0
    // filler also counts as not silent.
    bool silent (int n) const
    {
        for (int ch = 0; ch < numChannels; ++ch)
            if (buffer.getMagnitude (ch, 0, n) != 0.0f)
                return false;
        return true;
    }

    juce::AudioBuffer<float> buffer;
    int numChannels;
};

//==============================================================================
struct StartCase
{
    const char* label;
    TestDeviceInfo info;
    juce::String requestedName;
    double engineRate;
    juce::String expectedError;
    juce::Array<double> expectedAttempts;
    // A zero here selects the failure branch of the test: no device, and pushes must be ignored.
    double expectedRate; // 0: no device
};

class PreviewStartTest : public testing::TestWithParam<StartCase> {};

TEST_P (PreviewStartTest, OpensWithOneRetryOrFailsCleanly)
{
    const auto& c = GetParam();
    TestDeviceType type;
    type.devices = { c.info };
    PreviewOutput preview;
    SineSource sine;

    // The cases below pin the retry rule: the engine rate is tried first, and after a refusal the
    // device gets one more attempt at 48000 if it offers that rate, otherwise at the first rate it
    // offers. A device that offers no rates gets no retry, and an unknown name gets no attempt at
    // all.
    const auto error = preview.start (type, c.requestedName, c.engineRate);

    EXPECT_EQ (error, c.expectedError);

    if (c.expectedRate > 0.0)
    {
        ASSERT_NE (preview.device, nullptr);
        EXPECT_EQ (preview.device->getCurrentSampleRate(), c.expectedRate);
        EXPECT_TRUE (preview.device->isPlaying());
        // 480 frames pushed at the engine rate must all be queued once a device is running.
        sine.push (preview, 480);
        EXPECT_EQ (preview.getNumQueued(), 480);
    }
    else
    {
        EXPECT_EQ (preview.device, nullptr);
        sine.push (preview, 480);
        EXPECT_EQ (preview.getNumQueued(), 0) << "pushes are ignored after a failed start";
    }

    EXPECT_EQ (type.openAttempts, c.expectedAttempts);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, PreviewStartTest,
    testing::Values (
        StartCase { "EngineRateAccepted", { "Speakers", { 44100, 48000 }, { 44100, 48000 } }, "Speakers", 44100,
                    {}, { 44100 }, 44100 },
        StartCase { "RetryPrefers48k", { "Speakers", { 44100, 48000 }, { 44100, 48000 } }, "Speakers", 96000,
                    {}, { 96000, 48000 }, 48000 },
        StartCase { "RetryTakesFirstOffered", { "Speakers", { 44100 }, { 44100 } }, "Speakers", 48000,
                    {}, { 48000, 44100 }, 44100 },
        StartCase { "RetryFailsToo", { "Speakers", { 44100 }, {} }, "Speakers", 48000,
                    "Rate 44100 refused", { 48000, 44100 }, 0 },
        StartCase { "NoRatesNoRetry", { "Speakers", {}, {} }, "Speakers", 48000,
                    "Rate 48000 refused", { 48000 }, 0 },
        StartCase { "UnknownDevice", { "Speakers", { 48000 }, { 48000 } }, "Headphones (gone)", 48000,
                    "Couldn't find the device \"Headphones (gone)\"", {}, 0 }),
    [] (const auto& info) { return std::string (info.param.label); });

TEST (PreviewStart, StartReplacesARunningPreviewAndStopSilencesPushes)
{
    TestDeviceType type;
    PreviewOutput preview;
    SineSource sine;
    // Two thousand frames are queued on the first device before it is replaced.
    started (preview, type, speakers (48000, 512));
    sine.pushFrames (preview, 2000);

    // Starting again while a device is playing replaces it with the new one, here one with a
    // 256-sample block.
    started (preview, type, speakers (48000, 256));
    EXPECT_EQ (preview.device->getCurrentBufferSizeSamples(), 256);
    EXPECT_EQ (preview.getNumQueued(), 0) << "a new device starts from an empty ring";

    preview.stop();
    EXPECT_EQ (preview.device, nullptr);
    // After stop() the device is gone and a push queues nothing.
    sine.push (preview, 480);
    EXPECT_EQ (preview.getNumQueued(), 0);
}

//==============================================================================
// Engine at 48000 Hz pushing 480-frame blocks, Preview at 44100 Hz with 441-sample blocks:
// target = 441 x 48000/44100 + 512 + 192 = 1184 frames.
TEST (PreviewBuffering, SilentUntilTheTargetFillThenPlays)
{
    TestDeviceType type;
    PreviewOutput preview;
    SineSource sine;
    // The Preview plays at 44100 Hz, so the 441-sample blocks consume about 480 engine frames
    // each.
    started (preview, type, speakers (44100, 441));
    PreviewCall call (2, 441);

    // One frame short of the 1184-frame target: the callback must stay silent and consume nothing.
    sine.pushFrames (preview, 1183);
    call.run (preview, 441);
    EXPECT_TRUE (call.silent (441));
    EXPECT_EQ (preview.getNumQueued(), 1183);

    sine.push (preview, 1);
    call.run (preview, 441);
    EXPECT_GT (call.peak (0, 0, 441), 0.1f);
    EXPECT_NEAR (call.peak (1, 0, 441), 0.5f * call.peak (0, 0, 441), 1e-3f);
    // At exactly the target the read speed is 1.0, so one block takes 441 x 48000/44100 = 480
    // frames, leaving about 704.
    EXPECT_NEAR (preview.getNumQueued(), 1184 - 480, 2);
}

TEST (PreviewBuffering, OverfullRingIsCutBackToTheTarget)
{
    TestDeviceType type;
    PreviewOutput preview;
    SineSource sine;
    started (preview, type, speakers (44100, 441));
    PreviewCall call (2, 441);

    // 4736 is exactly 4 x 1184. The ring is not cut here, and being far above the target it is
    // read at the top speed, so one block takes about 480 x 1.005 = 482 frames.
    sine.pushFrames (preview, 4736);
    call.run (preview, 441);
    EXPECT_NEAR (preview.getNumQueued(), 4736 - 480 * 1.005, 2) << "exactly 4 x target is not cut";

    // This tops the ring up to 4737, one frame over 4 x target; the next call cuts it back to 1184
    // and then plays a block at the top speed, so no silence comes out of the cut.
    sine.pushFrames (preview, 4737 - preview.getNumQueued());
    call.run (preview, 441);
    EXPECT_NEAR (preview.getNumQueued(), 1184 - 480 * 1.005, 2);
    EXPECT_GT (call.peak (0, 0, 441), 0.1f);
}

// The speed shows in the frames one large Preview block consumes.
struct SpeedCase
{
    const char* label;
    double previewRate;
    int previewBlock;
    // The ring is filled to this multiple of the target before the one measured call.
    double fillFactor;
    // Expected frames consumed per block divided by the nominal previewBlock x ratio.
    double expectedSpeedOverRatio;
};

class PreviewSpeedTest : public testing::TestWithParam<SpeedCase> {};

TEST_P (PreviewSpeedTest, ReadSpeedFollowsTheFillLevel)
{
    const auto& c = GetParam();
    TestDeviceType type;
    PreviewOutput preview;
    SineSource sine;
    started (preview, type, speakers (c.previewRate, c.previewBlock));
    PreviewCall call (2, c.previewBlock);

    const auto ratio = 48000.0 / c.previewRate;
    // For example 4800 + 512 + 192 = 5504 frames at 48 kHz, and 4410 x 48000/44100 + 704 = 5504 as
    // well at 44.1 kHz.
    const auto target = c.previewBlock * ratio + 512 + 192;
    const auto fill = (int) std::lround (target * c.fillFactor);
    // The pushes use 512-frame blocks, matching the 512 in the target formula above.
    sine.pushFrames (preview, fill, 512);

    call.run (preview, c.previewBlock);
    const auto consumed = fill - preview.getNumQueued();
    // At the target a 4800-sample block takes 4800 frames. Above it, even at 3.5 x target, it
    // takes 4800 x 1.005 = 4824, which is where the speed stops rising; within one frame of either
    // value passes.
    EXPECT_NEAR (consumed, c.previewBlock * ratio * c.expectedSpeedOverRatio, 1.0);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, PreviewSpeedTest,
    testing::Values (SpeedCase { "AtTarget48k", 48000, 4800, 1.0, 1.0 },
                     SpeedCase { "TwiceTarget48k", 48000, 4800, 2.0, 1.005 },
                     SpeedCase { "AtTarget44k", 44100, 4410, 1.0, 1.0 },
                     SpeedCase { "TwiceTarget44k", 44100, 4410, 2.0, 1.005 },
                     SpeedCase { "FarAboveTargetIsLimited", 44100, 4410, 3.5, 1.005 }),
    [] (const auto& info) { return std::string (info.param.label); });

//==============================================================================
// Cases that must give silence without touching the main output; the ring is left as it was.
TEST (PreviewSilence, EmptyRingDryRingOversizedBlockAndExtremeRatio)
{
    // Each block below uses a fresh PreviewOutput, so no state carries over from one case to the
    // next.
    TestDeviceType type;
    SineSource sine;

    {
        PreviewOutput preview;
        // Nothing was pushed, so the first call must give zeros and not the 9.0 filler.
        started (preview, type, speakers (48000, 512));
        PreviewCall call (2, 512);
        call.run (preview, 512);
        EXPECT_TRUE (call.silent (512)) << "empty ring";
    }
    {
        PreviewOutput preview;
        started (preview, type, speakers (48000, 256));
        // The device announced 256-sample blocks, but the call asks for 1024; the output must be
        // silent and all 4000 queued frames must be left in place.
        PreviewCall call (2, 1024);
        sine.pushFrames (preview, 4000);
        call.run (preview, 1024);
        EXPECT_TRUE (call.silent (1024)) << "block larger than the device announced";
        EXPECT_EQ (preview.getNumQueued(), 4000);
    }
    {
        PreviewOutput preview;
        started (preview, type, speakers (48000, 512));
        PreviewCall call (2, 512);
        // 1216 is the target for 512-sample blocks at 48 kHz: 512 + 512 + 192.
        sine.pushFrames (preview, 1216);
        call.run (preview, 512);
        EXPECT_FALSE (call.silent (512));
        call.run (preview, 512); // 700 left: still enough
        call.run (preview, 512); // under 516 left: the ring ran dry
        EXPECT_TRUE (call.silent (512)) << "dry ring";
        const auto left = preview.getNumQueued();
        // 600 new frames on top of what was left are still short of 1216, so the Preview keeps
        // buffering and consumes nothing.
        sine.pushFrames (preview, 600);
        call.run (preview, 512);
        EXPECT_TRUE (call.silent (512)) << "re-buffers up to the full target";
        EXPECT_EQ (preview.getNumQueued(), left + 600);
        // Only a full target again, 1216 frames, lets the Preview play.
        sine.pushFrames (preview, 1216 - preview.getNumQueued());
        call.run (preview, 512);
        EXPECT_FALSE (call.silent (512));
    }
    {
        // 400 kHz into 48 kHz needs more input per block than the work buffer holds.
        PreviewOutput preview;
        // Here each 512-sample output block would need about 512 x 400000/48000, roughly 4267
        // input frames; the 7168 queued frames are enough to fill a block, so the silence comes
        // from the ratio limit and not from a lack of data.
        started (preview, type, speakers (48000, 512));
        PreviewCall call (2, 512);
        // The same constant block is used as both left and right.
        std::vector<float> block (512, 0.25f);
        for (int i = 0; i < 14; ++i)
            preview.push (block.data(), block.data(), 512, 400000.0);
        call.run (preview, 512);
        EXPECT_TRUE (call.silent (512)) << "rate ratio too large";
        EXPECT_EQ (preview.getNumQueued(), 14 * 512);
    }
}

//==============================================================================
struct ChannelCase
{
    const char* label;
    int channels;
    // The mono expectation 0.1 is the average of 0.4 and -0.2. Channels beyond the second get
    // zeros, not copies.
    std::vector<float> expected; // per output channel, for left 0.4 and right -0.2
};

class PreviewChannelTest : public testing::TestWithParam<ChannelCase> {};

TEST_P (PreviewChannelTest, StereoIsMappedToTheDevicesChannels)
{
    const auto& c = GetParam();
    TestDeviceType type;
    PreviewOutput preview;
    started (preview, type, speakers (48000, 512, c.channels));
    PreviewCall call (c.channels, 512);

    std::vector<float> left (512, 0.4f), right (512, -0.2f);
    // 3072 frames are queued: more than the 1216-frame target, and under four times it, so the
    // ring is read and never cut.
    for (int i = 0; i < 6; ++i)
        preview.push (left.data(), right.data(), 512, 48000.0);

    call.run (preview, 512);
    // The second block is the one checked, sampled every 51 frames across its length.
    call.run (preview, 512);

    for (int ch = 0; ch < c.channels; ++ch)
        for (int i = 0; i < 512; i += 51)
            EXPECT_NEAR (call.buffer.getSample (ch, i), c.expected[(size_t) ch], 1e-5f) << ch << "/" << i;
}

INSTANTIATE_TEST_SUITE_P (Cases, PreviewChannelTest,
                          testing::Values (ChannelCase { "Mono", 1, { 0.1f } },
                                           ChannelCase { "Stereo", 2, { 0.4f, -0.2f } },
                                           ChannelCase { "FourChannels", 4, { 0.4f, -0.2f, 0.0f, 0.0f } }),
                          [] (const auto& info) { return std::string (info.param.label); });

//==============================================================================
// Two clocks that disagree by a constant fraction, over several simulated minutes: the fill must settle
// near its target without ever running dry, the speed must stay inside its limits and the sine must
// come out whole.
struct DriftCase
{
    const char* label;
    int engineBlock;
    double previewRate;
    int previewBlock;
    // A factor on the Preview's sample rate: 0.003 shortens its period by that fraction.
    double drift; // how much faster the Preview's clock runs than the engine's
};

class PreviewDriftTest : public testing::TestWithParam<DriftCase> {};

TEST_P (PreviewDriftTest, FillSettlesWithoutGapsOrJumps)
{
    const auto& c = GetParam();
    // Samples from the first 90 simulated seconds are left out of every statistic, giving the fill
    // time to settle.
    constexpr double seconds = 300.0, warmUp = 90.0;

    TestDeviceType type;
    PreviewOutput preview;
    SineSource sine;
    started (preview, type, speakers (c.previewRate, c.previewBlock));
    PreviewCall call (2, c.previewBlock);

    const auto ratio = 48000.0 / c.previewRate;
    // The engine's block counts here when it is larger than 512; for example 1024 x 1.0 + 512 +
    // 192 = 1728 in the small-block case.
    const auto target = c.previewBlock * ratio + juce::jmax (512, c.engineBlock) + 192.0;
    const auto enginePeriod = c.engineBlock / 48000.0;
    const auto previewPeriod = c.previewBlock / (c.previewRate * (1.0 + c.drift));

    // The Preview clock starts half a period late, so the two clocks are staggered and no call
    // coincides with a push.
    double tEngine = 0.0, tPreview = 0.5 * previewPeriod;
    long long pushed = 0, consumedAfterWarmUp = 0, outputAfterWarmUp = 0;
    long long silentBlocksAfterWarmUp = 0, jumps = 0;
    double fillSum = 0.0, minFill = 1e9, maxFill = 0.0;
    long long fillCount = 0;
    float prev2 = 0.0f, prev1 = 0.0f;
    bool havePrevious = false;
    double worstSecondDifference = 0.0;

    // The sine's curvature bounds its second difference; a lost or repeated frame exceeds that many times.
    const auto omega = 2.0 * juce::MathConstants<double>::pi * 440.0 * ratio / c.previewRate * 1.01;
    // A sine of amplitude A has a second difference of at most about A x omega², with A = 0.5
    // here, and 1.5 is a margin on top. At 48 kHz, omega is about 0.0582, giving a bound near
    // 0.0026.
    const auto maxSecondDifference = 0.5 * omega * omega * 1.5 + 1e-4;

    while (tPreview < seconds)
    {
        // Events run in time order: the engine pushes whenever its clock has not passed the
        // Preview's, and the Preview plays otherwise.
        if (tEngine <= tPreview)
        {
            sine.push (preview, c.engineBlock);
            pushed += c.engineBlock;
            tEngine += enginePeriod;
            continue;
        }

        const auto before = preview.getNumQueued();
        const auto pushedBefore = pushed;
        call.run (preview, c.previewBlock);
        tPreview += previewPeriod;

        if (tPreview < warmUp)
            continue;

        // Frames taken from the ring by this call, summed over all calls after warm-up to measure
        // the mean read speed.
        consumedAfterWarmUp += before - preview.getNumQueued() + (pushed - pushedBefore);
        outputAfterWarmUp += c.previewBlock;
        // The fill is sampled just before each call, which is its lowest point within a Preview
        // period.
        fillSum += before;
        minFill = juce::jmin (minFill, (double) before);
        maxFill = juce::jmax (maxFill, (double) before);
        ++fillCount;

        if (call.silent (c.previewBlock))
            ++silentBlocksAfterWarmUp;

        for (int i = 0; i < c.previewBlock; ++i)
        {
            const auto y = call.buffer.getSample (0, i);
            if (havePrevious)
            {
                const auto d2 = std::abs ((double) y - 2.0 * prev1 + prev2);
                worstSecondDifference = juce::jmax (worstSecondDifference, d2);
                if (d2 > maxSecondDifference)
                    ++jumps;
            }
            prev2 = prev1;
            prev1 = y;
            // The check starts once two earlier samples are known in this block, or once the older
            // of the two carried over is nonzero.
            havePrevious = prev2 != 0.0f || i > 1;
        }
    }

    const auto meanFill = fillSum / (double) fillCount;
    // Ring frames consumed per output frame, scaled to engine frames; 1.0 means the nominal ratio.
    const auto speed = (double) consumedAfterWarmUp / ((double) outputAfterWarmUp * ratio);

    EXPECT_EQ (silentBlocksAfterWarmUp, 0) << "re-buffered after warm-up";
    EXPECT_EQ (jumps, 0) << "worst second difference " << worstSecondDifference << " (bound " << maxSecondDifference << ")";
    EXPECT_NEAR (meanFill, target, 0.05 * target) << "min " << minFill << " max " << maxFill;
    // Even the lowest fill must still cover one block at the top speed plus four frames of margin,
    // so the Preview never ran dry.
    EXPECT_GT (minFill, c.previewBlock * ratio * 1.005 + 4);
    // With the Preview 0.003 faster, 1/(1.003) is about 0.99701: each of its blocks must take that
    // much less so that consumption matches the engine's fixed output.
    EXPECT_NEAR (speed, 1.0 / (1.0 + c.drift), 0.0002) << "the read speed follows the clock drift";
    EXPECT_LE (std::abs (speed - 1.0), 0.005);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, PreviewDriftTest,
    testing::Values (DriftCase { "PreviewFaster", 480, 48000, 512, 0.003 },
                     DriftCase { "PreviewSlower", 480, 48000, 512, -0.003 },
                     DriftCase { "ResampledPreviewFaster", 480, 44100, 441, 0.003 },
                     DriftCase { "ResampledPreviewSlower", 480, 44100, 441, -0.003 },
                     DriftCase { "SmallEngineBlocksPreviewFaster", 128, 48000, 1024, 0.003 }),
    [] (const auto& info) { return std::string (info.param.label); });

//==============================================================================
TEST (PreviewRealTime, PushAndCallbackNeverAllocate)
{
    TestDeviceType type;
    PreviewOutput preview;
    SineSource sine;
    // Sized in advance to the largest push, so the resize in push never allocates while the
    // counter is on.
    sine.left.resize (1024);
    sine.right.resize (1024);
    // A mono device also exercises the mixdown path under the counter.
    started (preview, type, speakers (44100, 441, 1));
    PreviewCall call (1, 1024);

    int playedBlocks = 0;
    // Counting starts only after the device is started and both the Preview and the call buffer
    // have been set up.
    ScopedAllocationCounter counter;

    for (int i = 0; i < 2000; ++i)
    {
        sine.push (preview, i % 7 == 0 ? 1024 : 480); // bigger pushes raise the target as they go
        call.run (preview, 441);
        // Counted so the test proves audio actually played, and not only that the silent paths
        // avoid allocating.
        playedBlocks += call.silent (441) ? 0 : 1;
        if (i % 97 == 0)
            call.run (preview, 1024); // too long a block: silence
        if (i % 13 == 0)
            for (int k = 0; k < 6; ++k)
                call.run (preview, 441); // runs dry, buffers again
    }

    // Each push and every callback shape in the loop, normal, oversized, running dry and
    // re-buffering, ran on this thread with the counter on.
    EXPECT_EQ (counter.count(), 0);
    EXPECT_GT (playedBlocks, 1000);
}

// Real threads on both sides of the ring (for the thread sanitizer tree): the engine's thread pushes all
// the time while the message thread starts and stops Preview devices, each with its own device thread.
TEST (PreviewRealTime, ProducerRunsOnWhileDevicesStartAndStop)
{
    TestDeviceType type;
    PreviewOutput preview;
    std::atomic<bool> producing { true };
    std::atomic<int> playedBlocks { 0 };

    // The producer keeps the ring under 3000 frames and yields while it is full, so it runs
    // through every start and stop without waiting on them.
    std::thread producer ([&]
    {
        SineSource sine;
        while (producing)
        {
            if (preview.getNumQueued() < 3000)
                sine.push (preview, 480);
            else
                std::this_thread::yield();
        }
    });

    for (int cycle = 0; cycle < 4; ++cycle)
    {
        // Block sizes alternate between 256 and 441 from one cycle to the next, so each new device
        // differs from the last.
        started (preview, type, speakers (48000, cycle % 2 == 0 ? 256 : 441));
        const auto block = preview.device->getCurrentBufferSizeSamples();

        std::atomic<bool> deviceRunning { true };
        // Stands in for the device's own thread: it calls the Preview about every 200 microseconds
        // while the producer pushes.
        std::thread deviceThread ([&]
        {
            PreviewCall call (2, block);
            while (deviceRunning)
            {
                call.run (preview, block);
                if (! call.silent (block))
                    ++playedBlocks;
                std::this_thread::sleep_for (std::chrono::microseconds (200));
            }
        });

        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        deviceRunning = false; // the device's thread ends inside its stop()
        // The device thread is joined before stop(), so no callback is still running when the
        // device is released.
        deviceThread.join();
        preview.stop();
    }

    producing = false;
    producer.join();

    // At least one block must have played across the four devices, while the producer was running
    // the whole time.
    EXPECT_GT (playedBlocks.load(), 0);
    EXPECT_EQ (preview.device, nullptr);
}

//==============================================================================
// A failed Preview device: one that reports an error, or one that quietly stops playing (JUCE 7.0.5's
// WASAPI device shuts down without any report when its endpoint disappears).
enum class Failure { reportsError, stopsPlaying };

class PreviewFailureTest : public testing::TestWithParam<Failure> {};

TEST_P (PreviewFailureTest, EngineStopsTheFailedPreviewAndReportsItOnce)
{
    // A real engine is used so that its timer, its failure handling and onPreviewFailed are
    // exercised together.
    AudioEngine engine;
    engine.stopTimer(); // the test ticks the timer itself

    auto* type = new TestDeviceType();
    type->devices = { speakers (48000, 512) };
    // The device manager takes ownership of the type; the raw pointer is kept only to set the
    // devices.
    engine.deviceManager.addAudioDeviceType (std::unique_ptr<juce::AudioIODeviceType> (type));
    engine.deviceManager.setCurrentAudioDeviceType ("Vocanta Test", false);

    int failures = 0;
    // Runs from timerCallback; it checks that the Preview is stopped before it is called.
    engine.onPreviewFailed = [&]
    {
        EXPECT_EQ (engine.preview.device, nullptr) << "already stopped when reported";
        ++failures;
    };

    ASSERT_EQ (engine.startPreview ("Speakers"), "");
    // A tick while the device is healthy reports nothing.
    engine.timerCallback();
    EXPECT_EQ (failures, 0);
    EXPECT_FALSE (engine.preview.hasFailed());

    if (GetParam() == Failure::reportsError)
        engine.preview.audioDeviceError ("gone");
    else
        dynamic_cast<TestDevice&> (*engine.preview.device).playing = false;

    EXPECT_TRUE (engine.preview.hasFailed());
    engine.timerCallback();
    // Two ticks after the failure give exactly one report, and the failure flag is cleared once it
    // has been handled.
    engine.timerCallback();

    EXPECT_EQ (failures, 1);
    EXPECT_EQ (engine.preview.device, nullptr);
    EXPECT_FALSE (engine.preview.hasFailed());

    std::vector<float> block (480, 0.5f);
    // Pushes after the failure queue nothing, because the failed device was stopped.
    engine.preview.push (block.data(), block.data(), 480, 48000.0);
    EXPECT_EQ (engine.preview.getNumQueued(), 0);

    // Starting again on the same name must work and leave nothing from the earlier failure to
    // report.
    ASSERT_EQ (engine.startPreview ("Speakers"), "");
    EXPECT_FALSE (engine.preview.hasFailed()) << "a new start clears the failure";
    engine.timerCallback();
    EXPECT_EQ (failures, 1);
}

INSTANTIATE_TEST_SUITE_P (Cases, PreviewFailureTest,
                          testing::Values (Failure::reportsError, Failure::stopsPlaying),
                          [] (const auto& info)
                          { return std::string (info.param == Failure::reportsError ? "ReportsError" : "StopsPlaying"); });

//==============================================================================
struct EngineStartCase
{
    const char* label;
    bool haveType;
    std::vector<juce::String> outputs;
    int defaultIndex;
    juce::String requested;
    juce::String expectedError;
    juce::String expectedDevice;
};

class EnginePreviewStartTest : public testing::TestWithParam<EngineStartCase> {};

TEST_P (EnginePreviewStartTest, ChoosesTheDeviceOrExplainsWhyNot)
{
    const auto& c = GetParam();
    AudioEngine engine;

    if (c.haveType)
    {
        auto* type = new TestDeviceType();
        for (auto& name : c.outputs)
            type->devices.push_back ({ name, { 48000 }, { 48000 } });
        type->defaultIndex = c.defaultIndex;
        engine.deviceManager.addAudioDeviceType (std::unique_ptr<juce::AudioIODeviceType> (type));
        engine.deviceManager.setCurrentAudioDeviceType ("Vocanta Test", false);
    }
    else if (engine.deviceManager.getCurrentDeviceTypeObject() != nullptr)
    {
        GTEST_SKIP() << "this system has a real device type";
    }

    // An empty requested name asks for the default output, skipping the cable device.
    EXPECT_EQ (engine.startPreview (c.requested), c.expectedError);

    if (c.expectedDevice.isEmpty())
        EXPECT_EQ (engine.preview.device, nullptr);
    else
    {
        ASSERT_NE (engine.preview.device, nullptr);
        EXPECT_EQ (engine.preview.device->getName(), c.expectedDevice);
    }

    // stopPreview must leave no device, whether the start succeeded or not.
    engine.stopPreview();
    EXPECT_EQ (engine.preview.device, nullptr);
}

// The name of a virtual cable output, which the cases below expect startPreview to pass over
// whether it is the default or the name asked for.
const juce::String cable = "CABLE Input (VB-Audio Virtual Cable)";

INSTANTIATE_TEST_SUITE_P (
    Cases, EnginePreviewStartTest,
    testing::Values (
        EngineStartCase { "NoDeviceType", false, {}, 0, "Speakers", "No audio devices", {} },
        EngineStartCase { "OnlyTheCable", true, { cable }, 0, {}, "No speakers or headphones found", {} },
        EngineStartCase { "DefaultIsTheCable", true, { cable, "Speakers", "Headphones" }, 0, {}, {}, "Speakers" },
        EngineStartCase { "DefaultDevice", true, { cable, "Speakers", "Headphones" }, 2, {}, {}, "Headphones" },
        EngineStartCase { "NamedDevice", true, { "Speakers", "Headphones" }, 0, "Headphones", {}, "Headphones" },
        // A stored cable counts as no choice: the Preview never plays into the cable.
        EngineStartCase { "NamedCableIsTheDefault", true, { cable, "Speakers", "Headphones" }, 2, cable, {}, "Headphones" },
        EngineStartCase { "NamedCableAlone", true, { cable }, 0, cable, "No speakers or headphones found", {} },
        EngineStartCase { "VanishedDevice", true, { "Speakers" }, 0, "Headphones",
                          "Couldn't find the device \"Headphones\"", {} }),
    [] (const auto& info) { return std::string (info.param.label); });

TEST (EnginePreview, AFailedStartKeepsNothingRunningButAnEarlierErrorKeepsThePreview)
{
    AudioEngine engine;
    auto* type = new TestDeviceType();
    type->devices = { { cable, { 48000 }, { 48000 } }, speakers (48000, 512) };
    engine.deviceManager.addAudioDeviceType (std::unique_ptr<juce::AudioIODeviceType> (type));
    engine.deviceManager.setCurrentAudioDeviceType ("Vocanta Test", false);

    ASSERT_EQ (engine.startPreview ("Speakers"), "");
    auto* running = engine.preview.device.get();

    // The speakers disappear from the list, while the Preview is still playing on the device
    // created earlier.
    type->devices = { { cable, { 48000 }, { 48000 } } };
    // With only the cable left, no device can be chosen, so the call returns an error before
    // touching the running Preview.
    EXPECT_EQ (engine.startPreview ({}), "No speakers or headphones found");
    EXPECT_EQ (engine.preview.device.get(), running) << "a name that cannot be chosen leaves the Preview alone";

    // The named device no longer exists: this start is actually attempted, so the running Preview
    // is stopped first and then the lookup fails.
    EXPECT_EQ (engine.startPreview ("Speakers"), "Couldn't find the device \"Speakers\"");
    EXPECT_EQ (engine.preview.device, nullptr) << "a real start attempt stops the running Preview first";
}
} // namespace

namespace
{
// Mute silences the main output only: the Preview still gets the processed voice.
TEST (EnginePreview, MutedEngineStillFeedsThePreview)
{
    AudioEngine engine;
    engine.stopTimer();
    auto* type = new TestDeviceType();
    type->devices = { speakers (48000, 480) };
    engine.deviceManager.addAudioDeviceType (std::unique_ptr<juce::AudioIODeviceType> (type));
    engine.deviceManager.setCurrentAudioDeviceType ("Vocanta Test", false);
    // The Preview block of 480 matches the engine's block, so the target is 480 + 512 + 192 =
    // 1184.
    ASSERT_EQ (engine.startPreview ("Speakers"), "");

    juce::Array<double> attempts;
    TestDevice mainDevice ({ "Main", { 48000 }, { 48000 }, 480, 2 }, attempts);
    mainDevice.open ({}, 3, 48000, 0);
    engine.muted = true;
    engine.inputMode = 2;
    // The engine is prepared against the main device as a real device manager would do before its
    // first callback.
    engine.audioDeviceAboutToStart (&mainDevice);

    juce::AudioBuffer<float> input (2, 480), output (2, 480);
    for (int i = 0; i < 480; ++i)
        for (int ch = 0; ch < 2; ++ch)
            input.setSample (ch, i, 0.5f * std::sin ((float) i * 0.0576f));

    for (int block = 0; block < 4; ++block)
    {
        // The same input goes in four times; the main output must stay silent on every block
        // because of the mute.
        engine.audioDeviceIOCallbackWithContext (input.getArrayOfReadPointers(), 2, output.getArrayOfWritePointers(),
                                                 2, 480, {});
        EXPECT_EQ (output.getMagnitude (0, 480), 0.0f);
    }

    // Each engine block pushes all 480 frames into the Preview even while muted, giving 1920
    // frames, which is above the 1184-frame target.
    EXPECT_EQ (engine.preview.getNumQueued(), 4 * 480);
    PreviewCall call (2, 480);
    call.run (engine.preview, 480);
    // The queue is above the target, so the first call plays, and its peak shows the voice got
    // through to the Preview.
    EXPECT_GT (call.peak (0, 0, 480), 0.3f);
}
} // namespace
