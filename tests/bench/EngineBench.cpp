// The engine's callback per stereo block, with an empty chain (gate off and on, and with the Preview running)
// and with 8 pass-through in-process plugins, beside the floor (a plain copy in and out of the same buffers
// with an input and an output meter) and beside JUCE's AudioProcessorGraph running the same 8 processors in
// series, metered the same way. Every case plays the same bursty, speech-like input. Compare ratios within
// one interleaved run.

#include "engine/AudioEngine.h"
#include "engine/DeviceChannels.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int numPlugins = 8;

// A stereo effect that leaves its buffer as it is.
class PassThroughPlugin : public juce::AudioPluginInstance
{
public:
    PassThroughPlugin()
        : juce::AudioPluginInstance (BusesProperties()
                                         .withInput ("Input", juce::AudioChannelSet::stereo())
                                         .withOutput ("Output", juce::AudioChannelSet::stereo()))
    {
    }

    void fillInPluginDescription (juce::PluginDescription& d) const override
    {
        d.name = getName();
        d.pluginFormatName = "Internal";
        d.numInputChannels = d.numOutputChannels = 2;
    }

    const juce::String getName() const override                   { return "Pass Through"; }
    void prepareToPlay (double, int) override                     {}
    void releaseResources() override                              {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    double getTailLengthSeconds() const override                  { return 0.0; }
    bool acceptsMidi() const override                             { return false; }
    bool producesMidi() const override                            { return false; }
    juce::AudioProcessorEditor* createEditor() override           { return nullptr; }
    bool hasEditor() const override                               { return false; }
    int getNumPrograms() override                                 { return 1; }
    int getCurrentProgram() override                              { return 0; }
    void setCurrentProgram (int) override                         {}
    const juce::String getProgramName (int) override              { return {}; }
    void changeProgramName (int, const juce::String&) override    {}
    void getStateInformation (juce::MemoryBlock&) override        {}
    void setStateInformation (const void*, int) override         {}
};

// Only what audioDeviceAboutToStart reads.
class BenchDevice : public juce::AudioIODevice
{
public:
    explicit BenchDevice (int block) : juce::AudioIODevice ("Bench", "Bench"), blockSize (block) {}

    juce::StringArray getOutputChannelNames() override          { return { "L", "R" }; }
    juce::StringArray getInputChannelNames() override           { return { "L", "R" }; }
    juce::Array<double> getAvailableSampleRates() override      { return { rate }; }
    juce::Array<int> getAvailableBufferSizes() override         { return { blockSize }; }
    int getDefaultBufferSize() override                         { return blockSize; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override                                       {}
    bool isOpen() override                                      { return true; }
    void start (juce::AudioIODeviceCallback*) override          {}
    void stop() override                                        {}
    bool isPlaying() override                                   { return true; }
    juce::String getLastError() override                        { return {}; }
    int getCurrentBufferSizeSamples() override                  { return blockSize; }
    double getCurrentSampleRate() override                      { return rate; }
    int getCurrentBitDepth() override                           { return 32; }
    juce::BigInteger getActiveOutputChannels() const override   { return 3; }
    juce::BigInteger getActiveInputChannels() const override    { return 3; }
    int getOutputLatencyInSamples() override                    { return 0; }
    int getInputLatencyInSamples() override                     { return 0; }

    int blockSize;
};

// One second of speech-like input, played in a loop: voiced bursts (a fundamental with two harmonics under
// a smooth envelope, peaking near -12 dBFS) with pauses of low noise at -60 dBFS between them. Some pauses
// are shorter than the gate's hold and some longer, so the gate opens, holds, releases, closes and attacks
// again, as it does on a voice. A second of stereo stays within the core's own cache, as a device's fresh
// block would.
struct BurstyInput
{
    static constexpr int length = 48 * 1024;

    BurstyInput()
    {
        left.assign ((size_t) length, 0.0f);
        right.assign ((size_t) length, 0.0f);

        // Burst start, length (in ms) and fundamental (Hz); silence elsewhere.
        const struct { int startMs, lengthMs; double hz; } bursts[] = {
            { 0, 200, 140.0 }, { 280, 150, 180.0 }, { 830, 170, 120.0 }
        };

        juce::Random noise (42);

        for (int i = 0; i < length; ++i)
        {
            const auto t = i / rate;
            float v = 0.001f * (noise.nextFloat() * 2.0f - 1.0f);

            for (const auto& b : bursts)
            {
                const auto start = b.startMs * 0.001, end = start + b.lengthMs * 0.001;

                if (t < start || t >= end)
                    continue;

                const auto edge = std::min ({ 1.0, (t - start) / 0.01, (end - t) / 0.02 });
                const auto envelope = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * edge);
                const auto phase = 2.0 * juce::MathConstants<double>::pi * b.hz * t;
                v += (float) (0.15 * envelope * (std::sin (phase) + 0.5 * std::sin (2.0 * phase) + 0.25 * std::sin (3.0 * phase)));
            }

            left[(size_t) i] = v;
            right[(size_t) i] = 0.8f * v;
        }
    }

    std::vector<float> left, right;
};

const BurstyInput& burstyInput()
{
    static const BurstyInput input;
    return input;
}

// Device-side buffers shared by every case: the stereo input, taken one block further into the bursty
// signal at every callback, and a stereo output.
struct DeviceBuffers
{
    explicit DeviceBuffers (int n) : numSamples (n)
    {
        output.setSize (2, n);
        output.clear();
    }

    const float* const* ins()
    {
        const auto& input = burstyInput();
        pointers[0] = input.left.data() + position;
        pointers[1] = input.right.data() + position;
        return pointers;
    }

    float* const* outs() { return output.getArrayOfWritePointers(); }

    void advance()
    {
        position += numSamples;

        if (position + numSamples > BurstyInput::length)
            position = 0;
    }

    int numSamples;
    int position = 0;
    const float* pointers[2] {};
    juce::AudioBuffer<float> output;
};

// Copies a block between the device and a host's buffer and raises a meter with its level, measured in
// the same pass, as the engine does: the floor and the graph's host get the engine's own way of doing it,
// so that only the work in between is compared.
void copyMetered (float* dest, const float* source, int n, std::atomic<float>& peak)
{
    AudioEngine::raisePeak (peak, DeviceChannels::copyMeasuring (dest, source, n));
}

//==============================================================================
// The floor: what any engine must do at the least — copy in and out, metering the input and the output.
void BM_PlainCopy (benchmark::State& state)
{
    const auto n = (int) state.range (0);
    DeviceBuffers device (n);
    juce::AudioBuffer<float> work;
    work.setSize (2, n);
    std::atomic<float> inputPeak { 0.0f }, outputPeak { 0.0f };

    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
            copyMetered (work.getWritePointer (ch), device.ins()[ch], n, inputPeak);

        for (int ch = 0; ch < 2; ++ch)
            copyMetered (device.outs()[ch], work.getReadPointer (ch), n, outputPeak);

        benchmark::ClobberMemory();
        device.advance();
    }
}

std::unique_ptr<Chain> makeChain (int plugins)
{
    auto chain = std::make_unique<Chain>();

    for (int i = 0; i < plugins; ++i)
    {
        auto slot = std::make_unique<Slot>();
        slot->plugin = std::make_unique<PassThroughPlugin>();
        chain->slots.push_back (std::move (slot));
    }

    return chain;
}

enum class Extra { none, gate, preview };

void runEngine (benchmark::State& state, int plugins, Extra extra)
{
    const auto n = (int) state.range (0);
    DeviceBuffers device (n);
    BenchDevice benchDevice (n);

    AudioEngine engine;
    engine.stopTimer();
    engine.inputMode = 2;
    engine.gate.enabled = extra == Extra::gate;
    engine.audioDeviceAboutToStart (&benchDevice);

    auto chain = makeChain (plugins);
    chain->prepare (rate, n);
    engine.setChain (std::move (chain));

    // The Preview device's side runs in the same loop, one block per engine block, as it would on its own
    // thread at the same rate.
    BenchDevice previewDevice (n);
    juce::AudioBuffer<float> previewOutput (2, n);

    if (extra == Extra::preview)
    {
        engine.preview.audioDeviceAboutToStart (&previewDevice);
        engine.preview.enabled = true;
    }

    auto runBlock = [&]
    {
        engine.audioDeviceIOCallbackWithContext (device.ins(), 2, device.outs(), 2, n, {});

        if (extra == Extra::preview)
            engine.preview.audioDeviceIOCallbackWithContext (nullptr, 0, previewOutput.getArrayOfWritePointers(), 2, n, {});

        device.advance();
    };

    // Past the 60 ms crossfade, then the fading chain is gone.
    for (int done = 0; done < (int) rate / 5; done += n)
        runBlock();
    engine.timerCallback();

    for (auto _ : state)
    {
        runBlock();
        benchmark::ClobberMemory();
    }

    engine.preview.enabled = false;
}

void BM_EngineEmptyChain (benchmark::State& state)        { runEngine (state, 0, Extra::none); }
void BM_EngineEmptyChainGateOn (benchmark::State& state)  { runEngine (state, 0, Extra::gate); }
void BM_EngineEmptyChainPreview (benchmark::State& state) { runEngine (state, 0, Extra::preview); }
void BM_Engine8Plugins (benchmark::State& state)          { runEngine (state, numPlugins, Extra::none); }

// The same 8 processors in series in JUCE's graph, fed, metered and read the way a host would: the
// device's input copied into the graph's buffer and metered, the graph run, the result metered and copied
// out.
void BM_Graph8Plugins (benchmark::State& state)
{
    using Graph = juce::AudioProcessorGraph;
    const auto n = (int) state.range (0);
    DeviceBuffers device (n);

    Graph graph;
    graph.setPlayConfigDetails (2, 2, rate, n);

    auto input = graph.addNode (std::make_unique<Graph::AudioGraphIOProcessor> (Graph::AudioGraphIOProcessor::audioInputNode));
    auto previous = input;

    for (int i = 0; i < numPlugins; ++i)
    {
        auto node = graph.addNode (std::make_unique<PassThroughPlugin>());
        for (int ch = 0; ch < 2; ++ch)
            graph.addConnection ({ { previous->nodeID, ch }, { node->nodeID, ch } });
        previous = node;
    }

    auto output = graph.addNode (std::make_unique<Graph::AudioGraphIOProcessor> (Graph::AudioGraphIOProcessor::audioOutputNode));
    for (int ch = 0; ch < 2; ++ch)
        graph.addConnection ({ { previous->nodeID, ch }, { output->nodeID, ch } });

    graph.prepareToPlay (rate, n);

    juce::AudioBuffer<float> buffer;
    buffer.setSize (2, n);
    juce::MidiBuffer midi;

    // The graph allocates on its first blocks after a rebuild.
    for (int i = 0; i < 16; ++i)
        graph.processBlock (buffer, midi);

    std::atomic<float> inputPeak { 0.0f }, outputPeak { 0.0f };

    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
            copyMetered (buffer.getWritePointer (ch), device.ins()[ch], n, inputPeak);

        graph.processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            copyMetered (device.outs()[ch], buffer.getReadPointer (ch), n, outputPeak);

        benchmark::ClobberMemory();
        device.advance();
    }

    graph.releaseResources();
}

// On a shared machine the minimum of the repetitions is the least disturbed figure.
double minimum (const std::vector<double>& v)
{
    return v.empty() ? 0.0 : *std::min_element (v.begin(), v.end());
}

#define VOCANTA_BLOCK_BENCHMARK(fn) \
    BENCHMARK (fn)->Arg (128)->Arg (512)->ComputeStatistics ("min", minimum)

VOCANTA_BLOCK_BENCHMARK (BM_PlainCopy);
VOCANTA_BLOCK_BENCHMARK (BM_EngineEmptyChain);
VOCANTA_BLOCK_BENCHMARK (BM_EngineEmptyChainGateOn);
VOCANTA_BLOCK_BENCHMARK (BM_EngineEmptyChainPreview);
VOCANTA_BLOCK_BENCHMARK (BM_Engine8Plugins);
VOCANTA_BLOCK_BENCHMARK (BM_Graph8Plugins);
} // namespace

// The engine's timer and device manager need JUCE's message machinery.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
