#include "AudioEngine.h"

#include <algorithm>
#include <cmath>

namespace
{
float magnitude (const float* data, int n) noexcept
{
    const auto range = juce::FloatVectorOperations::findMinAndMax (data, n);
    return std::max (std::abs (range.getStart()), std::abs (range.getEnd()));
}

int rampLength (double rate) noexcept
{
    return (int) std::floor (rate * 0.02);
}

void setShape (juce::AudioBuffer<float>& buffer, int numSamples)
{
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
    activeChain->prepare (48000.0, 512);

    deviceManager.initialise (0, 0, nullptr, false, {}, nullptr);
    deviceManager.setCurrentAudioDeviceType ("Windows Audio", false);

    if (auto* type = deviceManager.getCurrentDeviceTypeObject())
    {
        deviceListListener = std::make_unique<DeviceListListener> (*this);
        type->addListener (deviceListListener.get());
        listenedType = type;
    }

    deviceManager.addAudioCallback (this);
    startTimer (50);
}

AudioEngine::~AudioEngine()
{
    stopTimer();
    stopPreview();
    deviceManager.removeAudioCallback (this);

    if (listenedType != nullptr)
        listenedType->removeListener (deviceListListener.get());

    deviceManager.closeAudioDevice();
}

void AudioEngine::DeviceListListener::audioDeviceListChanged()
{
    if (owner->onDeviceListChanged)
        owner->onDeviceListChanged();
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

    if (inputDeviceName.isNotEmpty())
        setup.inputChannels.setRange (0, 2, true);

    setup.useDefaultOutputChannels = false;
    setup.outputChannels.clear();

    if (outputDeviceName.isNotEmpty())
        setup.outputChannels.setRange (0, 2, true);

    setup.sampleRate = 48000.0;
    setup.bufferSize = bufferSize;

    return deviceManager.setAudioDeviceSetup (setup, true);
}

//==============================================================================
void AudioEngine::setChain (std::unique_ptr<Chain> newChain)
{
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
        crossfadeLength = crossfadeRemaining = std::max (1, juce::roundToInt (sampleRate * 0.06));
    }

    if (older != nullptr && preparingChains > 0)
        retiredChains.push_back (std::move (older));
}

void AudioEngine::resetChain()
{
    auto chain = std::make_unique<Chain>();
    chain->prepare (sampleRate, blockSize);
    setChain (std::move (chain));
}

void AudioEngine::moveSlot (int from, int to)
{
    const juce::SpinLock::ScopedLockType sl (chainLock);
    activeChain->moveSlot (from, to);
}

std::unique_ptr<Slot> AudioEngine::takeSlot (int index)
{
    const juce::SpinLock::ScopedLockType sl (chainLock);
    return activeChain->takeSlot (index);
}

//==============================================================================
void AudioEngine::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    const auto rate = device->getCurrentSampleRate();
    sampleRate = rate > 0.0 ? rate : 48000.0;
    blockSize = std::max (1, device->getCurrentBufferSizeSamples());

    setShape (workBuffer, blockSize);
    setShape (fadeBuffer, blockSize);
    setShape (dryBuffer, blockSize);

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
    const auto playing = device != nullptr && device->isPlaying();

    std::unique_ptr<Chain> finished;
    std::vector<std::unique_ptr<Chain>> retired;

    if (preparingChains == 0)
    {
        {
            const juce::SpinLock::ScopedLockType sl (chainLock);

            if (fadingChain != nullptr && (crossfadeRemaining <= 0 || ! playing))
                finished = std::move (fadingChain);
        }

        retired.swap (retiredChains);
    }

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
        for (int i = 0; i < numOutputChannels; ++i)
            if (outputChannelData[i] != nullptr)
                juce::FloatVectorOperations::clear (outputChannelData[i], numSamples);

        return;
    }

    const auto mode = inputMode.load();
    const auto chunk = std::min (blockSize, workBuffer.getNumSamples());
    float inputMax = 0.0f, outputMax = 0.0f;

    for (int start = 0; start < numSamples; start += chunk)
        processChunk (inputChannelData, numInputChannels, outputChannelData, numOutputChannels,
                      start, std::min (chunk, numSamples - start), mode, inputMax, outputMax);

    raisePeak (inputPeak, inputMax);
    raisePeak (gateMeterPeak, inputMax);
    raisePeak (outputPeak, outputMax);
}

void AudioEngine::processChunk (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                int start, int n, int mode, float& inputMax, float& outputMax) noexcept
{
    using FVO = juce::FloatVectorOperations;

    auto* left = workBuffer.getWritePointer (0);
    auto* right = workBuffer.getWritePointer (1);

    // 1. Input mapping.
    {
        const float* input1 = numInputs > 0 ? inputs[0] : nullptr;
        const float* input2 = numInputs > 1 ? inputs[1] : input1;
        const float* leftSource = nullptr;
        const float* rightSource = nullptr;

        if (numInputs > 0)
        {
            switch (mode)
            {
                case 0:  leftSource = input1; rightSource = input1; break;
                case 1:  leftSource = input2; rightSource = input2; break;
                case 2:  leftSource = input1; rightSource = input2; break;
                default: break;
            }
        }

        if (leftSource != nullptr)  FVO::copy (left, leftSource + start, n);
        else                        FVO::clear (left, n);

        if (rightSource != nullptr) FVO::copy (right, rightSource + start, n);
        else                        FVO::clear (right, n);
    }

    // 2. Input level, before the gate.
    inputMax = std::max ({ inputMax, magnitude (left, n), magnitude (right, n) });

    // 3. Gate.
    gate.process (left, right, n);

    // 4. Dry copy for the bypass.
    auto* dryLeft = dryBuffer.getWritePointer (0);
    auto* dryRight = dryBuffer.getWritePointer (1);
    FVO::copy (dryLeft, left, n);
    FVO::copy (dryRight, right, n);

    // 5. Chain, crossfaded from the previous one after a swap.
    {
        const juce::SpinLock::ScopedLockType sl (chainLock);

        if (fadingChain != nullptr && crossfadeRemaining > 0)
        {
            auto* fadeLeft = fadeBuffer.getWritePointer (0);
            auto* fadeRight = fadeBuffer.getWritePointer (1);
            FVO::copy (fadeLeft, left, n);
            FVO::copy (fadeRight, right, n);

            fadingChain->process (fadeBuffer, n);
            activeChain->process (workBuffer, n);

            const auto done = crossfadeLength - crossfadeRemaining;
            const auto length = (float) crossfadeLength;

            for (int k = 0; k < n; ++k)
            {
                const auto g = std::min (1.0f, (float) (done + k) / length);
                left[k] = fadeLeft[k] + (left[k] - fadeLeft[k]) * g;
                right[k] = fadeRight[k] + (right[k] - fadeRight[k]) * g;
            }

            crossfadeRemaining = std::max (0, crossfadeRemaining - n);
        }
        else
        {
            activeChain->process (workBuffer, n);
        }
    }

    // The chain may have handed back a buffer marked clear; from here on it is read through raw pointers.
    left = workBuffer.getWritePointer (0);
    right = workBuffer.getWritePointer (1);

    // 6. Bypass: the chain keeps running, its output is replaced by the gated input.
    wetGain.setTargetValue (bypassAll.load() ? 0.0f : 1.0f);

    if (! wetGain.isSmoothing() && wetGain.getTargetValue() == 0.0f)
    {
        // Fully bypassed: the gated input itself, so that not even a plugin's NaN gets through.
        FVO::copy (left, dryLeft, n);
        FVO::copy (right, dryRight, n);
    }
    else if (wetGain.isSmoothing() || wetGain.getTargetValue() < 1.0f)
    {
        for (int k = 0; k < n; ++k)
        {
            const auto g = wetGain.getNextValue();
            left[k] = dryLeft[k] + (left[k] - dryLeft[k]) * g;
            right[k] = dryRight[k] + (right[k] - dryRight[k]) * g;
        }
    }

    // 7. Preview: after the bypass, before Mute.
    preview.push (left, right, n, sampleRate);

    // 8. Mute.
    outputGain.setTargetValue (muted.load() ? 0.0f : 1.0f);

    if (outputGain.isSmoothing())
    {
        for (int k = 0; k < n; ++k)
        {
            const auto g = outputGain.getNextValue();
            left[k] *= g;
            right[k] *= g;
        }
    }
    else if (outputGain.getTargetValue() < 1.0f)
    {
        FVO::clear (left, n);
        FVO::clear (right, n);
    }

    // 9. Output level, after Mute.
    outputMax = std::max ({ outputMax, magnitude (left, n), magnitude (right, n) });

    // 10. Output mapping.
    for (int i = 0; i < numOutputs; ++i)
    {
        auto* out = outputs[i];

        if (out == nullptr)
            continue;

        out += start;

        if (numOutputs >= 2 && i < 2)
        {
            FVO::copy (out, i == 0 ? left : right, n);
        }
        else if (numOutputs == 1)
        {
            FVO::copyWithMultiply (out, left, 0.5f, n);
            FVO::addWithMultiply (out, right, 0.5f, n);
        }
        else
        {
            FVO::clear (out, n);
        }
    }
}
