/*
 * Clamps each gate setting into the ranges the header declares and gives a non-finite value the
 * struct's default; enabled is copied as it is.
 */
#include "GateSettings.h"

#include <cmath>

namespace
{
float limitedValue (float value, float minimum, float maximum, float fallback)
{
    // NaN fails every comparison inside jlimit and would come back unchanged, so finiteness is
    // tested first: holdMs 1500 becomes 1000, and NaN becomes 150.
    return std::isfinite (value) ? juce::jlimit (minimum, maximum, value) : fallback;
}
}

GateSettings GateSettings::limited() const
{
    const GateSettings defaults;
    GateSettings result;
    result.enabled = enabled;
    result.thresholdDb = limitedValue (thresholdDb, minThresholdDb, maxThresholdDb, defaults.thresholdDb);
    result.attackMs = limitedValue (attackMs, minAttackMs, maxAttackMs, defaults.attackMs);
    result.holdMs = limitedValue (holdMs, minHoldMs, maxHoldMs, defaults.holdMs);
    result.releaseMs = limitedValue (releaseMs, minReleaseMs, maxReleaseMs, defaults.releaseMs);
    result.rangeDb = limitedValue (rangeDb, minRangeDb, maxRangeDb, defaults.rangeDb);
    return result;
}
