#pragma once

// An in-process plugin whose parameters have chosen step counts, flags, units and texts, and a listener
// that records what a host's listeners are told about them: for tests of the parameter window.

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vocanta::test
{
struct ParamSetup
{
    juce::String name { "Param" };
    int numSteps = 0x7fffffff;   // JUCE's default for a continuous parameter
    bool discrete = false;
    bool boolean = false;
    float defaultValue = 0.0f;
    float value = 0.0f;
    juce::String unit;
    std::function<juce::String (float)> text;   // empty: the value with two decimals
    // What the parameter keeps of a value it is sent, given the value it holds: a stepped parameter
    // snaps, a refusing one keeps its own. Empty: the value sent.
    std::function<float (float sent, float held)> keep;
};

// Slider, check box and list, each with a default of its own.
inline std::vector<ParamSetup> threeKinds()
{
    ParamSetup slider;
    slider.name = "Level";
    slider.defaultValue = 0.75f;

    ParamSetup toggle;
    toggle.name = "On";
    toggle.boolean = true;
    toggle.discrete = true;
    toggle.numSteps = 2;
    toggle.defaultValue = 1.0f;

    ParamSetup choice;
    choice.name = "Shape";
    choice.discrete = true;
    choice.numSteps = 5;
    choice.defaultValue = 0.5f;

    return { slider, toggle, choice };
}

class SetUpParameter final : public juce::AudioProcessorParameter
{
public:
    explicit SetUpParameter (ParamSetup s) : setup (std::move (s)), value (setup.value) {}

    float getValue() const override { return value.load(); }
    void setValue (float v) override { value = setup.keep ? setup.keep (v, value.load()) : v; }
    float getDefaultValue() const override { return setup.defaultValue; }
    juce::String getName (int maximumLength) const override
    {
        ++nameReads;
        return setup.name.substring (0, maximumLength);
    }
    juce::String getLabel() const override { return setup.unit; }
    float getValueForText (const juce::String& t) const override { return t.getFloatValue(); }
    int getNumSteps() const override { return setup.numSteps; }
    bool isDiscrete() const override { return setup.discrete; }
    bool isBoolean() const override { return setup.boolean; }

    juce::String getText (float v, int maximumLength) const override
    {
        return (setup.text ? setup.text (v) : juce::String (v, 2)).substring (0, maximumLength);
    }

    // A test may rename a parameter or change its texts on the message thread, and then tell the host.
    ParamSetup setup;
    std::atomic<float> value;
    // How often a host read the name.
    mutable std::atomic<int> nameReads { 0 };
};

class ParamTestProcessor final : public juce::AudioProcessor
{
public:
    explicit ParamTestProcessor (const std::vector<ParamSetup>& setups)
    {
        for (const auto& s : setups)
            addParameter (new SetUpParameter (s));
    }

    SetUpParameter& param (int index) { return *static_cast<SetUpParameter*> (getParameters()[index]); }

    // How often a host read each parameter's name.
    std::vector<int> nameReads() const
    {
        std::vector<int> reads;

        for (const auto* p : getParameters())
            reads.push_back (static_cast<const SetUpParameter*> (p)->nameReads.load());

        return reads;
    }

    const juce::String getName() const override { return "Param Test"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    // Automates, as a plugin may from its processing, when the test asks it to: each of the first
    // automatedParameters moves to a new value, and the plugin asks its host to refresh its display. A busy
    // display says in every block that its parameters' details changed, and nothing else.
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override
    {
        const auto block = blocksProcessed.load();
        const auto count = automatedParameters.load();

        for (int i = 0; i < count; ++i)
            param (i).setValueNotifyingHost ((float) ((block + i) % 100) / 100.0f);

        if (count > 0)
            updateHostDisplay();
        else if (busyDisplay.load())
            updateHostDisplay (ChangeDetails().withParameterInfoChanged (true));

        blocksProcessed.store (block + 1);
    }

    using AudioProcessor::processBlock;
    std::atomic<int> automatedParameters { 0 };
    std::atomic<bool> busyDisplay { false };
    std::atomic<int> blocksProcessed { 0 };

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

// What a host learns about one processor's parameters, in order: "begin 2", "value 2 0.5", "end 2".
class HostRecorder final : public juce::AudioProcessorListener
{
public:
    explicit HostRecorder (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostRecorder() override { processor.removeListener (this); }

    juce::StringArray events() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return recorded;
    }

    void clear()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        recorded.clear();
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        add ("value " + juce::String (index) + " " + juce::String (value, 3));
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { add ("begin " + juce::String (index)); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { add ("end " + juce::String (index)); }

private:
    void add (const juce::String& event)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        recorded.add (event);
    }

    juce::AudioProcessor& processor;
    mutable std::mutex mutex;
    juce::StringArray recorded;
};
// While it lives, a thread stands in for the engine's audio thread, which processes a plugin only under
// the plugin's callback lock: block after block it takes the lock and calls processBlock, in which the
// plugin automates its first count parameters. A pause between blocks leaves a window's message queue
// empty now and then, and the lock free, as an audio thread working in blocks does.
class ScopedAudioThread
{
public:
    ScopedAudioThread (ParamTestProcessor& p, int count, std::chrono::microseconds pause)
        : processor (p),
          thread ([this, count, pause]
          {
              processor.automatedParameters = count;
              juce::AudioBuffer<float> buffer (2, 64);
              juce::MidiBuffer midi;

              while (! stop)
              {
                  {
                      const juce::ScopedLock processing (processor.getCallbackLock());
                      processor.processBlock (buffer, midi);
                  }

                  std::this_thread::sleep_for (pause);
              }
          })
    {
    }

    ~ScopedAudioThread()
    {
        stop = true;
        thread.join();
        processor.automatedParameters = 0;
    }

    int getBlocks() const { return processor.blocksProcessed.load(); }

private:
    ParamTestProcessor& processor;
    std::atomic<bool> stop { false };
    std::thread thread;
};
} // namespace vocanta::test
