#pragma once

#include "ControllerTestSupport.h"
#include "PluginTestSupport.h"

// Support for the chain library and session tests: what the controller reported, and chains with
// real fixture plugins.
namespace vocanta::test
{
struct Reports
{
    struct Status
    {
        juce::String text;
        bool isError = false;
    };

    std::vector<Status> statuses;
    int chainChanged = 0;
    int dirtyChanged = 0;

    explicit Reports (AppController& c)
    {
        c.onStatus = [this] (const juce::String& text, bool isError) { statuses.push_back ({ text, isError }); };
        c.onChainChanged = [this] { ++chainChanged; };
        c.onDirtyChanged = [this] { ++dirtyChanged; };
    }

    Status last() const { return statuses.empty() ? Status() : statuses.back(); }
    void clear() { statuses.clear(); chainChanged = 0; dirtyChanged = 0; }
};

inline juce::PluginDescription gainDescription (AppController& c)
{
    return fixtureDescription (c.audioEngine.formatManager, FixtureFormat::vst3);
}

// Appends the gain fixture to the playing chain with the Add Plugin command, and sets its gain.
inline void appendGainPlugin (AppController& c, float gain = 1.0f)
{
    ASSERT_EQ (c.addPlugin (gainDescription (c)), juce::String());
    setGain (*c.audioEngine.activeChain->slots.back()->plugin, gain);
    c.updateDirtyState();
}

inline juce::AudioProcessor& pluginAt (AppController& c, int index)
{
    return *c.audioEngine.activeChain->slots[(size_t) index]->plugin;
}

inline size_t slotCount (AppController& c)
{
    return c.audioEngine.activeChain->slots.size();
}

// The names of the Unsaved entries of the session file, in file order.
inline juce::StringArray sessionEntries (const juce::File& sessionFile)
{
    juce::StringArray names;

    if (auto xml = juce::parseXML (sessionFile))
        for (auto* entry : xml->getChildWithTagNameIterator ("Unsaved"))
            names.add (entry->getStringAttribute ("name"));

    return names;
}

inline juce::File sessionFileOf (const Profile& profile)
{
    return profile.vocantaFolder().getChildFile ("Session.xml");
}
} // namespace vocanta::test
