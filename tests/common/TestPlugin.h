#pragma once

// An in-process plugin with chosen buses, gain and state, for tests of code that hosts plugins.

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace vocanta::test
{
// What a TestPlugin saw; shared, so a test can still read it after the plugin has been deleted.
struct TestPluginProbe
{
    static constexpr int maxRecordedChannels = 32;

    std::atomic<int> processCalls { 0 };
    std::atomic<int> prepareCalls { 0 };
    std::atomic<int> releaseCalls { 0 };
    std::atomic<int> stateLoads { 0 };            // calls of setStateInformation
    std::atomic<int> largestBlock { 0 };          // most samples given in one processBlock
    std::atomic<bool> overran { false };          // a block longer than the prepared block size
    std::atomic<int> channelsGiven { 0 };         // channels of the last buffer
    std::atomic<int> midiEventsSeen { 0 };        // MIDI events found in the incoming buffers
    std::atomic<double> preparedRate { 0.0 };
    std::atomic<int> preparedBlock { 0 };
    std::atomic<bool> destroyed { false };
    std::atomic<bool> destroyedOffMessageThread { false };
    std::atomic<bool> destroyedWhilePreparing { false };  // deleted while its prepareToPlay was running
    float firstInput[maxRecordedChannels] {};     // sample 0 of each channel of the last block, as given
};

class TestPlugin : public juce::AudioPluginInstance
{
public:
    struct Options
    {
        juce::String name { "Test Plugin" };
        juce::String formatName { "Test" };      // as the plugin describes itself
        juce::String identifier;                 // its file or identifier; empty: "test:" and the name
        std::vector<int> inputBuses { 2 };       // channel count of each input bus
        std::vector<int> outputBuses { 2 };      // channel count of each output bus
        float gain = 1.0f;                       // applied to every channel that has an input
        float fill = 0.0f;                       // written to output channels without an input
        bool emitsMidi = false;                  // leaves a note-on in the MIDI buffer
        juce::MemoryBlock state;                 // returned by getStateInformation
        std::function<bool (const BusesLayout&)> acceptsLayout;   // empty: any layout
        std::function<void()> onPrepare;         // runs inside prepareToPlay, e.g. to pump messages
    };

    explicit TestPlugin (Options o)
        : AudioPluginInstance (makeBuses (o)),
          options (std::move (o)),
          probe (std::make_shared<TestPluginProbe>()),
          gain (options.gain),
          state (options.state)
    {
    }

    ~TestPlugin() override
    {
        probe->destroyedOffMessageThread = ! juce::MessageManager::getInstance()->isThisTheMessageThread();
        probe->destroyedWhilePreparing = preparing;
        probe->destroyed = true;
    }

    static std::unique_ptr<TestPlugin> make (Options o) { return std::make_unique<TestPlugin> (std::move (o)); }
    static std::unique_ptr<TestPlugin> make() { return make (Options()); }

    //==============================================================================
    const juce::String getName() const override { return options.name; }

    void fillInPluginDescription (juce::PluginDescription& d) const override
    {
        d.name = options.name;
        d.descriptiveName = options.name;
        d.pluginFormatName = options.formatName;
        d.manufacturerName = "Vocanta Tests";
        d.fileOrIdentifier = options.identifier.isNotEmpty() ? options.identifier : "test:" + options.name;
        d.uniqueId = (int) options.name.hashCode();
        d.numInputChannels = getTotalNumInputChannels();
        d.numOutputChannels = getTotalNumOutputChannels();
    }

    void prepareToPlay (double rate, int block) override
    {
        ++probe->prepareCalls;

        if (options.onPrepare)
        {
            preparing = true;
            options.onPrepare();
            preparing = false;
        }

        // What the plugin is prepared for once this call has returned (a prepare may run inside onPrepare).
        probe->preparedRate = rate;
        probe->preparedBlock = block;
    }

    void releaseResources() override { ++probe->releaseCalls; }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        const auto n = buffer.getNumSamples();
        ++probe->processCalls;
        probe->channelsGiven = buffer.getNumChannels();
        probe->midiEventsSeen += midi.getNumEvents();

        if (n > probe->largestBlock)
            probe->largestBlock = n;

        if (n > probe->preparedBlock)
            probe->overran = true;

        for (int ch = 0; ch < juce::jmin (buffer.getNumChannels(), TestPluginProbe::maxRecordedChannels); ++ch)
            probe->firstInput[ch] = n > 0 ? buffer.getSample (ch, 0) : 0.0f;

        const auto ins = getTotalNumInputChannels();
        const auto outs = getTotalNumOutputChannels();
        const auto g = gain.load();

        for (int ch = 0; ch < juce::jmin (outs, buffer.getNumChannels()); ++ch)
        {
            if (ch < ins)
                buffer.applyGain (ch, 0, n, g);
            else
                juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), options.fill, n);
        }

        if (options.emitsMidi)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
    }

    using AudioPluginInstance::processBlock;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return options.emitsMidi; }
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& dest) override { dest = state; }
    void setStateInformation (const void* data, int size) override
    {
        ++probe->stateLoads;
        state.replaceAll (data, (size_t) size);
    }

    bool isBusesLayoutSupported (const BusesLayout& layout) const override
    {
        return ! options.acceptsLayout || options.acceptsLayout (layout);
    }

    //==============================================================================
    Options options;
    std::shared_ptr<TestPluginProbe> probe;
    std::atomic<float> gain;
    juce::MemoryBlock state;

private:
    bool preparing = false;

    static BusesProperties makeBuses (const Options& o)
    {
        BusesProperties buses;

        for (size_t i = 0; i < o.inputBuses.size(); ++i)
            buses.addBus (true, "Input " + juce::String ((int) i + 1),
                          juce::AudioChannelSet::canonicalChannelSet (o.inputBuses[i]), true);

        for (size_t i = 0; i < o.outputBuses.size(); ++i)
            buses.addBus (false, "Output " + juce::String ((int) i + 1),
                          juce::AudioChannelSet::canonicalChannelSet (o.outputBuses[i]), true);

        return buses;
    }
};
} // namespace vocanta::test
