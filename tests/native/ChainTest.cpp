// The chain: how each plugin's channel count is fed and read back, which slots are passed by, and the
// slot list operations.

#include "engine/Chain.h"
#include "TestPlugin.h"

#include <gtest/gtest.h>

namespace
{
using vocanta::test::TestPlugin;
using vocanta::test::TestPluginProbe;

// Two different levels, so each expected output below shows which input channel it came from; a
// mono fold of them is 0.5 * (0.2 + 0.6) = 0.4.
constexpr float inL = 0.2f, inR = 0.6f;

// Wraps a TestPlugin in a Slot that owns it; when probe is given it receives the plugin's shared
// probe, which outlives the move into the slot and lets the test read call counts and inputs
// afterwards.
std::unique_ptr<Slot> makeSlot (TestPlugin::Options o, std::shared_ptr<TestPluginProbe>* probe = nullptr,
                                bool bypassed = false)
{
    auto plugin = TestPlugin::make (std::move (o));

    // Must come before the move below, after which plugin is empty.
    if (probe != nullptr)
        *probe = plugin->probe;

    auto slot = std::make_unique<Slot>();
    slot->plugin = std::move (plugin);
    slot->bypassed = bypassed;
    return slot;
}

// A slot with no plugin, only a stored element and a name; the chain passes such a slot by, and
// getDisplayName returns the name.
std::unique_ptr<Slot> missingSlot (const juce::String& name)
{
    auto slot = std::make_unique<Slot>();
    slot->missingXml = std::make_unique<juce::XmlElement> ("Slot");
    slot->missingName = name;
    return slot;
}

// Every sample of a channel holds the same value, so checks at the first and last sample expect
// the same number.
juce::AudioBuffer<float> stereo (int n, float l = inL, float r = inR)
{
    juce::AudioBuffer<float> b (2, n);
    juce::FloatVectorOperations::fill (b.getWritePointer (0), l, n);
    juce::FloatVectorOperations::fill (b.getWritePointer (1), r, n);
    return b;
}

//==============================================================================
struct ChannelCase
{
    const char* label;
    // Channel counts per bus; { 1, 1 } is two mono buses, and an empty list is a plugin without
    // input or output.
    std::vector<int> inputBuses, outputBuses;
    int channelsGiven;              // channels of the plugin's buffer; 0 = not called
    std::vector<float> pluginSees;  // sample 0 of each channel the plugin receives
    float outL, outR;
};

class ChainChannels : public testing::TestWithParam<ChannelCase> {};

// The plugin multiplies channels that have an input by 2 and writes 0.3 to those that have none.
TEST_P (ChainChannels, FeedsAndReadsBackByTheChannelCount)
{
    const auto& c = GetParam();
    Chain chain;
    std::shared_ptr<TestPluginProbe> probe;
    TestPlugin::Options o;
    o.inputBuses = c.inputBuses;
    o.outputBuses = c.outputBuses;
    o.gain = 2.0f;
    o.fill = 0.3f;
    chain.slots.push_back (makeSlot (o, &probe));
    chain.prepare (48000.0, 64);

    // Leftovers in the scratch buffer from an earlier, wider plugin must not leak in.
    chain.scratch.clear();
    // Every scratch channel holds 9 before processing, so a plugin channel the chain fails to fill
    // shows 9 instead of the expected input or silence.
    for (int ch = 0; ch < Chain::maxChannels; ++ch)
        juce::FloatVectorOperations::fill (chain.scratch.getWritePointer (ch), 9.0f, 64);

    auto buffer = stereo (64);
    chain.process (buffer, 64);

    // The plugin runs once when the chain gave it channels, and not at all in the cases where it
    // is passed by.
    EXPECT_EQ (probe->processCalls.load(), c.channelsGiven > 0 ? 1 : 0);
    EXPECT_EQ (probe->channelsGiven.load(), c.channelsGiven);

    for (size_t ch = 0; ch < c.pluginSees.size(); ++ch)
        EXPECT_FLOAT_EQ (probe->firstInput[ch], c.pluginSees[ch]) << "plugin channel " << ch;

    for (int i : { 0, 63 })
    {
        EXPECT_FLOAT_EQ (buffer.getSample (0, i), c.outL) << "L at " << i;
        EXPECT_FLOAT_EQ (buffer.getSample (1, i), c.outR) << "R at " << i;
    }
}

// A 16-channel plugin is fed the host's left and right on channels 0 and 1 and silence on the
// other 14.
const std::vector<float> sixteenFed = [] {
    std::vector<float> v (16, 0.0f);
    v[0] = inL;
    v[1] = inR;
    return v;
}();

INSTANTIATE_TEST_SUITE_P (Table, ChainChannels, testing::Values (
    ChannelCase { "StereoInStereoOut", { 2 }, { 2 }, 2, { inL, inR }, 2 * inL, 2 * inR },
    ChannelCase { "MonoInStereoOut", { 1 }, { 2 }, 2, { 0.5f * (inL + inR), 0.0f }, (inL + inR), 0.3f },
    ChannelCase { "MonoInMonoOut", { 1 }, { 1 }, 1, { 0.5f * (inL + inR) }, (inL + inR), (inL + inR) },
    ChannelCase { "GeneratorReplacesTheSignal", {}, { 2 }, 2, { inL, inR }, 0.3f, 0.3f },
    ChannelCase { "AnalyserRunsAndPassesTheSignal", { 2 }, {}, 2, { inL, inR }, inL, inR },
    ChannelCase { "MainBusOfOneSendsChannel0ToBoth", { 2 }, { 1, 1 }, 2, { inL, inR }, 2 * inL, 2 * inL },
    ChannelCase { "SixteenChannelsGetLRAndSilence", { 16 }, { 16 }, 16, sixteenFed, 2 * inL, 2 * inR },
    ChannelCase { "WiderThanTheScratchIsPassedBy", { 24 }, { 24 }, 0, {}, inL, inR },
    ChannelCase { "WiderOutputOnlyIsPassedBy", { 2 }, { 2, 16 }, 0, {}, inL, inR }),
    [] (const auto& info) { return std::string (info.param.label); });

//==============================================================================
TEST (Chain, EmptyBypassedAndMissingSlotsLeaveTheSignalAlone)
{
    Chain chain;
    auto buffer = stereo (32);
    chain.prepare (48000.0, 32);
    chain.process (buffer, 32);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 31), inL);

    std::shared_ptr<TestPluginProbe> probe;
    TestPlugin::Options o;
    o.gain = 0.0f;
    // Gain 0 would silence the buffer, so unchanged samples show the bypassed slot was skipped;
    // the missing slot below has no plugin to run.
    chain.slots.push_back (makeSlot (o, &probe, true));
    chain.slots.push_back (missingSlot ("Gone"));
    // Prepared again after slots were added, so the unchanged result comes from bypass and the
    // missing plugin, not from an unprepared chain.
    chain.prepare (48000.0, 32);
    chain.process (buffer, 32);

    EXPECT_FLOAT_EQ (buffer.getSample (0, 31), inL);
    EXPECT_FLOAT_EQ (buffer.getSample (1, 31), inR);
    EXPECT_EQ (probe->processCalls.load(), 0) << "a bypassed plugin is not called at all";
}

TEST (Chain, SlotsRunInOrderAndMidiNeverReachesTheNext)
{
    Chain chain;
    std::shared_ptr<TestPluginProbe> first, second;
    TestPlugin::Options a, b;
    a.gain = 0.5f;
    a.emitsMidi = true;
    b.inputBuses = { 1 };
    b.outputBuses = { 1 };
    chain.slots.push_back (makeSlot (a, &first));
    chain.slots.push_back (makeSlot (b, &second));
    chain.prepare (48000.0, 16);

    auto buffer = stereo (16);
    chain.process (buffer, 16);
    chain.process (buffer, 16);

    // Trace: on the first pass slot one halves L and R to 0.1 and 0.3 and the mono slot folds them
    // to 0.2 on both; on the second pass slot one gives 0.1 and 0.1 and the mono slot sees 0.1,
    // which is this expression and only comes out if the slots ran in order.
    EXPECT_FLOAT_EQ (second->firstInput[0], 0.5f * (0.25f * inL + 0.25f * inR)) << "second run, after the first";
    // The first slot emits MIDI, yet neither slot sees an event: none comes in with the buffer and
    // none is handed on.
    EXPECT_EQ (first->midiEventsSeen.load(), 0);
    EXPECT_EQ (second->midiEventsSeen.load(), 0);
}

TEST (Chain, ASuspendedPluginIsPassedBy)
{
    Chain chain;
    std::shared_ptr<TestPluginProbe> probe;
    TestPlugin::Options o;
    o.gain = 0.0f;
    chain.slots.push_back (makeSlot (o, &probe));
    chain.prepare (48000.0, 16);
    // Suspended after prepare; its gain of 0 would zero the buffer if it ran.
    chain.slots[0]->plugin->suspendProcessing (true);

    auto buffer = stereo (16);
    chain.process (buffer, 16);

    EXPECT_EQ (probe->processCalls.load(), 0);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 0), inL);
}

TEST (Chain, ABufferMarkedClearIsFedAsSilence)
{
    // Samples written through a pointer taken before clear() do not count: the buffer says it is silent,
    // also for a stereo plugin that works on the buffer in place.
    Chain chain;
    std::shared_ptr<TestPluginProbe> probe;
    TestPlugin::Options o;
    o.gain = 2.0f;
    chain.slots.push_back (makeSlot (o, &probe));
    chain.prepare (48000.0, 16);

    juce::AudioBuffer<float> buffer (2, 16);
    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);
    // JUCE's clear() marks the buffer as silent; the fills through the earlier pointers do not
    // reset that mark, so the chain feeds zeros, and the plugin's output of 2 * 0 is written back
    // over the raw memory, which the last checks read.
    buffer.clear();
    juce::FloatVectorOperations::fill (left, inL, 16);
    juce::FloatVectorOperations::fill (right, inR, 16);

    chain.process (buffer, 16);

    EXPECT_EQ (probe->processCalls.load(), 1);
    EXPECT_EQ (probe->firstInput[0], 0.0f);
    EXPECT_EQ (probe->firstInput[1], 0.0f);
    EXPECT_EQ (left[0], 0.0f);
    EXPECT_EQ (right[15], 0.0f);
}

TEST (Chain, PrepareSetsEveryPluginAndTakesABlockOfAtLeastOne)
{
    Chain chain;
    std::shared_ptr<TestPluginProbe> probe;
    chain.slots.push_back (makeSlot ({}, &probe));
    chain.slots.push_back (missingSlot ("Gone"));
    // A block size of 0 is raised to 1; the chain sizes its scratch buffer to 16 channels of that
    // block and releases and prepares the real plugin once each, skipping the missing slot.
    chain.prepare (44100.0, 0);

    EXPECT_EQ (chain.blockSize, 1);
    EXPECT_EQ (chain.sampleRate, 44100.0);
    EXPECT_EQ (chain.scratch.getNumChannels(), 16);
    EXPECT_EQ (chain.scratch.getNumSamples(), 1);
    EXPECT_EQ (probe->preparedBlock.load(), 1);
    EXPECT_EQ (probe->preparedRate.load(), 44100.0);
    EXPECT_EQ (chain.slots[0]->plugin->getBlockSize(), 1);
    EXPECT_EQ (chain.slots[0]->plugin->getSampleRate(), 44100.0);
    EXPECT_EQ (probe->releaseCalls.load(), 1);
    EXPECT_EQ (probe->prepareCalls.load(), 1);
}

TEST (Chain, APluginNeverGetsMoreThanTheBlockSize)
{
    Chain whole, split;
    std::shared_ptr<TestPluginProbe> probe;
    TestPlugin::Options o;
    o.gain = 0.5f;
    whole.slots.push_back (makeSlot (o));
    split.slots.push_back (makeSlot (o, &probe));
    whole.prepare (48000.0, 1000);
    // Same plugin and gain; the split chain has a block of 300, so 1000 samples go out as 300,
    // 300, 300 and 100, four calls, and since the gain is the same for every sample both outputs
    // match exactly.
    split.prepare (48000.0, 300);

    auto a = stereo (1000), b = stereo (1000);
    whole.process (a, 1000);
    split.process (b, 1000);

    EXPECT_EQ (probe->largestBlock.load(), 300);
    EXPECT_FALSE (probe->overran.load());
    EXPECT_EQ (probe->processCalls.load(), 4);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i));
}

TEST (Chain, APluginPreparedForLessThanTheChainGetsItsOwnBlockSize)
{
    // Inserted while the device restarted with a larger block: the chain is ahead of the plugin.
    Chain chain;
    std::shared_ptr<TestPluginProbe> probe;
    chain.prepare (48000.0, 512);
    chain.slots.push_back (makeSlot ({}, &probe));
    // Gives the plugin its own block size of 128, smaller than the chain's 512; the 512 samples
    // must then reach it in pieces of at most 128.
    chain.slots[0]->plugin->setRateAndBufferSizeDetails (48000.0, 128);
    chain.slots[0]->plugin->prepareToPlay (48000.0, 128);

    auto buffer = stereo (512);
    chain.process (buffer, 512);

    EXPECT_EQ (probe->largestBlock.load(), 128);
    EXPECT_FALSE (probe->overran.load());
}

TEST (Chain, AnUnpreparedChainLeavesTheSignalAlone)
{
    Chain chain;
    chain.slots.push_back (makeSlot ({}));
    auto buffer = stereo (8);
    chain.process (buffer, 8);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 0), inL);
}

TEST (Chain, DisplayNames)
{
    TestPlugin::Options o;
    o.name = "Gain Thing";
    EXPECT_EQ (makeSlot (o)->getDisplayName(), "Gain Thing");
    EXPECT_EQ (missingSlot ("Unknown plugin")->getDisplayName(), "Unknown plugin");
}

//==============================================================================
struct ListCase
{
    const char* label;
    // a is the slot index for every operation; b is read only by move, as the destination.
    enum Op { move, take, insert } op;
    int a, b;
    const char* expected;   // slot names after the operation
    bool takesOne;
};

class ChainSlotList : public testing::TestWithParam<ListCase> {};

TEST_P (ChainSlotList, MovesTakesAndInserts)
{
    const auto& c = GetParam();
    Chain chain;

    // Missing slots named A to D, so the joined display names spell the order.
    for (auto name : { "A", "B", "C", "D" })
        chain.slots.push_back (missingSlot (name));

    std::unique_ptr<Slot> taken;

    switch (c.op)
    {
        case ListCase::move:   chain.moveSlot (c.a, c.b); break;
        case ListCase::take:   taken = chain.takeSlot (c.a); break;
        case ListCase::insert: chain.insertSlot (missingSlot ("N"), c.a); break;
    }

    juce::String names;

    for (auto& s : chain.slots)
        names << s->getDisplayName();

    EXPECT_EQ (names, c.expected);
    EXPECT_EQ (taken != nullptr, c.takesOne);
}

// Traces: moving index 1 to 3 removes B and puts it at the end, ACDB; destinations past either end
// are clamped, while sources out of range or negative change nothing; takeSlot on a bad index
// returns null and leaves the list; insert clamps its index the same way, so -3 goes first and 10
// appends.
INSTANTIATE_TEST_SUITE_P (Table, ChainSlotList, testing::Values (
    ListCase { "MoveToTheEnd", ListCase::move, 1, 3, "ACDB", false },
    ListCase { "MoveBeyondTheEndGoesLast", ListCase::move, 2, 99, "ABDC", false },
    ListCase { "MoveBeforeTheStartGoesFirst", ListCase::move, 2, -5, "CABD", false },
    ListCase { "MoveForward", ListCase::move, 3, 1, "ADBC", false },
    ListCase { "MoveFromOutOfRange", ListCase::move, 7, 0, "ABCD", false },
    ListCase { "MoveFromNegative", ListCase::move, -1, 0, "ABCD", false },
    ListCase { "MoveOntoItself", ListCase::move, 1, 1, "ABCD", false },
    ListCase { "TakeSecond", ListCase::take, 1, 0, "ACD", true },
    ListCase { "TakeOutOfRange", ListCase::take, 4, 0, "ABCD", false },
    ListCase { "TakeNegative", ListCase::take, -1, 0, "ABCD", false },
    ListCase { "InsertFirst", ListCase::insert, 0, 0, "NABCD", false },
    ListCase { "InsertNegativeGoesFirst", ListCase::insert, -3, 0, "NABCD", false },
    ListCase { "InsertInside", ListCase::insert, 2, 0, "ABNCD", false },
    ListCase { "InsertBeyondTheEndAppends", ListCase::insert, 10, 0, "ABCDN", false }),
    [] (const auto& info) { return std::string (info.param.label); });
} // namespace
