#pragma once

#include "Chain.h"
#include "HoldingDeviceManager.h"
#include "NoiseGate.h"
#include "PreviewOutput.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// The real-time path from the microphone through the input mapping, the gate, the chain (crossfaded on
// swaps), the bypass and mute ramps and the meters to the output device and the Preview. Every operation
// except the audio callback runs on the message thread.
class AudioEngine : public juce::AudioIODeviceCallback,
                    public juce::Timer
{
public:
    AudioEngine();
    ~AudioEngine() override;

    //==============================================================================
    // Devices.
    juce::String openDevices (const juce::String& inputDeviceName, const juce::String& outputDeviceName,
                              int bufferSize);

    juce::StringArray getInputDeviceNames();
    juce::StringArray getOutputDeviceNames();
    juce::String findCableOutputDevice();
    juce::String getCurrentOutputDeviceName() const;
    juce::String getCurrentInputDeviceName() const;
    juce::String getDefaultPreviewDevice();
    void rescanDevices();

    // True while a device start prepares the chains (plugins may pump messages meanwhile). The device
    // types' notifications of a changed device list wait meanwhile, and are delivered once it has ended.
    bool isStartingDevice() const noexcept { return preparingChains > 0; }

    static bool isCableDevice (const juce::String& name);
    static bool isCableRecordingDevice (const juce::String& name);

    //==============================================================================
    // Chains.
    void setChain (std::unique_ptr<Chain> newChain);
    void resetChain();
    juce::StringArray loadChain (const juce::XmlElement& chainElement);
    void moveSlot (int from, int to);
    std::unique_ptr<Slot> takeSlot (int index);
    juce::String insertPlugin (const juce::PluginDescription& description, int index,
                               const juce::MemoryBlock* state, bool bypassed);

    //==============================================================================
    // Preview.
    juce::String startPreview (const juce::String& deviceName);
    void stopPreview();

    //==============================================================================
    // Audio device callbacks.
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

    // Every 50 ms: deletes a chain that has faded out, stops a Preview whose device failed.
    void timerCallback() override;

    // Raises an atomic peak to value; readers take it with an exchange against 0.
    static void raisePeak (std::atomic<float>& peak, float value) noexcept;

    //==============================================================================
    std::function<void()> onPreviewFailed;

    // The current device type's list of devices changed (after the device manager's own handling).
    std::function<void()> onDeviceListChanged;

    // From a posted call once a device start has ended, after the device-list changes it held.
    std::function<void()> onDeviceStartEnded;

    HoldingDeviceManager deviceManager;
    juce::AudioPluginFormatManager formatManager;
    juce::KnownPluginList knownPluginList;

    juce::SpinLock chainLock;
    std::unique_ptr<Chain> activeChain;
    std::unique_ptr<Chain> fadingChain;
    int crossfadeLength = 0;
    int crossfadeRemaining = 0;

    juce::AudioBuffer<float> workBuffer, fadeBuffer, dryBuffer;
    juce::SmoothedValue<float> wetGain { 1.0f }, outputGain { 1.0f };

    double sampleRate = 48000.0;
    int blockSize = 512;

    std::atomic<int> inputMode { 0 };
    std::atomic<bool> bypassAll { false };
    std::atomic<bool> muted { false };

    std::atomic<float> inputPeak { 0.0f };
    std::atomic<float> outputPeak { 0.0f };
    std::atomic<float> gateMeterPeak { 0.0f };

    NoiseGate gate;

    PreviewOutput preview;

private:
    // Plugins may pump messages while they are prepared at a device start; meanwhile the timer and chain
    // swaps must not delete a chain that is being prepared, so such chains wait here.
    int preparingChains = 0;
    std::vector<std::unique_ptr<Chain>> retiredChains;

    void prepareChainsForDevice();

    // Plugins may pump messages while they prepare, and the device may restart meanwhile at another rate
    // or block size: runs prepare (rate, blockSize) with the running device's values until a run ends
    // with them unchanged.
    template <typename PrepareFn>
    void prepareUntilSettled (PrepareFn&& prepare)
    {
        double rate;
        int samples;

        do
        {
            rate = sampleRate;
            samples = blockSize;
            prepare (rate, samples);
        }
        while (rate != sampleRate || samples != blockSize);
    }

    // The stages of the audio callback, each on the first n samples of the work buffers.
    // Input mapping into workBuffer from the device's inputs at start; returns the input level.
    float mapInputs (const float* const* inputs, int numInputs, int mode, int start, int n) noexcept;
    // Sets the bypass target; true when the bypass stage will need the gated input kept in dryBuffer.
    bool updateBypassTarget() noexcept;
    // The active chain, crossfaded from the fading one after a swap; under chainLock.
    void processChains (int n) noexcept;
    void applyBypass (int n) noexcept;
    // Mute; false when the output is silent throughout.
    bool applyMute (int n) noexcept;
    static void copyPair (juce::AudioBuffer<float>& dest, juce::AudioBuffer<float>& source, int n) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioEngine)
};
