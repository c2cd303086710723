/*
 * Tests the engine's plugin loading: loading an instance, inserting it into the engine's chain,
 * matching a stored description against a known-plugin list, and judging whether a plugin path is
 * local. The fixture gain plugin is loaded through the engine's VST2 and VST3 formats. An
 * in-process format built from a factory lambda lets other tests pick a plugin's buses, prepare
 * callback or failure text. Each factory hands its plugin's shared probe back to the test, so
 * prepare calls can be counted after loading. Most suites are table-driven, with one named
 * parameter row per case.
 */
#include "InProcessPluginFormat.h"
#include "PluginTestSupport.h"
#include "TestPlugin.h"

#include "engine/PluginLoading.h"

using namespace vocanta::test;

//==============================================================================
// The fixture plugins, through the engine's own formats.

class FixtureLoading : public testing::TestWithParam<FixtureFormat>
{
protected:
    // A fresh engine for each test; its format manager is the one the fixture description is
    // looked up in and loaded through.
    AudioEngine engine;
};

TEST_P (FixtureLoading, LoadsStereoAndPreparedAndProcesses)
{
    const auto description = fixtureDescription (engine.formatManager, GetParam());
    // Checking the name first shows the fixture was actually found before any loading is tried.
    ASSERT_EQ (description.name, "Vocanta Test Gain");

    // The error starts non-empty so the later isEmpty check proves a successful load clears it,
    // rather than merely leaving it alone.
    juce::String error ("stale");
    auto plugin = loadPluginInstance (description, engine.formatManager, 44100.0, 256, error);
    ASSERT_NE (plugin, nullptr) << error;
    EXPECT_TRUE (error.isEmpty());

    // A successful load leaves stereo main buses and is prepared with the rate and block size
    // passed to loadPluginInstance.
    EXPECT_EQ (plugin->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (plugin->getMainBusNumOutputChannels(), 2);
    EXPECT_EQ (plugin->getSampleRate(), 44100.0);
    EXPECT_EQ (plugin->getBlockSize(), 256);

    auto buffer = testSignal (256);
    // A copy is taken before processing because processBlock rewrites the buffer in place.
    const auto input = buffer;
    juce::MidiBuffer midi;
    plugin->processBlock (buffer, midi);

    // The fixture's default gain is 0.5, so every sample is halved, for example 0.8 becomes 0.4.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            ASSERT_FLOAT_EQ (buffer.getSample (ch, i), 0.5f * input.getSample (ch, i)) << ch << " " << i;
}

TEST_P (FixtureLoading, InsertPluginPlacesSlotsAndTheEngineRunsThem)
{
    // Starting the device prepares the engine at 48000 Hz and 512 samples, which every inserted
    // plugin must then match.
    TestDevice device (deviceSettings (48000.0, 512));
    engine.inputMode = 2;
    device.start (&engine);

    const auto description = fixtureDescription (engine.formatManager, GetParam());

    // States for chosen gains, taken from a plugin of the same kind.
    juce::String error;
    // A separate donor instance, never inserted, is used only to produce saved states.
    auto donor = loadPluginInstance (description, engine.formatManager, 48000.0, 512, error);
    ASSERT_NE (donor, nullptr) << error;
    // Each call reconfigures the same donor, so each returned state is a snapshot taken at that
    // moment, and the three calls must run in sequence.
    auto stateForGain = [&] (float gain)
    {
        setGain (*donor, gain);
        return stateOf (*donor);
    };
    const auto quarter = stateForGain (0.25f), oneAndHalf = stateForGain (1.5f), two = stateForGain (2.0f);

    EXPECT_EQ (engine.insertPlugin (description, -1, &quarter, false), "");    // [0.25]
    EXPECT_EQ (engine.insertPlugin (description, 0, &oneAndHalf, false), "");  // [1.5, 0.25]
    // With two slots present, index 99 lies past the end and still appends, and the last argument
    // marks the slot bypassed.
    EXPECT_EQ (engine.insertPlugin (description, 99, &two, true), "");         // [1.5, 0.25, 2 bypassed]
    // A non-null pointer to an empty block must behave like no state at all, so this slot keeps
    // the plugin's default gain.
    const juce::MemoryBlock empty;
    EXPECT_EQ (engine.insertPlugin (description, -1, &empty, false), "");      // ... then 0.5, its default

    const auto& slots = engine.activeChain->slots;
    ASSERT_EQ (slots.size(), 4u);
    const float gains[] = { 1.5f, 0.25f, 2.0f, 0.5f };
    const bool bypassed[] = { false, false, true, false };
    // Each slot is checked for gain and bypass flag, and for being prepared at the running
    // device's settings.
    for (size_t i = 0; i < 4; ++i)
    {
        ASSERT_NE (slots[i]->plugin, nullptr);
        EXPECT_NEAR (getGain (*slots[i]->plugin), gains[i], 1.0e-6f) << i;
        EXPECT_EQ (slots[i]->bypassed.load(), bypassed[i]) << i;
        EXPECT_EQ (slots[i]->plugin->getSampleRate(), 48000.0);
        EXPECT_EQ (slots[i]->plugin->getBlockSize(), 512);
    }

    const auto input = testSignal (512);
    const auto output = runEngineBlock (device, input);
    // The bypassed 2.0 slot takes no part, so the expected gain is 1.5 × 0.25 × 0.5 = 0.1875; an
    // input of 1.0 should come out as 0.1875.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_NEAR (output.getSample (ch, i), input.getSample (ch, i) * 1.5f * 0.25f * 0.5f, 1.0e-6f);
}

// Each parameterised test above runs once per fixture format, and formatName supplies the test
// name suffix.
INSTANTIATE_TEST_SUITE_P (Formats, FixtureLoading, testing::Values (FixtureFormat::vst2, FixtureFormat::vst3),
                          [] (const auto& info) { return formatName (info.param).toStdString(); });

TEST (InsertPlugin, FailureLeavesTheChainAndReportsWhy)
{
    AudioEngine engine;
    const auto good = fixtureDescription (engine.formatManager, FixtureFormat::vst2);
    ASSERT_EQ (engine.insertPlugin (good, -1, nullptr, false), "");

    // The copy keeps the valid format name but points at a file that does not exist, which reports
    // the same text as an unknown format.
    auto missing = good;
    missing.fileOrIdentifier = fixtureRoot().getChildFile ("nowhere/Vocanta Test Gain.so").getFullPathName();
    EXPECT_EQ (engine.insertPlugin (missing, 0, nullptr, false),
               "No compatible plug-in format exists for this plug-in");
    // The failed insert at index 0 must not disturb the chain: the earlier slot remains, alone and
    // still holding its plugin.
    ASSERT_EQ (engine.activeChain->slots.size(), 1u);
    EXPECT_NE (engine.activeChain->slots[0]->plugin, nullptr);
}

TEST (InsertPlugin, ADeviceRestartDuringLoadingPreparesThePluginAgain)
{
    AudioEngine engine;
    TestDevice first (deviceSettings (48000.0, 512));
    first.start (&engine);
    // This device is never started; it only supplies the new settings when the restart is
    // simulated by hand.
    TestDevice restarted (deviceSettings (44100.0, 256));

    std::shared_ptr<TestPluginProbe> probe;
    // The factory runs on every instantiation and hands the new plugin's probe back to the test
    // through the captured pointer.
    engine.formatManager.addFormat (new InProcessPluginFormat ([&]
    {
        TestPlugin::Options o;
        // The first prepare pumps messages, during which the device restarts at another rate and size.
        o.onPrepare = [&, restartedOnce = false]() mutable
        {
            // std::exchange returns false only on the first call, so only the first prepare
            // triggers the restart and the second prepare runs undisturbed.
            if (! std::exchange (restartedOnce, true))
                engine.audioDeviceAboutToStart (&restarted);
        };
        auto plugin = TestPlugin::make (std::move (o));
        probe = plugin->probe;
        return plugin;
    }));

    juce::PluginDescription d;
    d.name = "Test Plugin";
    d.pluginFormatName = "InProcess";
    d.fileOrIdentifier = "inprocess:restart";

    // Two prepares are expected: the first at 48000/512 is overtaken by the restart, and the
    // second uses the restarted device's 44100 Hz and 256 samples.
    ASSERT_EQ (engine.insertPlugin (d, -1, nullptr, false), "");
    EXPECT_EQ (engine.sampleRate, 44100.0);
    EXPECT_EQ (probe->preparedRate.load(), 44100.0);
    EXPECT_EQ (probe->preparedBlock.load(), 256);
    EXPECT_EQ (probe->prepareCalls.load(), 2);
}

//==============================================================================
// Failure texts, with JUCE's formats and an in-process one that fails in chosen ways.

struct LoadFailureCase
{
    const char* label;
    const char* format;
    const char* file;   // "$FIXTURE" for the fixture VST2 file, "$JUNK" for a file that is not a plugin
    // The text the in-process format reports on failure; an empty string means it gives no text.
    const char* inProcessError;
    // When true, the in-process format offers only asynchronous instantiation.
    bool inProcessAsyncOnly;
    const char* expected;
};

class LoadFailure : public testing::TestWithParam<LoadFailureCase>
{
};

TEST_P (LoadFailure, FailsWithText)
{
    const auto& c = GetParam();
    TempFolder temp;

   #if JUCE_WINDOWS
    // The junk file uses the platform's VST2 library extension, so the VST format attempts to load
    // it and fails on its contents.
    const auto junk = temp.dir.getChildFile ("junk.dll");
   #else
    const auto junk = temp.dir.getChildFile ("junk.so");
   #endif
    ASSERT_TRUE (junk.replaceWithText ("not a plugin"));

    // A standalone manager rather than an engine's, holding JUCE's VST and VST3 formats plus an
    // in-process format whose factory always returns null.
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VSTPluginFormat());
    formats.addFormat (new juce::VST3PluginFormat());
    formats.addFormat (new InProcessPluginFormat ([] { return std::unique_ptr<juce::AudioPluginInstance>(); },
                                                  c.inProcessError, c.inProcessAsyncOnly));

    juce::PluginDescription d;
    d.name = "Silent Failure";
    d.pluginFormatName = c.format;
    // The placeholders are replaced with real paths, so the table can stay independent of the
    // platform.
    d.fileOrIdentifier = juce::String (c.file)
                             .replace ("$FIXTURE", fixturePlugin ("Vocanta Test Gain", FixtureFormat::vst2).getFullPathName())
                             .replace ("$JUNK", junk.getFullPathName());

    juce::String error;
    EXPECT_EQ (loadPluginInstance (d, formats, 48000.0, 512, error), nullptr);
    EXPECT_EQ (error, c.expected);
}

// Format names match exactly, so "vst" finds nothing. An empty error from the format falls back to
// "Could not load " followed by the description name, here giving "Could not load Silent Failure".
INSTANTIATE_TEST_SUITE_P (
    Cases, LoadFailure,
    testing::Values (
        LoadFailureCase { "EmptyFormatName", "", "$FIXTURE", "", false, "No compatible plug-in format exists for this plug-in" },
        LoadFailureCase { "UnknownFormatName", "LV2", "$FIXTURE", "", false, "No compatible plug-in format exists for this plug-in" },
        LoadFailureCase { "FormatNameCaseDiffers", "vst", "$FIXTURE", "", false, "No compatible plug-in format exists for this plug-in" },
        LoadFailureCase { "FileMissing", "VST", "/nowhere/Vocanta Test Gain.so", "", false, "No compatible plug-in format exists for this plug-in" },
        LoadFailureCase { "FileIsNotAPlugin", "VST", "$JUNK", "", false, "Unable to load VST-2 plug-in file" },
        LoadFailureCase { "FormatsOwnText", "InProcess", "inprocess:x", "Broken", false, "Broken" },
        LoadFailureCase { "FormatGivesNoText", "InProcess", "inprocess:x", "", false, "Could not load Silent Failure" },
        LoadFailureCase { "OnlyAsynchronous", "InProcess", "inprocess:x", "", true, "This plug-in cannot be instantiated synchronously" }),
    [] (const auto& info) { return std::string (info.param.label); });

//==============================================================================
// Bus negotiation, through loading, with an in-process plugin of chosen buses.

using Set = juce::AudioChannelSet;
using Layout = juce::AudioProcessor::BusesLayout;

struct BusCase
{
    const char* label;
    std::vector<int> inputBuses, outputBuses;   // channels of each bus as the plugin is made
    // Passed to the plugin as its layout check; only layouts it returns true for can be applied.
    std::function<bool (const Layout&)> accepts;
    juce::Array<Set> expectedInputs, expectedOutputs;
};

class BusNegotiation : public testing::TestWithParam<BusCase>
{
};

// Whatever layout negotiation chooses, the plugin must be prepared once only, at the rate and
// block size given to the loader.
TEST_P (BusNegotiation, ChoosesStereoThenMonoElseKeepsTheDefault)
{
    const auto& c = GetParam();
    std::shared_ptr<TestPluginProbe> probe;

    juce::AudioPluginFormatManager formats;
    formats.addFormat (new InProcessPluginFormat ([&]
    {
        TestPlugin::Options o;
        o.inputBuses = c.inputBuses;
        o.outputBuses = c.outputBuses;
        o.acceptsLayout = c.accepts;
        auto plugin = TestPlugin::make (std::move (o));
        probe = plugin->probe;
        return plugin;
    }));

    juce::PluginDescription d;
    d.name = "Test Plugin";
    d.pluginFormatName = "InProcess";
    d.fileOrIdentifier = "inprocess:buses";

    juce::String error;
    auto plugin = loadPluginInstance (d, formats, 44100.0, 128, error);
    ASSERT_NE (plugin, nullptr) << error;

    const auto layout = plugin->getBusesLayout();
    EXPECT_EQ (layout.inputBuses, c.expectedInputs);
    EXPECT_EQ (layout.outputBuses, c.expectedOutputs);
    EXPECT_EQ (probe->prepareCalls.load(), 1);
    EXPECT_EQ (probe->preparedRate.load(), 44100.0);
    EXPECT_EQ (probe->preparedBlock.load(), 128);
}

// True when the main input and main output are exactly the given sets; any other buses are
// ignored.
static bool mainBuses (const Layout& l, const Set& in, const Set& out)
{
    return l.getMainInputChannelSet() == in && l.getMainOutputChannelSet() == out;
}

// Stereo is tried first, then mono, and if neither is accepted the layout the plugin was made with
// is kept. A side with no bus stays empty, and only the main buses change, so a second input bus
// keeps its mono layout.
INSTANTIATE_TEST_SUITE_P (
    Cases, BusNegotiation,
    testing::Values (
        BusCase { "StereoAccepted", { 1 }, { 1 },
                  [] (const Layout& l) { return l.getMainInputChannelSet() == l.getMainOutputChannelSet()
                                                && l.getMainInputChannelSet().size() <= 2; },
                  { Set::stereo() }, { Set::stereo() } },
        BusCase { "MonoOnly", { 2 }, { 2 },
                  [] (const Layout& l) { return mainBuses (l, Set::mono(), Set::mono()); },
                  { Set::mono() }, { Set::mono() } },
        BusCase { "NeitherKeepsDefault", { 4 }, { 4 },
                  [] (const Layout& l) { return mainBuses (l, Set::quadraphonic(), Set::quadraphonic()); },
                  { Set::quadraphonic() }, { Set::quadraphonic() } },
        BusCase { "NoInputBusGetsStereoOutput", {}, { 1 },
                  [] (const Layout& l) { return l.getMainOutputChannelSet().size() <= 2; },
                  {}, { Set::stereo() } },
        BusCase { "NoInputBusMonoOnly", {}, { 2 },
                  [] (const Layout& l) { return l.getMainOutputChannelSet() == Set::mono(); },
                  {}, { Set::mono() } },
        BusCase { "NoOutputBusGetsStereoInput", { 1 }, {},
                  [] (const Layout& l) { return l.getMainInputChannelSet().size() <= 2; },
                  { Set::stereo() }, {} },
        BusCase { "NoBusesLoadsUnchanged", {}, {}, [] (const Layout&) { return true; }, {}, {} },
        BusCase { "SecondBusKeepsItsLayout", { 1, 1 }, { 1 },
                  [] (const Layout& l) { return mainBuses (l, Set::stereo(), Set::stereo())
                                                && l.getChannelSet (true, 1) == Set::mono(); },
                  { Set::stereo(), Set::mono() }, { Set::stereo() } }),
    [] (const auto& info) { return std::string (info.param.label); });

//==============================================================================
// Resolution of a stored description against the known-plugin list.

static juce::PluginDescription makeType (const char* format, const char* name, const char* maker, int uid,
                                         const char* file, int deprecatedUid = 0)
{
    // The name is written into both name and descriptiveName, and deprecatedUid defaults to 0 when
    // not given.
    juce::PluginDescription d;
    d.pluginFormatName = format;
    d.name = d.descriptiveName = name;
    d.manufacturerName = maker;
    d.uniqueId = uid;
    d.deprecatedUid = deprecatedUid;
    d.fileOrIdentifier = file;
    return d;
}

struct ResolveCase
{
    const char* label;
    juce::PluginDescription stored;
    int expectedIndex;   // into the known list; -1: the stored description itself
};

class Resolve : public testing::TestWithParam<ResolveCase>
{
protected:
    void SetUp() override
    {
        // The list puts every new type first: add in reverse to get this order.
        for (int i = (int) known.size(); --i >= 0;)
            list.addType (known[(size_t) i]);

        // Confirms the list order matches the known vector, so a case's expectedIndex means the
        // same position in both.
        const auto types = list.getTypes();
        ASSERT_EQ (types.size(), (int) known.size());
        for (size_t i = 0; i < known.size(); ++i)
            ASSERT_EQ (types[(int) i].fileOrIdentifier, known[i].fileOrIdentifier);
    }

    // Entries 0 and 1 share name and id across formats, 2 and 3 share name and maker with
    // different ids, and 5 carries a deprecated id.
    const std::vector<juce::PluginDescription> known {
        makeType ("VST", "Alpha", "Acme", 0x100, "/plugins/new/Alpha.so"),               // 0
        makeType ("VST3", "Alpha", "Acme", 0x100, "/plugins/new/Alpha.vst3"),            // 1
        makeType ("VST", "Beta", "Bmaker", 0x200, "/plugins/Beta.so"),                   // 2
        makeType ("VST", "Beta", "Bmaker", 0x201, "/plugins/other/Beta.so"),             // 3
        makeType ("VST", "Gamma", "Gm", 0x300, "/plugins/Gamma.so"),                     // 4
        makeType ("VST3", "Delta", "Dm", 0x400, "/plugins/Delta.vst3", 0x4ff),           // 5
    };
    juce::KnownPluginList list;
};

TEST_P (Resolve, FindsTheKnownType)
{
    const auto& c = GetParam();
    // resolveDescription yields the matched known type, or the stored description unchanged;
    // findKnownType must return null exactly when there is no match.
    const auto resolved = resolveDescription (c.stored, list);
    const auto& expected = c.expectedIndex < 0 ? c.stored : known[(size_t) c.expectedIndex];

    EXPECT_EQ (resolved.fileOrIdentifier, expected.fileOrIdentifier);
    EXPECT_EQ (resolved.name, expected.name);
    EXPECT_EQ (resolved.pluginFormatName, expected.pluginFormatName);
    EXPECT_EQ (resolved.uniqueId, expected.uniqueId);
    EXPECT_EQ (findKnownType (c.stored, list) == nullptr, c.expectedIndex < 0);
}

// Matching falls back from file and id, to format and id, to name and maker in any format. Ties go
// to the earlier list entry: Beta with id 0x555 matches entries 2 and 3 by name and maker, and 2
// wins. Name comparison is case-sensitive.
INSTANTIATE_TEST_SUITE_P (
    Cases, Resolve,
    testing::Values (
        // Same file and id, renamed: only the identifier finds it.
        ResolveCase { "IdentifierDespiteNewName", makeType ("VST", "Beta Old", "x", 0x200, "/plugins/Beta.so"), 2 },
        ResolveCase { "IdentifierThroughDeprecatedUid", makeType ("VST3", "Delta 2", "x", 0, "/plugins/Delta.vst3", 0x4ff), 5 },
        ResolveCase { "FileMovedFormatAndId", makeType ("VST", "Alpha", "Acme", 0x100, "/plugins/old/Alpha.so"), 0 },
        ResolveCase { "FileMovedOtherFormat", makeType ("VST3", "Alpha", "Acme", 0x100, "/old/Alpha.vst3"), 1 },
        ResolveCase { "FormatAndIdBeforeNameAndMaker", makeType ("VST", "Beta", "Bmaker", 0x201, "/moved/Beta.so"), 3 },
        ResolveCase { "IdChangedNameAndMaker", makeType ("VST", "Gamma", "Gm", 0x999, "/x/Gamma.so"), 4 },
        ResolveCase { "NameAndMakerAcrossFormats", makeType ("VST3", "Gamma", "Gm", 0x999, "/x/Gamma.vst3"), 4 },
        ResolveCase { "FirstMatchInListOrder", makeType ("VST", "Beta", "Bmaker", 0x555, "/moved/Beta.so"), 2 },
        ResolveCase { "CaseMatters", makeType ("VST", "alpha", "acme", 0x999, "/x/alpha.so"), -1 },
        ResolveCase { "UnknownStaysAsStored", makeType ("VST", "Omega", "Om", 0x777, "/x/Omega.so"), -1 },
        ResolveCase { "EmptyDescription", juce::PluginDescription(), -1 }),
    [] (const auto& info) { return std::string (info.param.label); });

//==============================================================================

struct PathCase
{
    const char* path;
    bool local;
};

class LocalPath : public testing::TestWithParam<PathCase>
{
};

// The path is streamed into the failure message so a failing row can be identified.
TEST_P (LocalPath, OnlyLocalFilesAreFollowed)
{
    EXPECT_EQ (isLocalPluginPath (GetParam().path), GetParam().local) << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P (Cases, LocalPath,
                          testing::Values (
                             #if JUCE_WINDOWS
                              PathCase { "C:\\Program Files\\VSTPlugins\\Gain.dll", true },
                              PathCase { "d:/plugins/Gain.vst3", true },
                              PathCase { "\\\\server\\share\\Gain.dll", false },
                              PathCase { "\\\\?\\UNC\\server\\share\\Gain.dll", false },
                              PathCase { "\\\\?\\C:\\plugins\\Gain.dll", false },
                              PathCase { "//server/share/Gain.dll", false },
                              PathCase { "Gain.dll", false },
                              PathCase { "\\plugins\\Gain.dll", false },
                             #else
                              PathCase { "/usr/lib/vst/Gain.so", true },
                              PathCase { "//server/share/Gain.so", false },
                              PathCase { "Gain.so", false },
                             #endif
                              PathCase { "file:///C:/plugins/Gain.dll", false },
                              PathCase { "http://example.invalid/Gain.dll", false },
                              PathCase { "smb://server/share/Gain.so", false },
                              PathCase { "", false }));
