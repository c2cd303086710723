// The noise gate: thresholds with hysteresis, hold, range, the louder channel deciding, settings that are
// out of range, and block boundaries that make no difference.

#include "engine/NoiseGate.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

struct Settings
{
    float thresholdDb = -45.0f, attackMs = 2.0f, holdMs = 150.0f, releaseMs = 150.0f, rangeDb = 80.0f;
};

void apply (NoiseGate& gate, const Settings& s)
{
    gate.enabled = true;
    gate.thresholdDb = s.thresholdDb;
    gate.attackMs = s.attackMs;
    gate.holdMs = s.holdMs;
    gate.releaseMs = s.releaseMs;
    gate.rangeDb = s.rangeDb;
}

// Runs a constant level on both channels through the gate and returns the last gain applied.
float runLevel (NoiseGate& gate, float level, int samples, float* largestOut = nullptr)
{
    std::vector<float> l ((size_t) samples, level), r ((size_t) samples, level);
    gate.process (l.data(), r.data(), samples);

    if (largestOut != nullptr)
        for (auto v : l)
            *largestOut = std::max (*largestOut, std::abs (v));

    return level != 0.0f ? l.back() / level : gate.gain;
}

float dbToGain (float db) { return std::pow (10.0f, db / 20.0f); }

TEST (NoiseGate, DisabledPassesEverySampleAndKeepsItsLastState)
{
    NoiseGate gate;
    gate.reset (48000.0);
    apply (gate, {});
    runLevel (gate, 0.0f, 48000);
    ASSERT_FALSE (gate.isOpen.load());

    gate.enabled = false;
    std::vector<float> l { 0.001f, -0.5f, 0.25f, 1e-6f }, r { -0.001f, 0.5f, 0.0f, 2.0f };
    const auto l0 = l, r0 = r;
    gate.process (l.data(), r.data(), (int) l.size());

    EXPECT_EQ (l, l0);
    EXPECT_EQ (r, r0);
    EXPECT_FALSE (gate.isOpen.load());
    EXPECT_EQ (gate.gain, 1.0f);
    EXPECT_TRUE (gate.currentlyOpen);
}

// Steady state of a closed gate: silence below the threshold for long enough.
struct FloorCase
{
    const char* label;
    Settings settings;
    float level;          // constant input, below the threshold
    float expectedGain;   // gain after five seconds
};

class GateFloor : public testing::TestWithParam<FloorCase> {};

TEST_P (GateFloor, ClosedGateSettlesOnTheFloorAndNeverAmplifies)
{
    const auto& c = GetParam();
    const juce::ScopedNoDenormals noDenormals;   // as on the audio thread
    NoiseGate gate;
    gate.reset (48000.0);
    apply (gate, c.settings);

    runLevel (gate, 0.5f, 4800);   // open first, so a hold is running
    float largest = 0.0f;
    const auto gain = runLevel (gate, c.level, 5 * 48000, &largest);

    if (c.expectedGain == 0.0f)
        EXPECT_EQ (gain, 0.0f) << "a closed gate at full range is silent";
    else
        EXPECT_NEAR (gain, c.expectedGain, 1e-4f);

    EXPECT_LE (largest, c.level);
    EXPECT_TRUE (std::isfinite (gate.gain));
    EXPECT_GE (gate.holdCounter, 0);
}

INSTANTIATE_TEST_SUITE_P (Table, GateFloor, testing::Values (
    FloorCase { "Range80IsSilence", { -20.0f }, 0.01f, 0.0f },
    FloorCase { "RangeAbove80IsSilence", { -20.0f, 2.0f, 150.0f, 150.0f, 120.0f }, 0.01f, 0.0f },
    FloorCase { "Range20", { -20.0f, 2.0f, 150.0f, 150.0f, 20.0f }, 0.01f, 0.1f },
    FloorCase { "Range0NeverAttenuates", { -20.0f, 2.0f, 150.0f, 150.0f, 0.0f }, 0.01f, 1.0f },
    FloorCase { "NegativeRangeDoesNotAmplify", { -20.0f, 2.0f, 150.0f, 150.0f, -40.0f }, 0.01f, 1.0f },
    FloorCase { "NaNRangeIsTheDefault", { -20.0f, 2.0f, 150.0f, 150.0f, nan }, 0.01f, 0.0f },
    FloorCase { "InfiniteRangeIsSilence", { -20.0f, 2.0f, 150.0f, 150.0f, inf }, 0.01f, 0.0f },
    FloorCase { "NaNTimesActAsDefaults", { -20.0f, nan, nan, nan, 20.0f }, 0.01f, 0.1f },
    FloorCase { "NaNThresholdIsTheDefault", { nan, 2.0f, 150.0f, 150.0f, 20.0f }, dbToGain (-50.0f), 0.1f },
    FloorCase { "ThresholdAtMinus100NeverCloses", { -100.0f }, 0.0f, 1.0f },
    FloorCase { "ThresholdBelowMinus100NeverCloses", { -140.0f }, 0.0f, 1.0f },
    FloorCase { "HugeHoldDoesNotOverflow", { -20.0f, 2.0f, 1e30f, 150.0f, 80.0f }, 0.01f, 1.0f },
    FloorCase { "NegativeHoldGivesNoHold", { -20.0f, 2.0f, -500.0f, 150.0f, 80.0f }, 0.01f, 0.0f }),
    [] (const auto& info) { return std::string (info.param.label); });

TEST (NoiseGate, HysteresisKeepsEitherStateBetweenTheThresholds)
{
    // Open threshold -20 dB (0.1); close threshold 0.07079. A level of 0.085 sits between the two.
    const auto between = 0.085f;
    const juce::ScopedNoDenormals noDenormals;

    NoiseGate opened;
    opened.reset (48000.0);
    apply (opened, { -20.0f, 2.0f, 0.0f, 10.0f, 80.0f });
    runLevel (opened, 0.5f, 4800);
    EXPECT_NEAR (runLevel (opened, between, 48000), 1.0f, 1e-6f);
    EXPECT_TRUE (opened.isOpen.load());

    NoiseGate closed;
    closed.reset (48000.0);
    apply (closed, { -20.0f, 2.0f, 0.0f, 10.0f, 80.0f });
    runLevel (closed, 0.0f, 4800);
    ASSERT_FALSE (closed.isOpen.load());
    EXPECT_EQ (runLevel (closed, between, 48000), 0.0f);
    EXPECT_FALSE (closed.isOpen.load());

    // Just above the open threshold opens it.
    EXPECT_NEAR (runLevel (closed, 0.11f, 4800), 1.0f, 1e-4f);
    EXPECT_TRUE (closed.isOpen.load());
}

// Opens the gate, then feeds silence one sample at a time (with one loud sample at restartAt). Returns
// how many samples the gate stayed open after the envelope last was at or above the close threshold, and
// the sample at which it closed.
struct Hold { int samples = -1; int closedAt = -1; };

Hold measureHold (NoiseGate& gate, float closeThreshold, int restartAt = -1)
{
    float l = 0.5f, r = 0.5f;

    for (int i = 0; i < 4800; ++i)
    {
        l = r = 0.5f;
        gate.process (&l, &r, 1);
    }

    int lastAbove = -1;

    for (int i = 0; i < 96000; ++i)
    {
        l = r = (i == restartAt ? 0.5f : 0.0f);
        const auto gainBefore = gate.gain;
        gate.process (&l, &r, 1);

        if (gate.envelope >= closeThreshold)
            lastAbove = i;

        if (! gate.currentlyOpen)
            return { i - lastAbove - 1, i };

        EXPECT_GE (gate.gain, gainBefore) << "the gain fell during the hold at " << i;
    }

    return {};
}

struct HoldCase
{
    double rate;
    float holdMs;
    int expected;
};

class GateHold : public testing::TestWithParam<HoldCase> {};

TEST_P (GateHold, StaysOpenForTheHoldAfterTheLevelFalls)
{
    const auto& c = GetParam();
    NoiseGate gate;
    gate.reset (c.rate);
    apply (gate, { -20.0f, 2.0f, c.holdMs });
    EXPECT_EQ (measureHold (gate, dbToGain (-20.0f) * 0.7079f).samples, c.expected);
}

INSTANTIATE_TEST_SUITE_P (Table, GateHold, testing::Values (HoldCase { 48000.0, 150.0f, 7200 },
                                                            HoldCase { 44100.0, 150.0f, 6615 },
                                                            HoldCase { 48000.0, 0.0f, 0 },
                                                            HoldCase { 48000.0, 1000.0f, 48000 }));

// The envelope falls with a 10 ms time constant, seen in the output alone: after a level of 0.5 drops to
// 0.01, the envelope 0.01 + 0.49 e^(-k/T) (T = 10 ms) reaches the close threshold 0.07079 (open at -20 dB)
// after k = T ln(0.49 / 0.06079) = 2.087 T samples, and the gate closes that many samples plus the hold
// later.
struct FallCase
{
    const char* label;
    double rate;
    float holdMs;
    int closesAt;   // index of the first quiet sample whose output is attenuated
};

class GateFall : public testing::TestWithParam<FallCase> {};

TEST_P (GateFall, TheGateClosesWhenTheFallingEnvelopeAndTheHoldHavePassed)
{
    const auto& c = GetParam();
    NoiseGate gate;
    gate.reset (c.rate);
    apply (gate, { -20.0f, 2.0f, c.holdMs, 150.0f, 80.0f });
    runLevel (gate, 0.5f, 4800);

    std::vector<float> l (20000, 0.01f), r (20000, 0.01f);
    gate.process (l.data(), r.data(), (int) l.size());

    const auto closed = std::find_if (l.begin(), l.end(), [] (float v) { return v < 0.01f; });
    EXPECT_NEAR ((double) std::distance (l.begin(), closed), (double) c.closesAt, 1.0);
}

INSTANTIATE_TEST_SUITE_P (Table, GateFall, testing::Values (
    FallCase { "NoHold", 48000.0, 0.0f, 1001 },             // 2.087 x 480 = 1001.7
    FallCase { "NoHoldAt44100", 44100.0, 0.0f, 920 },       // 2.087 x 441
    FallCase { "Hold150ms", 48000.0, 150.0f, 8201 }),       // plus 7200
    [] (const auto& info) { return std::string (info.param.label); });

// The gain moves towards its target with the attack and release time constants: from a closed gate at
// full range a loud level brings it to 1 - 1/e after the attack time; from an open gate with no hold a
// quiet level (after the envelope has fallen) brings it to 1/e after the release time.
struct RampCase
{
    const char* label;
    float attackMs, releaseMs;
    bool opening;
    double expectedSamples;
};

class GateRamp : public testing::TestWithParam<RampCase> {};

TEST_P (GateRamp, TheGainTakesOneTimeConstantToCoverAllButOneOverE)
{
    const auto& c = GetParam();
    const juce::ScopedNoDenormals noDenormals;
    NoiseGate gate;
    gate.reset (48000.0);
    apply (gate, { -20.0f, c.attackMs, 0.0f, c.releaseMs, 80.0f });
    const auto oneOverE = std::exp (-1.0f);

    std::vector<float> l (96000), r (96000);
    int from = 0;

    if (c.opening)
    {
        runLevel (gate, 0.0f, 5 * 48000);
        ASSERT_EQ (gate.gain, 0.0f);
        std::fill (l.begin(), l.end(), 0.5f);
    }
    else
    {
        // 0.05 lies below the close threshold: the gate closes once the envelope has fallen from 0.5.
        for (int i = 0; i < 4800; ++i) l[(size_t) i] = 0.5f;
        for (size_t i = 4800; i < l.size(); ++i) l[i] = 0.05f;
        from = 4800;
    }

    r = l;
    const auto input = l;
    gate.process (l.data(), r.data(), (int) l.size());

    // The first sample whose gain has moved at all, and the first that has covered 1 - 1/e of the way.
    int started = -1, covered = -1;

    for (int i = from; i < (int) l.size() && covered < 0; ++i)
    {
        const auto g = l[(size_t) i] / input[(size_t) i];
        const auto moved = c.opening ? g : 1.0f - g;

        if (started < 0 && moved > 0.0f)
            started = i;

        if (moved >= 1.0f - oneOverE)
            covered = i;
    }

    ASSERT_GE (started, 0);
    ASSERT_GE (covered, 0);
    EXPECT_NEAR ((double) (covered - started + 1), c.expectedSamples, 1.0);
}

INSTANTIATE_TEST_SUITE_P (Table, GateRamp, testing::Values (
    RampCase { "Attack2ms", 2.0f, 150.0f, true, 96.0 },
    RampCase { "Attack10ms", 10.0f, 150.0f, true, 480.0 },
    RampCase { "AttackBelowTheMinimumActsAs0_05ms", 0.0f, 150.0f, true, 2.4 },
    RampCase { "Release150ms", 2.0f, 150.0f, false, 7200.0 },
    RampCase { "Release20ms", 2.0f, 20.0f, false, 960.0 }),
    [] (const auto& info) { return std::string (info.param.label); });

// A setting changed while the signal plays moves the gain towards its new target with the time constants;
// it never jumps. Each row changes one setting between two blocks and bounds the largest step of the gain.
struct ChangeCase
{
    const char* label;
    Settings before, after;
    float level;
    float largestStep;   // at most the larger of the two coefficients times the distance to travel
};

class GateSettingChange : public testing::TestWithParam<ChangeCase> {};

TEST_P (GateSettingChange, CausesNoJump)
{
    const auto& c = GetParam();
    const juce::ScopedNoDenormals noDenormals;
    NoiseGate gate;
    gate.reset (48000.0);
    apply (gate, c.before);
    runLevel (gate, c.level, 48000);
    const auto gainBefore = gate.gain;

    apply (gate, c.after);
    std::vector<float> l (48000, c.level), r (48000, c.level);
    gate.process (l.data(), r.data(), (int) l.size());

    auto previous = gainBefore;
    float largest = 0.0f;

    for (auto v : l)
    {
        largest = std::max (largest, std::abs (v / c.level - previous));
        previous = v / c.level;
    }

    EXPECT_GT (std::abs (previous - gainBefore), 0.05f) << "the change moved the gain";
    EXPECT_LE (largest, c.largestStep);
}

INSTANTIATE_TEST_SUITE_P (Table, GateSettingChange, testing::Values (
    // Closed at full range, the range drops to 20 dB: the gain rises to 0.1 with the 2 ms attack.
    ChangeCase { "RangeRaisesTheFloor", { -20.0f }, { -20.0f, 2.0f, 150.0f, 150.0f, 20.0f }, 0.01f, 0.1f * 0.0105f },
    // Closed, the threshold drops below the level: the gate opens with a 5 ms attack.
    ChangeCase { "ThresholdOpensTheGate", { -20.0f }, { -60.0f, 5.0f }, 0.01f, 0.0042f },
    // Open, the threshold rises above the level: after the hold the gate closes with a 10 ms release.
    ChangeCase { "ThresholdClosesTheGate", { -60.0f }, { -20.0f, 2.0f, 150.0f, 10.0f }, 0.01f, 0.0021f }),
    [] (const auto& info) { return std::string (info.param.label); });

TEST (NoiseGate, ALoudSampleDuringTheHoldRestartsIt)
{
    NoiseGate plain, restarted;
    plain.reset (48000.0);
    restarted.reset (48000.0);
    apply (plain, { -20.0f });
    apply (restarted, { -20.0f });
    const auto close = dbToGain (-20.0f) * 0.7079f;

    const auto a = measureHold (plain, close);
    const auto b = measureHold (restarted, close, a.closedAt - 100);

    EXPECT_EQ (a.samples, 7200);
    EXPECT_EQ (b.samples, 7200);
    EXPECT_GT (b.closedAt, a.closedAt + 7000);
}

TEST (NoiseGate, TheLouderChannelDecidesForBoth)
{
    NoiseGate gate;
    gate.reset (48000.0);
    apply (gate, { -20.0f });
    runLevel (gate, 0.0f, 48000);
    ASSERT_FALSE (gate.isOpen.load());

    // The right channel alone would stay below the threshold.
    std::vector<float> l (4800, 0.5f), r (4800, 0.05f);
    gate.process (l.data(), r.data(), 4800);

    EXPECT_TRUE (gate.isOpen.load());
    EXPECT_NEAR (l.back(), 0.5f, 1e-5f);
    EXPECT_NEAR (r.back(), 0.05f, 1e-6f);
}

TEST (NoiseGate, OneLongCallEqualsManyShortOnes)
{
    // Speech-like bursts and pauses, so the gate opens, holds and closes several times.
    std::vector<float> left (96000), right (96000);

    for (size_t i = 0; i < left.size(); ++i)
    {
        const auto burst = (i / 9000) % 2 == 0 ? 0.4f : 0.002f;
        left[i] = burst * std::sin ((float) i * 0.05f);
        right[i] = 0.5f * burst * std::cos ((float) i * 0.031f);
    }

    NoiseGate whole;
    whole.reset (48000.0);
    apply (whole, { -30.0f, 5.0f, 100.0f, 80.0f, 40.0f });
    auto l1 = left, r1 = right;
    whole.process (l1.data(), r1.data(), (int) l1.size());

    for (int chunk : { 1, 7, 480, 512 })
    {
        NoiseGate pieces;
        pieces.reset (48000.0);
        apply (pieces, { -30.0f, 5.0f, 100.0f, 80.0f, 40.0f });
        auto l2 = left, r2 = right;

        for (int start = 0; start < (int) l2.size(); start += chunk)
            pieces.process (l2.data() + start, r2.data() + start, std::min (chunk, (int) l2.size() - start));

        EXPECT_EQ (l1, l2) << "chunks of " << chunk;
        EXPECT_EQ (r1, r2) << "chunks of " << chunk;
    }
}

TEST (NoiseGate, EnablingStartsOpenAndClosesWithTheRelease)
{
    NoiseGate gate;
    gate.reset (48000.0);
    apply (gate, { -20.0f, 2.0f, 0.0f, 150.0f, 80.0f });

    std::vector<float> l (48000, 0.01f), r (48000, 0.01f);
    gate.process (l.data(), r.data(), 48000);

    // No jump: the first sample is still at full gain, then it falls smoothly to silence.
    EXPECT_NEAR (l[0], 0.01f * (1.0f - (1.0f - std::exp (-1.0f / 7200.0f))), 1e-7f);

    for (size_t i = 1; i < l.size(); ++i)
        ASSERT_LE (l[i], l[i - 1]);

    EXPECT_LT (l[48000 - 1], 0.01f * 0.002f);
}

// A glitching microphone or driver delivers one sample that is not a number; the gate must not stay shut.
struct BadSampleCase
{
    const char* label;
    float left, right;
};

class GateBadSample : public testing::TestWithParam<BadSampleCase> {};

TEST_P (GateBadSample, TheGateRecoversAndOpensWithinItsAttack)
{
    const auto& c = GetParam();
    const juce::ScopedNoDenormals noDenormals;
    NoiseGate gate;
    gate.reset (48000.0);
    apply (gate, { -45.0f, 2.0f, 150.0f, 150.0f, 80.0f });

    runLevel (gate, 0.0f, 48000);
    ASSERT_FALSE (gate.isOpen.load());

    float l = c.left, r = c.right;
    gate.process (&l, &r, 1);

    // Then a -10 dBFS tone for half a second, one block at a time.
    const auto amplitude = dbToGain (-10.0f);
    const int total = 24000, block = 480;
    const auto attackSamples = (int) (0.002 * 48000.0);
    int openedAt = -1;
    float lastGain = 0.0f;

    for (int start = 0; start < total; start += block)
    {
        std::vector<float> tl ((size_t) block), tr ((size_t) block);

        for (int i = 0; i < block; ++i)
            tl[(size_t) i] = tr[(size_t) i] = amplitude * std::sin ((float) (start + i) * 0.07f);

        const auto input = tl;
        gate.process (tl.data(), tr.data(), block);

        for (int i = 0; i < block; ++i)
        {
            ASSERT_TRUE (std::isfinite (tl[(size_t) i])) << start + i;

            // Open: the gain has risen by one attack time constant at least.
            if (openedAt < 0 && std::abs (input[(size_t) i]) > 0.1f
                && tl[(size_t) i] / input[(size_t) i] >= 1.0f - std::exp (-1.0f))
                openedAt = start + i;

            lastGain = std::abs (input[(size_t) i]) > 0.1f ? tl[(size_t) i] / input[(size_t) i] : lastGain;
        }
    }

    EXPECT_GE (openedAt, 0) << "the gate never opened";
    EXPECT_LE (openedAt, attackSamples + 2);
    EXPECT_NEAR (lastGain, 1.0f, 1.0e-5f) << "and it stays open";
    EXPECT_TRUE (gate.isOpen.load());
    EXPECT_TRUE (std::isfinite (gate.envelope));
    EXPECT_TRUE (std::isfinite (gate.gain));
}

INSTANTIATE_TEST_SUITE_P (Table, GateBadSample, testing::Values (
    BadSampleCase { "PositiveInfinity", inf, 0.0f },
    BadSampleCase { "NegativeInfinityRight", 0.0f, -inf },
    BadSampleCase { "NaN", nan, nan },
    BadSampleCase { "NaNLeftInfinityRight", nan, inf }),
    [] (const auto& info) { return std::string (info.param.label); });

//==============================================================================
// The gate's per-sample rule written plainly, one step after another, as the reference that the gate's
// own loop must match bit for bit.
struct ReferenceGate
{
    Settings s;
    double sampleRate = 48000.0;
    float envelope = 0.0f, gain = 1.0f;
    int holdCounter = 0;
    bool open = true;

    void process (float* left, float* right, int n)
    {
        const auto dbToGainF = [] (float db) { return std::pow (10.0f, db * 0.05f); };
        const auto coefficient = [this] (float ms)
        {
            return 1.0f - std::exp (-1.0f / (float) ((double) std::max (ms, 0.05f) * 0.001 * sampleRate));
        };

        const auto openThreshold = s.thresholdDb > -100.0f ? dbToGainF (s.thresholdDb) : 0.0f;
        const auto closeThreshold = openThreshold * 0.7079f;
        const auto floorGain = s.rangeDb >= 80.0f ? 0.0f : dbToGainF (-s.rangeDb);
        const auto holdSamples = (int) ((double) s.holdMs * 0.001 * sampleRate);
        const auto attack = coefficient (s.attackMs), release = coefficient (s.releaseMs);
        const auto envelopeCoeff = 1.0f - std::exp (-1.0f / (float) (sampleRate * 0.01));

        for (int i = 0; i < n; ++i)
        {
            const auto p = std::max (std::abs (left[i]), std::abs (right[i]));

            if (! std::isfinite (p))
            {
                envelope = 0.0f;
                gain = 1.0f;
                holdCounter = 0;
                open = true;
                continue;
            }

            envelope = p > envelope ? p : envelope + (p - envelope) * envelopeCoeff;

            if (envelope >= (open ? closeThreshold : openThreshold))
            {
                open = true;
                holdCounter = holdSamples;
            }
            else if (holdCounter > 0)
            {
                --holdCounter;
            }
            else
            {
                open = false;
            }

            const auto target = open ? 1.0f : floorGain;

            if (target != gain)
            {
                gain += (target - gain) * (target > gain ? attack : release);

                if (std::abs (target - gain) < 1.0e-6f)
                    gain = target;
            }

            right[i] *= gain;
            left[i] *= gain;
        }
    }
};

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

struct ReferenceCase
{
    const char* label;
    Settings settings;
};

class GateAgainstReference : public testing::TestWithParam<ReferenceCase> {};

TEST_P (GateAgainstReference, MatchesBitForBitOverBurstyInputInBlocksOfAnySize)
{
    const auto& c = GetParam();
    const juce::ScopedNoDenormals noDenormals;   // as on the audio thread

    // Two seconds of speech-like bursts and pauses of low noise, some pauses shorter than the hold and some
    // longer, with one infinite and one NaN sample on the way.
    const int length = 96000;
    std::vector<float> left ((size_t) length), right ((size_t) length);
    juce::Random random (7);

    for (int i = 0; i < length; ++i)
    {
        const auto ms = (i / 48) % 1000;
        const auto inBurst = ms < 200 || (ms >= 280 && ms < 430) || (ms >= 830 && ms < 1000);
        const auto voice = inBurst ? 0.2f * std::sin ((float) i * 0.02f) + 0.1f * std::sin ((float) i * 0.043f) : 0.0f;
        left[(size_t) i] = voice + 0.001f * (random.nextFloat() - 0.5f);
        right[(size_t) i] = 0.7f * voice + 0.001f * (random.nextFloat() - 0.5f);
    }

    left[30000] = std::numeric_limits<float>::infinity();
    right[70000] = std::numeric_limits<float>::quiet_NaN();

    for (const int block : { 1, 7, 128, 480, 512, length })
    {
        NoiseGate gate;
        gate.reset (48000.0);
        apply (gate, c.settings);
        ReferenceGate reference { c.settings };

        auto l1 = left, r1 = right, l2 = left, r2 = right;

        for (int start = 0; start < length; start += block)
        {
            const auto n = std::min (block, length - start);
            gate.process (l1.data() + start, r1.data() + start, n);
            reference.process (l2.data() + start, r2.data() + start, n);

            ASSERT_EQ (gate.envelope, reference.envelope) << "block " << block << " at " << start;
            ASSERT_EQ (gate.gain, reference.gain) << "block " << block << " at " << start;
            ASSERT_EQ (gate.holdCounter, reference.holdCounter) << "block " << block << " at " << start;
            ASSERT_EQ (gate.currentlyOpen, reference.open) << "block " << block << " at " << start;
        }

        EXPECT_TRUE (sameBits (l1, l2)) << "left, blocks of " << block;
        EXPECT_TRUE (sameBits (r1, r2)) << "right, blocks of " << block;
    }
}

INSTANTIATE_TEST_SUITE_P (Table, GateAgainstReference, testing::Values (
    ReferenceCase { "Defaults", {} },
    ReferenceCase { "HighThresholdShortHold", { -20.0f, 2.0f, 20.0f, 50.0f, 80.0f } },
    ReferenceCase { "FastestAttack", { -30.0f, 0.0f, 0.0f, 10.0f, 80.0f } },
    ReferenceCase { "SlowAttackLongRelease", { -30.0f, 40.0f, 100.0f, 2000.0f, 80.0f } },
    ReferenceCase { "PartialRange", { -30.0f, 5.0f, 100.0f, 80.0f, 20.0f } },
    ReferenceCase { "NoRange", { -30.0f, 2.0f, 150.0f, 150.0f, 0.0f } },
    ReferenceCase { "AlwaysOpen", { -120.0f } }),
    [] (const auto& info) { return std::string (info.param.label); });

TEST (NoiseGate, ResetClearsTheRunningState)
{
    NoiseGate gate;
    gate.reset (48000.0);
    apply (gate, { -20.0f });
    runLevel (gate, 0.0f, 48000);

    gate.reset (44100.0);
    EXPECT_EQ (gate.sampleRate, 44100.0);
    EXPECT_EQ (gate.envelope, 0.0f);
    EXPECT_EQ (gate.gain, 1.0f);
    EXPECT_EQ (gate.holdCounter, 0);
    EXPECT_TRUE (gate.currentlyOpen);
    EXPECT_FALSE (gate.isOpen.load()) << "reset leaves the published state alone";
}
} // namespace
