#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

// One entry of a chain: a hosted plugin, or the record of a plugin that failed to load.
class Slot
{
public:
    Slot() = default;

    // The plugin's name, or the stored name of a plugin that failed to load.
    juce::String getDisplayName() const;

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::atomic<bool> bypassed { false };
    std::unique_ptr<juce::XmlElement> missingXml;   // kept so a missing plugin survives saving
    juce::String missingName;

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

    // Message thread, on a chain the audio thread cannot reach (or while no callback can run).
    void prepare (double newSampleRate, int newBlockSize);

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
