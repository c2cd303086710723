#pragma once

#include <juce_core/juce_core.h>

// The noise gate's settings as the user sets them.
struct GateSettings
{
    bool enabled = false;
    float thresholdDb = -45.0f;
    float attackMs = 2.0f;
    float holdMs = 150.0f;
    float releaseMs = 150.0f;
    float rangeDb = 80.0f;   // 80 or more: silence below the threshold

    // The ranges the Noise Gate dialog offers; values from a settings file are held to them.
    static constexpr float minThresholdDb = -60.0f, maxThresholdDb = 0.0f;
    static constexpr float minAttackMs = 0.5f, maxAttackMs = 50.0f;
    static constexpr float minHoldMs = 0.0f, maxHoldMs = 1000.0f;
    static constexpr float minReleaseMs = 10.0f, maxReleaseMs = 2000.0f;
    static constexpr float minRangeDb = 6.0f, maxRangeDb = 80.0f;

    // A copy with every value finite and inside its range; a value that is not finite takes the default.
    GateSettings limited() const;

    bool operator== (const GateSettings& other) const
    {
        return enabled == other.enabled && thresholdDb == other.thresholdDb && attackMs == other.attackMs
            && holdMs == other.holdMs && releaseMs == other.releaseMs && rangeDb == other.rangeDb;
    }
    bool operator!= (const GateSettings& other) const { return ! operator== (other); }
};
