#include "NoiseGate.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr float settleDistance = 1.0e-6f;

float dbToGain (float db) noexcept { return std::pow (10.0f, db * 0.05f); }

// A setting from the settings file or a dialog may be anything; the gate only works with finite values
// in a sane range, so a bad value can never make the closed gate amplify or the hold overflow.
float sane (float value, float fallback, float lo, float hi) noexcept
{
    return std::isfinite (value) ? std::clamp (value, lo, hi) : fallback;
}

float timeCoefficient (float ms, double sampleRate) noexcept
{
    const auto samples = (double) std::max (ms, 0.05f) * 0.001 * sampleRate;
    return 1.0f - std::exp (-1.0f / (float) samples);
}
} // namespace

void NoiseGate::reset (double newSampleRate) noexcept
{
    sampleRate = newSampleRate > 0.0 && std::isfinite (newSampleRate) ? newSampleRate : 48000.0;
    envelope = 0.0f;
    gain = 1.0f;
    holdCounter = 0;
    currentlyOpen = true;
}

void NoiseGate::process (float* left, float* right, int n) noexcept
{
    if (! enabled.load())
    {
        gain = 1.0f;
        currentlyOpen = true;
        return;
    }

    // Thresholds at or below -100 dB open the gate for any signal; above 0 dB it could never open.
    const auto threshold = sane (thresholdDb.load(), -45.0f, -200.0f, 0.0f);
    const auto attack = sane (attackMs.load(), 2.0f, 0.05f, 10000.0f);
    const auto hold = sane (holdMs.load(), 150.0f, 0.0f, 10000.0f);
    const auto release = sane (releaseMs.load(), 150.0f, 0.05f, 10000.0f);
    const auto range = sane (rangeDb.load(), 80.0f, 0.0f, 80.0f);

    const auto openThreshold = threshold > -100.0f ? dbToGain (threshold) : 0.0f;
    const auto closeThreshold = openThreshold * 0.7079f;
    const auto floorGain = range >= 80.0f ? 0.0f : dbToGain (-range);
    const auto holdSamples = (int) ((double) hold * 0.001 * sampleRate);
    const auto attackCoeff = timeCoefficient (attack, sampleRate);
    const auto releaseCoeff = timeCoefficient (release, sampleRate);
    const auto envelopeCoeff = 1.0f - std::exp (-1.0f / (float) (sampleRate * 0.01));

    for (int i = 0; i < n; ++i)
    {
        const auto p = std::max (std::abs (left[i]), std::abs (right[i]));

        if (p > envelope)
            envelope = p;
        else
            envelope += (p - envelope) * envelopeCoeff;

        const auto thresholdInForce = currentlyOpen ? closeThreshold : openThreshold;
        float target;

        if (envelope >= thresholdInForce)
        {
            currentlyOpen = true;
            holdCounter = holdSamples;
            target = 1.0f;
        }
        else if (holdCounter > 0)
        {
            --holdCounter;
            target = currentlyOpen ? 1.0f : floorGain;
        }
        else
        {
            currentlyOpen = false;
            target = floorGain;
        }

        gain += (target - gain) * (target > gain ? attackCoeff : releaseCoeff);

        // The approach is exponential: settle once within -120 dB, so a closed gate at full range gives
        // true silence after its release instead of a tail that never ends.
        if (std::abs (target - gain) < settleDistance)
            gain = target;

        right[i] *= gain;
        left[i] *= gain;
    }

    isOpen.store (currentlyOpen);
}
