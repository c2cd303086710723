#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

// A listener of one plugin that passes the plugin's calls on to a listener that comes and goes, such as a
// window's. A processor takes a listener from its list under a lock but calls it after letting go, from
// whatever thread changed a parameter, so a listener that another thread removes can still be called a
// moment later: deleted after its removal, it may be called when it is gone. A relay instead stays
// registered for as long as the plugin lives, and detaching from it waits for a call in progress.
//
// Calls may come on any thread; they cost two atomic counts and a load besides the listener's own work.
class PluginListenerRelay final : public juce::AudioProcessorListener
{
public:
    // Message thread. Every call from here on goes to the listener, until detach.
    void attach (juce::AudioProcessorListener& listener) noexcept;

    // Message thread. Once this returns, no call reaches the listener attached before.
    void detach() noexcept;

    bool isAttached() const noexcept { return target.load() != nullptr; }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex) override;

private:
    template <typename Call>
    void pass (Call&& call) noexcept;

    std::atomic<juce::AudioProcessorListener*> target { nullptr };
    std::atomic<int> callsInProgress { 0 };
};

// The relays of one plugin, each registered with it when made and never removed: whoever owns the plugin
// owns these beside it and deletes them after the plugin.
class PluginListenerRelays
{
public:
    PluginListenerRelays() = default;

    // Message thread. A relay of the processor that no listener is attached to; a new one when all are taken,
    // registered under the processor's callback lock (so it waits for a block being processed).
    PluginListenerRelay& getFreeRelay (juce::AudioProcessor& processor);

private:
    juce::AudioProcessor* listened = nullptr;
    std::vector<std::unique_ptr<PluginListenerRelay>> relays;

    JUCE_DECLARE_NON_COPYABLE (PluginListenerRelays)
};
