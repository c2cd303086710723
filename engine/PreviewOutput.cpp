/*
 * Copies the engine's stereo output into a lock-free ring on the engine's audio thread and plays
 * it on a second output device, whose callback reads the ring back through one Lagrange
 * interpolator per channel. The read speed is trimmed to keep the ring's fill near a target.
 * start() opens the device and sets enabled, which gates push(). audioDeviceAboutToStart() sizes
 * the work buffers, empties the ring and re-enters buffering. The callback then plays nothing
 * until the ring holds the target.
 */
#include "PreviewOutput.h"

#include "DeviceChannels.h"

#include <cmath>

namespace
{
// At a rate ratio of 1.0 the read speed stays between 0.995 and 1.005.
constexpr double maxCorrection = 0.005;    // the read speed moves at most 0.5 % off the rate ratio
// Each callback moves the smoothed fill 2 % of the way to the present fill, so about two thirds of
// a step in fill is followed after 50 callbacks.
constexpr double fillSmoothing = 0.02;     // one-pole smoother of the fill level, per Preview block
constexpr double proportionalGain = 0.005; // correction for a fill 100 % off its target
// A fill 10 % off target moves the integral term by 2.5e-5 per second of output, so it reaches the
// 0.5 % limit only after 200 seconds of that error.
constexpr double integralGainPerSecond = 2.5e-4;
// Extra frames in the target for uneven callback timing: 192 frames at 48 kHz.
constexpr double jitterMarginSeconds = 0.004;
} // namespace

PreviewOutput::PreviewOutput()
{
    // The ring starts silent, and its channel pointers are taken once, before either thread uses
    // them.
    fifoBuffer.clear();
    ring[0] = fifoBuffer.getWritePointer (0);
    ring[1] = fifoBuffer.getWritePointer (1);
}

PreviewOutput::~PreviewOutput()
{
    // The device is stopped in the body, before the members its callback uses are destroyed.
    stop();
}

//==============================================================================
void PreviewOutput::push (const float* left, const float* right, int numSamples, double engineSampleRate) noexcept
{
    if (! enabled.load() || numSamples <= 0)
        return;

    // Stored on every block, so a change of engine rate reaches the consumer's ratio on its next
    // callback.
    inputRate.store (engineSampleRate, std::memory_order_relaxed);

    // Keeps the largest block seen, which the consumer adds to its target so that one late engine
    // block does not empty the ring.
    if (numSamples > maxPushBlock.load (std::memory_order_relaxed))
        maxPushBlock.store (numSamples, std::memory_order_relaxed);

    int start1, size1, start2, size2;
    // At most the free space is granted, split in two where the ring wraps; frames beyond size1 +
    // size2 are lost.
    fifo.prepareToWrite (numSamples, start1, size1, start2, size2);

    using FVO = juce::FloatVectorOperations;

    if (size1 > 0)
    {
        FVO::copy (ring[0] + start1, left, size1);
        FVO::copy (ring[1] + start1, right, size1);
    }

    if (size2 > 0)
    {
        // The second part continues in the source where the first part ended.
        FVO::copy (ring[0] + start2, left + size1, size2);
        FVO::copy (ring[1] + start2, right + size1, size2);
    }

    fifo.finishedWrite (size1 + size2);
}

juce::String PreviewOutput::start (juce::AudioIODeviceType& type, const juce::String& outputDeviceName,
                                   double preferredRate)
{
    stop();

    device.reset (type.createDevice (outputDeviceName, {}));

    if (device == nullptr)
        return "Couldn't find the device \"" + outputDeviceName + "\"";

    juce::BigInteger outputChannels;
    outputChannels.setRange (0, 2, true);

    // No input channels are opened; only the two outputs are.
    auto error = device->open ({}, outputChannels, preferredRate, 0);

    if (error.isNotEmpty())
    {
        const auto rates = device->getAvailableSampleRates();

        if (! rates.isEmpty())
        {
            // A refused rate gets one retry: 48 kHz if the device lists it, else its first listed
            // rate.
            const auto retryRate = rates.contains (48000.0) ? 48000.0 : rates.getFirst();
            error = device->open ({}, outputChannels, retryRate, 0);
        }
    }

    if (error.isNotEmpty())
    {
        // A device that would not open is deleted, so hasFailed() reports false rather than a
        // failure.
        device.reset();
        return error;
    }

    deviceFailed = false;
    device->start (this);
    enabled = true;
    return {};
}

void PreviewOutput::stop()
{
    // Cleared first, so push() stops writing before the device goes away.
    enabled = false;

    if (device != nullptr)
    {
        device->stop();
        device->close();
        device.reset();
    }
}

bool PreviewOutput::hasFailed() const
{
    // A device that is no longer playing counts as failed even without an error report.
    return device != nullptr && (deviceFailed.load() || ! device->isPlaying());
}

//==============================================================================
void PreviewOutput::audioDeviceAboutToStart (juce::AudioIODevice* newDevice)
{
    const auto rate = newDevice->getCurrentSampleRate();
    // A device that reports no rate is taken as 48 kHz, which keeps the rate ratio finite.
    outputRate = rate > 0.0 ? rate : 48000.0;
    outputBlock = juce::jmax (1, newDevice->getCurrentBufferSizeSamples());

    // Example: a 512-frame block gives 4160 frames. A callback needing more than this goes back to
    // buffering.
    const auto readSize = 8 * outputBlock + 64;

    if (readBuffer.getNumChannels() != 2 || readBuffer.getNumSamples() != readSize)
        readBuffer.setSize (2, readSize);

    if (outBuffer.getNumChannels() != 2 || outBuffer.getNumSamples() != outputBlock)
        outBuffer.setSize (2, outputBlock);

    // Each interpolator keeps history from the last run, which would otherwise blend into the
    // first output.
    for (auto& interpolator : interpolators)
        interpolator.reset();

    // Consumer side only: the engine may still be pushing.
    fifo.finishedRead (fifo.getNumReady());

    smoothedFill = 0.0;
    driftCorrection = 0.0;
    buffering = true;
}

void PreviewOutput::audioDeviceError (const juce::String&)
{
    // Only sets a flag; the message thread learns of it through hasFailed().
    deviceFailed = true;
}

void PreviewOutput::audioDeviceIOCallbackWithContext (const float* const*, int,
                                                      float* const* outputChannelData, int numOutputChannels,
                                                      int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    // Silencing first means every early return below plays silence.
    DeviceChannels::clearOutputs (outputChannelData, numOutputChannels, 0, numSamples);

    // A block longer than outBuffer, sized in audioDeviceAboutToStart, is left silent.
    if (numSamples <= 0 || numSamples > outBuffer.getNumSamples())
        return;

    // Example: both sides at 48 kHz, 512-frame callbacks and engine blocks of 512 give a target of
    // 512 + 512 + 192 = 1216 frames.
    const auto rateIn = inputRate.load (std::memory_order_relaxed);
    const auto ratio = rateIn / outputRate;
    auto ready = fifo.getNumReady();
    const auto target = numSamples * ratio + maxPushBlock.load (std::memory_order_relaxed)
                        + rateIn * jitterMarginSeconds;

    if (buffering)
    {
        if (target > ready)
            return;

        // The smoother starts from the actual fill, not from zero, so the first correction is not
        // a large jump.
        smoothedFill = ready;
        buffering = false;
    }

    // An overfull ring (the Preview stalled, or the engine ran ahead) is cut back to the target
    // rather than played out slowly.
    if (ready > 4.0 * target)
        fifo.finishedRead (ready - (int) target);

    ready = fifo.getNumReady();
    // The smoothed fill is taken after the cut, so a cut does not show as a large error.
    smoothedFill += (ready - smoothedFill) * fillSmoothing;

    // The two clocks drift by a constant fraction, so a proportional term alone would hold the fill
    // off its target by an amount that grows with the drift; the integral term takes over the
    // steady drift and lets the fill return to the target.
    const auto error = (smoothedFill - target) / target;
    // Each step scales with the block's duration, so the gain holds per second whatever the block
    // size. The clamp keeps the integral from growing past the limit.
    driftCorrection = juce::jlimit (-maxCorrection, maxCorrection,
                                    driftCorrection + error * integralGainPerSecond * numSamples / outputRate);
    // Example: a fill 20 % above target with no integral part yet gives 0.001, so the device reads
    // 0.1 % faster and drains the surplus.
    const auto correction = juce::jlimit (-maxCorrection, maxCorrection, error * proportionalGain + driftCorrection);
    const auto speed = ratio * (1.0 + correction);

    // Example: 512 frames at speed 1.001 need ceil(512.512) + 4 = 517 frames.
    const auto need = (int) std::ceil (numSamples * speed) + 4;

    if (ready < need || need > readBuffer.getNumSamples())
    {
        // An underrun, or a need larger than readBuffer, sends the player back to waiting for the
        // full target.
        buffering = true;
        return;
    }

    int start1, size1, start2, size2;
    // The frames are copied out first, so each interpolator reads one contiguous block even where
    // the ring wraps.
    fifo.prepareToRead (need, start1, size1, start2, size2);

    for (int ch = 0; ch < 2; ++ch)
    {
        auto* dest = readBuffer.getWritePointer (ch);
        juce::FloatVectorOperations::copy (dest, ring[ch] + start1, size1);

        if (size2 > 0)
            juce::FloatVectorOperations::copy (dest + size1, ring[ch] + start2, size2);
    }

    int consumed = 0;

    // Both channels are processed with the same speed, count and history, so they consume the same
    // count; the last one is kept.
    for (int ch = 0; ch < 2; ++ch)
        consumed = interpolators[ch].process (speed, readBuffer.getReadPointer (ch), outBuffer.getWritePointer (ch),
                                              numSamples, need, 0);

    // Only consumed frames leave the ring; the rest of need stays for the next callback.
    fifo.finishedRead (juce::jmin (need, consumed));

    DeviceChannels::writeStereo (outputChannelData, numOutputChannels, 0, outBuffer.getReadPointer (0),
                                 outBuffer.getReadPointer (1), numSamples);
}
