/*
 * Runs the live path from the input device to the output device and swaps plugin chains without a
 * gap. The audio callback splits each device buffer into chunks no longer than the block the
 * buffers were sized for. Each chunk is mapped from the inputs, gated, run through the chains
 * under chainLock, ramped for bypass and mute, then written out and metered. A chain swap keeps
 * the old chain as fadingChain for a crossfade, and the 50 ms timer deletes it afterwards on the
 * message thread. audioDeviceAboutToStart must run before any callback does real work, since it
 * sizes the three buffers and prepares the chains.
 */
#include "AudioEngine.h"

#include "DeviceChannels.h"

#include <algorithm>
#include <cmath>

namespace
{
int rampLength (double rate) noexcept
{
    // Ramp length in samples for the bypass and mute gains: 20 ms, e.g. 960 samples at 48 kHz.
    return (int) std::floor (rate * 0.02);
}

void setShape (juce::AudioBuffer<float>& buffer, int numSamples)
{
    // Reallocates only when the shape changes, so a restart at the same block size keeps the
    // memory; the clear runs every time.
    if (buffer.getNumChannels() != 2 || buffer.getNumSamples() != numSamples)
        buffer.setSize (2, numSamples);

    buffer.clear();
}
} // namespace

//==============================================================================
AudioEngine::AudioEngine()
{
    formatManager.addFormat (new juce::VSTPluginFormat());
    formatManager.addFormat (new juce::VST3PluginFormat());

    activeChain = std::make_unique<Chain>();
    // Prepared at the same values as the initial sampleRate and blockSize, so the chain matches
    // them before any device has started.
    activeChain->prepare (48000.0, 512);

    // Both handlers look up the engine's own callbacks at each call, so those may be set or
    // cleared after construction.
    deviceManager.onDeviceListChanged = [this]
    {
        if (onDeviceListChanged)
            onDeviceListChanged();
    };

    deviceManager.onHoldsEnded = [this]
    {
        if (onDeviceStartEnded)
            onDeviceStartEnded();
    };

    // Zero input and output channels are requested here; openDevices later asks for two of each.
    deviceManager.initialise (0, 0, nullptr, false, {}, nullptr);
    deviceManager.setCurrentAudioDeviceType ("Windows Audio", false);

    deviceManager.addAudioCallback (this);
    startTimer (50);
}

AudioEngine::~AudioEngine()
{
    // The timer stops first so it cannot touch the chains or the Preview during teardown, and the
    // callback is removed before the device closes.
    stopTimer();
    stopPreview();
    deviceManager.removeAudioCallback (this);
    // These handlers capture this, so they are cleared before the engine's members are destroyed.
    deviceManager.onDeviceListChanged = nullptr;
    deviceManager.onHoldsEnded = nullptr;
    deviceManager.closeAudioDevice();
}

//==============================================================================
juce::String AudioEngine::openDevices (const juce::String& inputDeviceName, const juce::String& outputDeviceName,
                                       int bufferSize)
{
    auto setup = deviceManager.getAudioDeviceSetup();
    setup.inputDeviceName = inputDeviceName;
    setup.outputDeviceName = outputDeviceName;

    setup.useDefaultInputChannels = false;
    setup.inputChannels.clear();

    // Only channels 0 and 1 are enabled for a named device; an empty name leaves that side with no
    // channels.
    if (inputDeviceName.isNotEmpty())
        setup.inputChannels.setRange (0, 2, true);

    setup.useDefaultOutputChannels = false;
    setup.outputChannels.clear();

    if (outputDeviceName.isNotEmpty())
        setup.outputChannels.setRange (0, 2, true);

    setup.sampleRate = 48000.0;
    setup.bufferSize = bufferSize;

    // Returns the device manager's error text, which is empty on success.
    return deviceManager.setAudioDeviceSetup (setup, true);
}

//==============================================================================
void AudioEngine::setChain (std::unique_ptr<Chain> newChain)
{
    // A null chain is ignored and the current one stays.
    if (newChain == nullptr)
        return;

    // The device may have restarted at another rate or block size while the chain was being built.
    if (! newChain->isPreparedFor (sampleRate, blockSize))
        prepareUntilSettled ([&] (double rate, int samples) { newChain->prepare (rate, samples); });

    std::unique_ptr<Chain> older;

    {
        const juce::SpinLock::ScopedLockType sl (chainLock);
        older = std::move (fadingChain);
        fadingChain = std::move (activeChain);
        activeChain = std::move (newChain);
        // The crossfade lasts 60 ms and at least one sample, e.g. 2880 samples at 48 kHz.
        crossfadeLength = crossfadeRemaining = std::max (1, juce::roundToInt (sampleRate * 0.06));
    }

    // A chain still being prepared by a device start must outlive that pass, so it is kept until a
    // timer tick finds no preparation running; otherwise older is deleted when this function
    // returns, outside the lock.
    if (older != nullptr && preparingChains > 0)
        retiredChains.push_back (std::move (older));
}

void AudioEngine::resetChain()
{
    auto chain = std::make_unique<Chain>();
    // Prepared at the engine's current values, so the isPreparedFor check in setChain normally
    // passes.
    chain->prepare (sampleRate, blockSize);
    setChain (std::move (chain));
}

void AudioEngine::moveSlot (int from, int to)
{
    // The lock keeps the audio thread out of the slot list while it changes.
    const juce::SpinLock::ScopedLockType sl (chainLock);
    activeChain->moveSlot (from, to);
}

std::unique_ptr<Slot> AudioEngine::takeSlot (int index)
{
    const juce::SpinLock::ScopedLockType sl (chainLock);
    // The slot passes to the caller, so it is destroyed outside the lock.
    return activeChain->takeSlot (index);
}

//==============================================================================
void AudioEngine::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    const auto rate = device->getCurrentSampleRate();
    // A device reporting no rate falls back to 48 kHz, and the block size is at least 1, so the
    // callback's chunk size is never 0.
    sampleRate = rate > 0.0 ? rate : 48000.0;
    blockSize = std::max (1, device->getCurrentBufferSizeSamples());

    setShape (workBuffer, blockSize);
    setShape (fadeBuffer, blockSize);
    setShape (dryBuffer, blockSize);

    // The gains jump straight to the current bypass and mute states, so a restart does not ramp.
    wetGain.reset (rampLength (sampleRate));
    wetGain.setCurrentAndTargetValue (bypassAll.load() ? 0.0f : 1.0f);
    outputGain.reset (rampLength (sampleRate));
    outputGain.setCurrentAndTargetValue (muted.load() ? 0.0f : 1.0f);

    gate.reset (sampleRate);

    prepareChainsForDevice();
}

void AudioEngine::prepareChainsForDevice()
{
    // No callback can run here, so the chains are prepared without chainLock: a plugin that pumps messages
    // while it prepares would otherwise deadlock the timer or a slot operation waiting for the lock. The
    // chains themselves stay alive meanwhile (see setChain and timerCallback).
    ++preparingChains;
    const juce::ScopeGuard done { [this] { --preparingChains; } };

    // Plugins that pump messages here let the system's device-change timer run: the device manager would
    // close and delete the device whose start this is.
    const HoldingDeviceManager::ScopedHold holdDeviceListChanges (deviceManager);

    prepareUntilSettled ([this] (double rate, int samples)
    {
        // A chain swap while plugins pump messages moves the chains around: prepare those of this pass.
        auto* active = activeChain.get();
        auto* fading = fadingChain.get();
        active->prepare (rate, samples);

        if (fading != nullptr)
            fading->prepare (rate, samples);
    });
}

void AudioEngine::audioDeviceStopped() {}

//==============================================================================
void AudioEngine::timerCallback()
{
    auto* device = deviceManager.getCurrentAudioDevice();
    // A device that is not playing runs no callbacks to finish the crossfade, so the fading chain
    // is released at once.
    const auto playing = device != nullptr && device->isPlaying();

    std::unique_ptr<Chain> finished;
    std::vector<std::unique_ptr<Chain>> retired;

    // During a device start the chains being prepared stay put; the fading and retired chains wait
    // for a later tick.
    if (preparingChains == 0)
    {
        {
            const juce::SpinLock::ScopedLockType sl (chainLock);

            if (fadingChain != nullptr && (crossfadeRemaining <= 0 || ! playing))
                finished = std::move (fadingChain);
        }

        retired.swap (retiredChains);
    }

    // A failed Preview is already stopped when the handler runs.
    if (preview.device != nullptr && preview.hasFailed())
    {
        preview.stop();

        if (onPreviewFailed)
            onPreviewFailed();
    }

    // Plugins are destroyed here, on the message thread, without the lock.
    finished.reset();
    retired.clear();
}

//==============================================================================
void AudioEngine::raisePeak (std::atomic<float>& peak, float value) noexcept
{
    // compare_exchange_weak reloads current on failure. The loop ends once the stored peak is at
    // least value or the exchange succeeds, so a reader's concurrent reset to 0 is followed by
    // this value rather than lost.
    auto current = peak.load();

    while (value > current && ! peak.compare_exchange_weak (current, value))
    {
    }
}

void AudioEngine::audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                                    float* const* outputChannelData, int numOutputChannels,
                                                    int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    if (numSamples <= 0)
        return;

    const juce::ScopedNoDenormals noDenormals;

    if (workBuffer.getNumChannels() < 2 || fadeBuffer.getNumChannels() < 2 || dryBuffer.getNumChannels() < 2)
    {
        // Not started through audioDeviceAboutToStart: nothing to process with.
        DeviceChannels::clearOutputs (outputChannelData, numOutputChannels, 0, numSamples);
        return;
    }

    const auto mode = inputMode.load();
    // Device buffers longer than the prepared block are processed in pieces, e.g. 1024 samples
    // with blockSize 512 run as two chunks of 512.
    const auto chunk = std::min (blockSize, workBuffer.getNumSamples());
    float inputMax = 0.0f, outputMax = 0.0f;

    for (int start = 0; start < numSamples; start += chunk)
    {
        const auto n = std::min (chunk, numSamples - start);

        // The dry copy must come after the gate and before the chains, since the chains overwrite
        // workBuffer in place.
        inputMax = std::max (inputMax, mapInputs (inputChannelData, numInputChannels, mode, start, n));
        gate.process (workBuffer.getWritePointer (0), workBuffer.getWritePointer (1), n);
        const auto needsDry = updateBypassTarget();

        if (needsDry)
            copyPair (dryBuffer, workBuffer, n);

        processChains (n);
        applyBypass (n);
        // The Preview receives the signal before mute, so muting the output leaves the Preview
        // audible.
        preview.push (workBuffer.getReadPointer (0), workBuffer.getReadPointer (1), n, sampleRate);

        if (applyMute (n))
            outputMax = std::max (outputMax, DeviceChannels::writeStereo (outputChannelData, numOutputChannels, start,
                                                                          workBuffer.getReadPointer (0),
                                                                          workBuffer.getReadPointer (1), n));
        else
            DeviceChannels::clearOutputs (outputChannelData, numOutputChannels, start, n);
    }

    raisePeak (inputPeak, inputMax);
    // The gate meter takes the same pre-gate input level as the input meter.
    raisePeak (gateMeterPeak, inputMax);
    raisePeak (outputPeak, outputMax);
}

void AudioEngine::copyPair (juce::AudioBuffer<float>& dest, juce::AudioBuffer<float>& source, int n) noexcept
{
    juce::FloatVectorOperations::copy (dest.getWritePointer (0), source.getReadPointer (0), n);
    juce::FloatVectorOperations::copy (dest.getWritePointer (1), source.getReadPointer (1), n);
}

float AudioEngine::mapInputs (const float* const* inputs, int numInputs, int mode, int start, int n) noexcept
{
    auto* left = workBuffer.getWritePointer (0);
    auto* right = workBuffer.getWritePointer (1);

    const float* input1 = numInputs > 0 ? inputs[0] : nullptr;
    // With a single input channel, input 2 falls back to input 1, so every mode still hears it.
    const float* input2 = numInputs > 1 ? inputs[1] : input1;
    const float* leftSource = nullptr;
    const float* rightSource = nullptr;

    if (numInputs > 0)
    {
        switch (mode)
        {
            // Mode 0 sends input 1 to both sides, mode 1 sends input 2, and mode 2 keeps them as a
            // stereo pair; any other mode gives silence and a level of 0.
            case 0:  leftSource = input1; rightSource = input1; break;
            case 1:  leftSource = input2; rightSource = input2; break;
            case 2:  leftSource = input1; rightSource = input2; break;
            default: break;
        }
    }

    // The input level is measured as the samples are copied, before the gate.
    float peak = 0.0f;

    if (leftSource != nullptr)
        peak = DeviceChannels::copyMeasuring (left, leftSource + start, n);
    else
        juce::FloatVectorOperations::clear (left, n);

    // When both sides share one source, the right side copies the already measured left, so the
    // source is read and measured once.
    if (rightSource == leftSource && leftSource != nullptr)
        juce::FloatVectorOperations::copy (right, left, n);
    else if (rightSource != nullptr)
        peak = std::max (peak, DeviceChannels::copyMeasuring (right, rightSource + start, n));
    else
        juce::FloatVectorOperations::clear (right, n);

    return peak;
}

bool AudioEngine::updateBypassTarget() noexcept
{
    wetGain.setTargetValue (bypassAll.load() ? 0.0f : 1.0f);
    // The dry copy is needed while the wet gain ramps in either direction and while it rests at 0.
    return wetGain.isSmoothing() || wetGain.getTargetValue() < 1.0f;
}

void AudioEngine::processChains (int n) noexcept
{
    const juce::SpinLock::ScopedLockType sl (chainLock);

    if (fadingChain == nullptr || crossfadeRemaining <= 0)
    {
        activeChain->process (workBuffer, n);
        return;
    }

    // Crossfaded from the previous chain after a swap: both run on the gated input.
    copyPair (fadeBuffer, workBuffer, n);
    fadingChain->process (fadeBuffer, n);
    activeChain->process (workBuffer, n);

    // g rises linearly over the whole crossfade, carried across calls by crossfadeRemaining: with
    // a length of 2880 and blocks of 512, the sixth block starts at 2560, reaches 1 from its 321st
    // sample and leaves 0 remaining.
    const auto done = crossfadeLength - crossfadeRemaining;
    const auto length = (float) crossfadeLength;

    for (int ch = 0; ch < 2; ++ch)
    {
        auto* out = workBuffer.getWritePointer (ch);
        const auto* fade = fadeBuffer.getReadPointer (ch);

        for (int k = 0; k < n; ++k)
        {
            const auto g = std::min (1.0f, (float) (done + k) / length);
            out[k] = fade[k] + (out[k] - fade[k]) * g;
        }
    }

    // Once this reaches 0, the next timer tick releases the fading chain.
    crossfadeRemaining = std::max (0, crossfadeRemaining - n);
}

void AudioEngine::applyBypass (int n) noexcept
{
    // The chain keeps running; its output is replaced by the gated input, so the gate stays in force.
    if (! wetGain.isSmoothing() && wetGain.getTargetValue() != 0.0f)
        return;

    // From here on, the wet gain is either ramping or resting at 0.
    auto* left = workBuffer.getWritePointer (0);
    auto* right = workBuffer.getWritePointer (1);
    const auto* dryLeft = dryBuffer.getReadPointer (0);
    const auto* dryRight = dryBuffer.getReadPointer (1);

    if (! wetGain.isSmoothing())
    {
        // Fully bypassed: the gated input, so that not even a plugin's NaN or infinity gets through. The
        // difference times 0 is still added where it is a number: it decides the sign of a zero, as
        // throughout the ramp.
        for (int ch = 0; ch < 2; ++ch)
        {
            auto* out = ch == 0 ? left : right;
            const auto* dry = ch == 0 ? dryLeft : dryRight;

            for (int k = 0; k < n; ++k)
            {
                // A NaN or infinite difference makes zero a NaN, which fails zero == zero and is
                // replaced by 0.
                const auto zero = (out[k] - dry[k]) * 0.0f;
                out[k] = dry[k] + (zero == zero ? zero : 0.0f);
            }
        }

        return;
    }

    for (int k = 0; k < n; ++k)
    {
        // Each sample mixes dry and wet by the ramping gain, e.g. g 0.25 gives three quarters dry.
        const auto g = wetGain.getNextValue();
        left[k] = dryLeft[k] + (left[k] - dryLeft[k]) * g;
        right[k] = dryRight[k] + (right[k] - dryRight[k]) * g;
    }
}

bool AudioEngine::applyMute (int n) noexcept
{
    outputGain.setTargetValue (muted.load() ? 0.0f : 1.0f);

    // At rest the chunk is left as it is: the result is true when unmuted, and false when fully
    // muted, so the caller writes silence and skips the output meter.
    if (! outputGain.isSmoothing())
        return outputGain.getTargetValue() >= 1.0f;

    auto* left = workBuffer.getWritePointer (0);
    auto* right = workBuffer.getWritePointer (1);

    for (int k = 0; k < n; ++k)
    {
        const auto g = outputGain.getNextValue();
        left[k] *= g;
        right[k] *= g;
    }

    return true;
}
