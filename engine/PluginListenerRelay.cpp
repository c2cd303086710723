#include "PluginListenerRelay.h"

#include <chrono>
#include <thread>

void PluginListenerRelay::attach (juce::AudioProcessorListener& listener) noexcept
{
    target.store (&listener);
}

// A call counts itself in before it looks at the target, and this clears the target before it looks at the
// count (all sequentially consistent): a call that still saw the listener is counted here, and one that
// comes later sees none. The listener's calls are short, so the wait is too; it sleeps rather than only
// yields, as a yield on Windows lets no thread of a lower priority run, and the call may be on one.
void PluginListenerRelay::detach() noexcept
{
    target.store (nullptr);

    for (int tries = 0; callsInProgress.load() != 0; ++tries)
    {
        if (tries < 16)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}

template <typename Call>
void PluginListenerRelay::pass (Call&& call) noexcept
{
    callsInProgress.fetch_add (1);

    if (auto* listener = target.load())
        call (*listener);

    callsInProgress.fetch_sub (1);
}

void PluginListenerRelay::audioProcessorParameterChanged (juce::AudioProcessor* p, int index, float value)
{
    pass ([&] (auto& l) { l.audioProcessorParameterChanged (p, index, value); });
}

void PluginListenerRelay::audioProcessorChanged (juce::AudioProcessor* p, const ChangeDetails& details)
{
    pass ([&] (auto& l) { l.audioProcessorChanged (p, details); });
}

void PluginListenerRelay::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor* p, int index)
{
    pass ([&] (auto& l) { l.audioProcessorParameterChangeGestureBegin (p, index); });
}

void PluginListenerRelay::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor* p, int index)
{
    pass ([&] (auto& l) { l.audioProcessorParameterChangeGestureEnd (p, index); });
}

//==============================================================================
PluginListenerRelay& PluginListenerRelays::getFreeRelay (juce::AudioProcessor& processor)
{
    // One plugin's relays: a free one listens to this processor only.
    jassert (listened == nullptr || listened == &processor);
    listened = &processor;

    for (auto& relay : relays)
        if (! relay->isAttached())
            return *relay;

    relays.push_back (std::make_unique<PluginListenerRelay>());

    // The processor's listener list is read without its own lock when a plugin changes a parameter, also
    // by the audio thread while a plugin automates from its processing; the engine processes a plugin
    // only under its callback lock, so the list grows under that lock.
    const juce::ScopedLock processing (processor.getCallbackLock());
    processor.addListener (relays.back().get());
    return *relays.back();
}
