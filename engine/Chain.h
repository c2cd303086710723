#pragma once

#include "PluginListenerRelay.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

// One entry of a chain: a hosted plugin, or the record of a plugin that failed to load.
class Slot
{
public:
    Slot() = default;
    ~Slot();

    // The plugin's name, or the stored name of a plugin that failed to load.
    juce::String getDisplayName() const;

    // Listeners of the plugin that must outlive it, as a plugin may call a listener just after its
    // removal: made for the plugin's windows, deleted after the plugin (declared before it for that).
    std::unique_ptr<PluginListenerRelays> listenerRelays = std::make_unique<PluginListenerRelays>();
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::atomic<bool> bypassed { false };
    std::unique_ptr<juce::XmlElement> missingXml;   // kept so a missing plugin survives saving
    juce::String missingName;

private:
    friend class Chain;

    // Set while the chain prepares this slot's plugin. A plugin may pump messages in prepareToPlay, and
    // the user may remove its slot meanwhile: the slot then hands its plugin (and its listener relays)
    // over here instead of deleting it under the plugin's own feet, and the chain deletes it once
    // prepareToPlay has returned.
    struct Orphan
    {
        std::unique_ptr<PluginListenerRelays> listenerRelays;
        std::unique_ptr<juce::AudioPluginInstance> plugin;
    };

    Orphan* heir = nullptr;

    // The chain's preparing round this plugin was last prepared in.
    juce::uint32 preparedRound = 0;

    JUCE_DECLARE_NON_COPYABLE (Slot)
};

// The effect chain the engine plays: slots run in order on a stereo signal, each plugin adapted to its
// own channel count through a scratch buffer. Created and deleted on the message thread only.
class Chain
{
public:
    Chain() = default;

    // The most channels any plugin is given. A plugin with more is passed by.
    static constexpr int maxChannels = 16;

    // Message thread, on a chain the audio thread cannot reach (or while no callback can run). Plugins may
    // pump messages while they prepare: slots removed, moved or added meanwhile, and a prepare of the same
    // chain started meanwhile, still leave every plugin prepared for the latest values.
    void prepare (double newSampleRate, int newBlockSize);

    // True once prepare has run with these values.
    bool isPreparedFor (double rate, int samples) const noexcept;

    // Prepares a plugin afresh for a rate and block size. Message thread; may pump messages.
    static void preparePlugin (juce::AudioProcessor& plugin, double rate, int samples);

    // Audio thread, under the engine's chain lock: processes the first numSamples of channels 0 and 1.
    // A plugin is never given more than blockSize samples at once.
    void process (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    // Vector changes only; the engine calls them on its active chain under its chain lock.
    void moveSlot (int from, int to);
    std::unique_ptr<Slot> takeSlot (int index);
    void insertSlot (std::unique_ptr<Slot> slot, int index);

    // The chain's "VocantaChain" element.
    std::unique_ptr<juce::XmlElement> toXml() const;

    std::vector<std::unique_ptr<Slot>> slots;
    juce::AudioBuffer<float> scratch;
    juce::MidiBuffer midiBuffer;
    double sampleRate = 48000.0;
    int blockSize = 512;

private:
    void processSlot (Slot&, juce::AudioBuffer<float>& buffer, int start, int numSamples) noexcept;
    Slot* nextSlotToPrepare() const noexcept;

    juce::uint32 preparingRound = 0;

    JUCE_DECLARE_NON_COPYABLE (Chain)
};

// Builds a prepared chain from a "VocantaChain" element; the names of plugins that failed to load are
// appended to failures.
std::unique_ptr<Chain> chainFromXml (const juce::XmlElement& chainElement,
                                     juce::AudioPluginFormatManager& formatManager,
                                     const juce::KnownPluginList& knownPluginList,
                                     double sampleRate,
                                     int blockSize,
                                     juce::StringArray& failures);
