// The engine's callback per stereo block, with an empty chain and with 8 pass-through in-process plugins,
// beside the floor (a plain copy in and out of the same buffers with a peak meter) and beside JUCE's
// AudioProcessorGraph running the same 8 processors in series. Compare ratios within one interleaved run.

#include "engine/AudioEngine.h"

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

// Device-side buffers shared by every case: a stereo input in the voice band, above the gate's threshold
// (white noise would measure the gate's envelope branches at their worst), and a stereo output.
struct DeviceBuffers
{
    explicit DeviceBuffers (int n)
    {
        input.setSize (2, n);
        output.setSize (2, n);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                input.setSample (ch, i, 0.1f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / rate + ch));
        output.clear();
    }

    const float* const* ins() const { return input.getArrayOfReadPointers(); }
    float* const* outs()            { return output.getArrayOfWritePointers(); }

    juce::AudioBuffer<float> input, output;
};

float magnitude (const float* data, int n) noexcept
{
    const auto range = juce::FloatVectorOperations::findMinAndMax (data, n);
    return std::max (std::abs (range.getStart()), std::abs (range.getEnd()));
}

//==============================================================================
// The floor: what any engine must do at the least — copy in, meter, copy out.
void BM_PlainCopy (benchmark::State& state)
{
    const auto n = (int) state.range (0);
    DeviceBuffers device (n);
    juce::AudioBuffer<float> work;
    work.setSize (2, n);
    std::atomic<float> peak { 0.0f };

    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::copy (work.getWritePointer (ch), device.ins()[ch], n);

        const auto m = std::max (magnitude (work.getReadPointer (0), n), magnitude (work.getReadPointer (1), n));
        AudioEngine::raisePeak (peak, m);

        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::copy (device.outs()[ch], work.getReadPointer (ch), n);

        benchmark::ClobberMemory();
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

void runEngine (benchmark::State& state, int plugins, bool gateOn)
{
    const auto n = (int) state.range (0);
    DeviceBuffers device (n);
    BenchDevice benchDevice (n);

    AudioEngine engine;
    engine.stopTimer();
    engine.inputMode = 2;
    engine.gate.enabled = gateOn;
    engine.audioDeviceAboutToStart (&benchDevice);

    auto chain = makeChain (plugins);
    chain->prepare (rate, n);
    engine.setChain (std::move (chain));

    // Past the 60 ms crossfade, then the fading chain is gone.
    for (int done = 0; done < (int) rate / 5; done += n)
        engine.audioDeviceIOCallbackWithContext (device.ins(), 2, device.outs(), 2, n, {});
    engine.timerCallback();

    for (auto _ : state)
    {
        engine.audioDeviceIOCallbackWithContext (device.ins(), 2, device.outs(), 2, n, {});
        benchmark::ClobberMemory();
    }
}

void BM_EngineEmptyChain (benchmark::State& state)       { runEngine (state, 0, false); }
void BM_EngineEmptyChainGateOn (benchmark::State& state) { runEngine (state, 0, true); }
void BM_Engine8Plugins (benchmark::State& state)         { runEngine (state, numPlugins, false); }

// The same 8 processors in series in JUCE's graph, fed and read the way a host would: the device's
// input copied into the graph's buffer, the graph run, the buffer copied out.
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

    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, device.ins()[ch], n);

        graph.processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::copy (device.outs()[ch], buffer.getReadPointer (ch), n);

        benchmark::ClobberMemory();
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
