#include "DeviceChannels.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

#if JUCE_USE_SSE_INTRINSICS
 #include <emmintrin.h>
#endif

namespace DeviceChannels
{
namespace
{
// Measures (and, with a destination, copies) n samples in one pass. The maximum does not depend on the
// order in which the samples are taken, so two running maxima of four lanes each keep the processor busy.
float measure (float* dest, const float* source, int n) noexcept
{
    int i = 0;
    float peak = 0.0f;

   #if JUCE_USE_SSE_INTRINSICS
    const auto absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    auto peaks0 = _mm_setzero_ps(), peaks1 = _mm_setzero_ps();

    for (; i + 8 <= n; i += 8)
    {
        const auto a = _mm_loadu_ps (source + i);
        const auto b = _mm_loadu_ps (source + i + 4);

        if (dest != nullptr)
        {
            _mm_storeu_ps (dest + i, a);
            _mm_storeu_ps (dest + i + 4, b);
        }

        // With a NaN as its first operand, maxps gives the second: NaNs are passed over.
        peaks0 = _mm_max_ps (_mm_and_ps (a, absMask), peaks0);
        peaks1 = _mm_max_ps (_mm_and_ps (b, absMask), peaks1);
    }

    alignas (16) float lanes[4];
    _mm_store_ps (lanes, _mm_max_ps (peaks0, peaks1));
    peak = std::max ({ lanes[0], lanes[1], lanes[2], lanes[3] });
   #endif

    for (; i < n; ++i)
    {
        const auto v = source[i];

        if (dest != nullptr)
            dest[i] = v;

        if (std::abs (v) > peak)
            peak = std::abs (v);
    }

    return peak;
}
} // namespace

float magnitude (const float* data, int n) noexcept
{
    return measure (nullptr, data, n);
}

float copyMeasuring (float* dest, const float* source, int n) noexcept
{
    return measure (dest, source, n);
}

void clearOutputs (float* const* outputs, int numOutputs, int offset, int n) noexcept
{
    for (int i = 0; i < numOutputs; ++i)
        if (outputs[i] != nullptr)
            juce::FloatVectorOperations::clear (outputs[i] + offset, n);
}

float writeStereo (float* const* outputs, int numOutputs, int offset, const float* left, const float* right,
                   int n) noexcept
{
    using FVO = juce::FloatVectorOperations;

    if (numOutputs == 1 && outputs[0] != nullptr)
    {
        FVO::copyWithMultiply (outputs[0] + offset, left, 0.5f, n);
        FVO::addWithMultiply (outputs[0] + offset, right, 0.5f, n);
        return std::max (magnitude (left, n), magnitude (right, n));
    }

    // The pair is measured as it is copied to channels 0 and 1, or on its own where they are missing.
    auto* outLeft = numOutputs >= 2 ? outputs[0] : nullptr;
    auto* outRight = numOutputs >= 2 ? outputs[1] : nullptr;
    const auto leftPeak = outLeft != nullptr ? copyMeasuring (outLeft + offset, left, n) : magnitude (left, n);
    const auto rightPeak = outRight != nullptr ? copyMeasuring (outRight + offset, right, n) : magnitude (right, n);

    for (int i = 2; i < numOutputs; ++i)
        if (outputs[i] != nullptr)
            FVO::clear (outputs[i] + offset, n);

    return std::max (leftPeak, rightPeak);
}
} // namespace DeviceChannels
