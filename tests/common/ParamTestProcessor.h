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
    juce::String getName (int maximumLength) const override { return setup.name.substring (0, maximumLength); }
    juce::String getLabel() const override { return setup.unit; }
    float getValueForText (const juce::String& t) const override { return t.getFloatValue(); }
    int getNumSteps() const override { return setup.numSteps; }
    bool isDiscrete() const override { return setup.discrete; }
    bool isBoolean() const override { return setup.boolean; }

    juce::String getText (float v, int maximumLength) const override
    {
        return (setup.text ? setup.text (v) : juce::String (v, 2)).substring (0, maximumLength);
    }

    const ParamSetup setup;
    std::atomic<float> value;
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

    const juce::String getName() const override { return "Param Test"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using AudioProcessor::processBlock;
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
// While it lives, a thread stands in for a plugin's own thread that automates it, as a plugin may without
// its callback lock: round after round, each of the first count parameters moves to a new value and
// the plugin asks its host to refresh its display. A pause between rounds leaves a window's message
// queue empty now and then, as a plugin working in audio blocks does.
class ScopedAutomation
{
public:
    ScopedAutomation (ParamTestProcessor& processor, int count, std::chrono::milliseconds pause = {})
        : thread ([this, &processor, count, pause]
          {
              for (int round = 0; ! stop; ++round)
              {
                  for (int i = 0; i < count; ++i)
                      processor.param (i).setValueNotifyingHost ((float) ((round + i) % 100) / 100.0f);

                  processor.updateHostDisplay();

                  if (pause.count() > 0)
                      std::this_thread::sleep_for (pause);
              }
          })
    {
    }

    ~ScopedAutomation()
    {
        stop = true;
        thread.join();
    }

private:
    std::atomic<bool> stop { false };
    std::thread thread;
};
} // namespace vocanta::test
