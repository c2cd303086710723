#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <memory>

/** Plays a copy of the engine's processed signal on a second output device.

    The engine's audio thread pushes each block into a single-producer, single-consumer ring;
    the Preview device's own thread reads it back and resamples it. The two devices run on
    independent clocks (and maybe at different rates), so the read speed is trimmed by up to
    0.5 % to keep the ring's fill level near a target.

    Threads: push() runs on the engine's audio thread only; start(), stop() and hasFailed() on
    the message thread; audioDeviceIOCallbackWithContext() on the Preview device's thread.
*/
class PreviewOutput : public juce::AudioIODeviceCallback
{
public:
    PreviewOutput();
    ~PreviewOutput() override;

    //==============================================================================
    /** Copies a block towards the Preview device. Never waits or allocates; frames that do not
        fit into the ring are dropped. Ignored unless a Preview device is running. */
    void push (const float* left, const float* right, int numSamples, double engineSampleRate) noexcept;

    /** Stops any running Preview, then opens the named output device of the given type, trying
        the given rate first. Returns an empty string on success, else the error text. */
    juce::String start (juce::AudioIODeviceType& type, const juce::String& outputDeviceName, double preferredRate);

    /** Stops and deletes the Preview device; later pushes are ignored. */
    void stop();

    /** True when a Preview device is set but has reported an error or is no longer playing.
        Some devices (WASAPI in JUCE 7.0.5) shut themselves down when they disappear without
        ever calling audioDeviceError, so the engine's timer asks this rather than reading
        deviceFailed alone. Message thread. */
    bool hasFailed() const;

    /** Frames waiting in the ring. Safe on any thread. */
    int getNumQueued() const noexcept { return fifo.getNumReady(); }

    //==============================================================================
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* newDevice) override;
    void audioDeviceStopped() override {}
    void audioDeviceError (const juce::String& errorMessage) override;

    //==============================================================================
    static constexpr int ringSize = 32768;

    /** The Preview device; not null exactly while the Preview runs. */
    std::unique_ptr<juce::AudioIODevice> device;

    /** Read positions of fifoBuffer; one place always stays free. */
    juce::AbstractFifo fifo { ringSize };
    juce::AudioBuffer<float> fifoBuffer { 2, ringSize };

    /** Gates the producer: set only while a started device is running. */
    std::atomic<bool> enabled { false };

    /** Set by the device when it reports an error; cleared by the next successful start. */
    std::atomic<bool> deviceFailed { false };

    /** Written by the engine's audio thread, read by the Preview's: relaxed, since each is a
        single value read on its own. */
    std::atomic<double> inputRate { 48000.0 };
    std::atomic<int> maxPushBlock { 512 };

private:
    // The ring's channels, taken once: AudioBuffer's own accessors touch its "is clear" flag, which
    // the producer and the consumer would then share without synchronisation.
    float* ring[2] {};

    // Preview device thread only (and audioDeviceAboutToStart, before that thread runs).
    juce::LagrangeInterpolator interpolators[2];
    juce::AudioBuffer<float> readBuffer, outBuffer;
    double outputRate = 48000.0;
    int outputBlock = 512;
    double smoothedFill = 0.0;
    double driftCorrection = 0.0; // integral part of the speed correction
    bool buffering = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PreviewOutput)
};
