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

    // The running state lives in locals for the loop: the sample pointers could alias the members, which
    // would otherwise force a load and a store of each per sample.
    auto env = envelope;
    auto g = gain;
    auto holdLeft = holdCounter;
    auto open = currentlyOpen;

    // What follows from the open state: the threshold in force (hysteresis) and the gain's target. The gain
    // approaches its target from one side without ever crossing it, so the coefficient (attack when rising,
    // release when falling) is chosen when the target changes. The approach ends when the gain settles on
    // the target, or when a step no longer moves it: short of the settle distance it can run out of float
    // precision (near 1 a step of (1 - g) x coefficient rounds away), and a step that left the gain
    // unchanged leaves it so for as long as the target stays.
    float inForce = 0.0f, target = 0.0f, rampCoeff = 0.0f;
    bool ramping = false;

    const auto enterState = [&]
    {
        inForce = open ? closeThreshold : openThreshold;
        target = open ? 1.0f : floorGain;
        rampCoeff = target > g ? attackCoeff : releaseCoeff;
        ramping = target != g;
    };

    enterState();

    for (int i = 0; i < n; ++i)
    {
        const auto p = std::max (std::abs (left[i]), std::abs (right[i]));

        // A sample that is not a finite number (a glitching device or driver) would leave the envelope
        // infinite and then NaN, and no comparison would ever open the gate again: start afresh, as after
        // a reset, and let the sample pass.
        if (! (p <= std::numeric_limits<float>::max()))
        {
            env = 0.0f;
            g = 1.0f;
            holdLeft = 0;
            open = true;
            enterState();
            continue;
        }

        // Rise to the level at once; fall with the 10 ms coefficient.
        if (p > env)
            env = p;
        else
            env = env + (p - env) * envelopeCoeff;

        if (env >= inForce)
        {
            holdLeft = holdSamples;

            if (! open)
            {
                open = true;
                enterState();
            }
        }
        else if (holdLeft > 0)
        {
            --holdLeft;
        }
        else if (open)
        {
            open = false;
            enterState();
        }

        if (ramping)
        {
            const auto next = g + (target - g) * rampCoeff;

            // The approach is exponential: settle once within -120 dB, so a closed gate at full range gives
            // true silence after its release instead of a tail that never ends.
            if (std::abs (target - next) < settleDistance)
            {
                g = target;
                ramping = false;
            }
            else
            {
                ramping = next != g;
                g = next;
            }
        }

        right[i] *= g;
        left[i] *= g;
    }

    envelope = env;
    gain = g;
    holdCounter = holdLeft;
    currentlyOpen = open;

    isOpen.store (currentlyOpen);
}
