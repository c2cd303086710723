#pragma once

#include "InProcessPluginFormat.h"
#include "TestPlugin.h"

#include "controller/AppController.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>

// An in-process plugin that the controller loads through its real plugin paths (the format "InProcess"
// and an entry in the known-plugin list), with two parameters and an editor of its own. It runs a test's
// hook where a real plugin may pump messages: while it prepares, while its editor closes and while it is
// destroyed.
namespace vocanta::test
{
struct PluginHooks
{
    std::function<void()> onPrepare, onEditorClosed, onDestroyed;

    int alive = 0;                                // instances that exist now
    std::atomic<int> levelReadsOnMessageThread { 0 };
    std::atomic<bool> automateWhileProcessing { false };   // each block turns "Level", as a plugin may
    // While automating, each instance's first block keeps turning "Level" this long, as a plugin busy with
    // its first block may; the number of the latest instance whose first such block has begun.
    std::atomic<int> firstBlockMicroseconds { 0 };
    std::atomic<int> firstBlockBegun { -1 };
    std::atomic<int> made { 0 };                  // instances made so far, each numbered in turn

    static void run (const std::function<void()>& hook)
    {
        if (hook)
            hook();
    }
};

// A plain parameter that counts how often the message thread reads it.
class CountedParameter final : public juce::AudioPluginInstance::HostedParameter
{
public:
    CountedParameter (const juce::String& parameterName, float initialValue, std::atomic<int>* readCounter)
        : name (parameterName), value (initialValue), initial (initialValue), reads (readCounter)
    {
    }

    float getValue() const override
    {
        if (reads != nullptr && juce::MessageManager::existsAndIsCurrentThread())
            ++*reads;

        return value;
    }

    void setValue (float newValue) override { value = newValue; }
    float getDefaultValue() const override { return initial; }
    juce::String getName (int maximumLength) const override { return name.substring (0, maximumLength); }
    juce::String getLabel() const override { return {}; }
    juce::String getParameterID() const override { return name.toLowerCase(); }
    float getValueForText (const juce::String& text) const override { return text.getFloatValue(); }

private:
    juce::String name;
    std::atomic<float> value;
    float initial;
    std::atomic<int>* reads;
};

class HookedPlugin final : public TestPlugin
{
public:
    explicit HookedPlugin (PluginHooks& h)
        : TestPlugin (makeOptions (h)), number (h.made++), hooks (h)
    {
        auto levelParameter = std::make_unique<CountedParameter> ("Level", 0.5f, &hooks.levelReadsOnMessageThread);
        level = levelParameter.get();
        addHostedParameter (std::move (levelParameter));
        addHostedParameter (std::make_unique<CountedParameter> ("Active", 1.0f, nullptr));
        ++hooks.alive;
    }

    ~HookedPlugin() override
    {
        --hooks.alive;
        PluginHooks::run (hooks.onDestroyed);
    }

    // What the known-plugin list and chain files hold for it.
    static juce::PluginDescription describe()
    {
        juce::PluginDescription d;
        d.name = "Hooked";
        d.descriptiveName = "Hooked";
        d.pluginFormatName = "InProcess";
        d.manufacturerName = "Vocanta Tests";
        d.fileOrIdentifier = "inprocess:hooked";
        d.uniqueId = d.deprecatedUid = 0x484f4f4b;
        d.numInputChannels = d.numOutputChannels = 2;
        return d;
    }

    void fillInPluginDescription (juce::PluginDescription& d) const override { d = describe(); }

    bool hasEditor() const override { return true; }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        TestPlugin::processBlock (buffer, midi);

        if (! hooks.automateWhileProcessing)
            return;

        const bool first = ! std::exchange (automatedBefore, true);
        const auto until = std::chrono::steady_clock::now()
                         + std::chrono::microseconds (first ? hooks.firstBlockMicroseconds.load() : 0);

        if (first)
            hooks.firstBlockBegun = number;

        for (;;)
        {
            // Not read back: reading asks the message manager, under its lock, which thread is the message
            // thread, and that would order this block after whatever the message thread did before.
            turnedUp = ! turnedUp;
            level->setValueNotifyingHost (turnedUp ? 0.75f : 0.25f);

            if (std::chrono::steady_clock::now() >= until)
                break;

            std::this_thread::sleep_for (std::chrono::microseconds (1000));
        }
    }

    using TestPlugin::processBlock;

    juce::AudioProcessorEditor* createEditor() override { return new Editor (*this); }

    CountedParameter* level = nullptr;
    const int number;

private:
    struct Editor final : public juce::AudioProcessorEditor
    {
        explicit Editor (HookedPlugin& p) : AudioProcessorEditor (p), owner (p) { setSize (200, 100); }
        ~Editor() override { PluginHooks::run (owner.hooks.onEditorClosed); }

        HookedPlugin& owner;
    };

    static Options makeOptions (PluginHooks& h)
    {
        Options o;
        o.name = "Hooked";
        o.onPrepare = [&h] { PluginHooks::run (h.onPrepare); };
        return o;
    }

    PluginHooks& hooks;
    bool automatedBefore = false, turnedUp = false;   // the audio thread's own
};

// Lets the controller load HookedPlugin: its format joins the engine's and its description the
// known-plugin list, so that chain files and addPlugin reach it like any scanned plugin.
inline void addHookedPlugins (AppController& controller, PluginHooks& hooks)
{
    controller.audioEngine.formatManager.addFormat (new InProcessPluginFormat ([&hooks]
    {
        return std::make_unique<HookedPlugin> (hooks);
    }));

    controller.audioEngine.knownPluginList.addType (HookedPlugin::describe());
}

// The text of a chain file holding the given plugins, HookedPlugin's description standing for "hooked".
inline juce::String chainText (const juce::StringArray& plugins, const juce::PluginDescription& gain)
{
    juce::XmlElement chain ("VocantaChain");
    chain.setAttribute ("version", 1);

    for (auto& plugin : plugins)
    {
        auto* slot = chain.createNewChildElement ("Slot");
        slot->setAttribute ("bypassed", 0);
        slot->addChildElement ((plugin == "hooked" ? HookedPlugin::describe() : gain).createXml().release());
    }

    return chain.toString();
}
} // namespace vocanta::test
