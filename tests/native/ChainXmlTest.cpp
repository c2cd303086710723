/*
 * Checks how chains are written to and read from XML with chainFromXml and Chain::toXml, using
 * fixture plugins loaded through an AudioEngine's format manager and known plugin list. A chain
 * written, read and written again gives the same text, and each slot keeps its format, bypass flag
 * and plugin state. A slot whose plugin cannot be loaded keeps its element as read, is written
 * back unchanged and adds its name, or "Unknown plugin", to the failures list. Tables of damaged
 * chain texts and of state strings check that reading keeps what it can and that decodeStateText
 * accepts or refuses each encoding.
 */
#include "InProcessPluginFormat.h"
#include "PluginTestSupport.h"
#include "TestPlugin.h"

#include "engine/ChainXml.h"
#include "engine/PluginLoading.h"

using namespace vocanta::test;

namespace
{
// Reads with the engine's format manager, known plugin list, sample rate and block size, so the
// read chain takes the engine's rate; failures gets one entry for each slot whose plugin is not
// loaded.
std::unique_ptr<Chain> readChain (AudioEngine& engine, const juce::XmlElement& e, juce::StringArray& failures)
{
    return chainFromXml (e, engine.formatManager, engine.knownPluginList, engine.sampleRate, engine.blockSize,
                         failures);
}

// Returns null when the text is not XML, so one null check covers both parsing and reading.
std::unique_ptr<Chain> readChain (AudioEngine& engine, const juce::String& text, juce::StringArray& failures)
{
    auto e = juce::parseXML (text);
    return e != nullptr ? readChain (engine, *e, failures) : nullptr;
}

// The "PLUGIN" element of a fixture plugin as a chain file holds it.
juce::String pluginElementText (const juce::PluginDescription& d)
{
    // Single line and no header, so it can be spliced into the chain texts built below.
    return d.createXml()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}
} // namespace

//==============================================================================

TEST (ChainXml, RoundTripKeepsSlotsFlagsAndStatesByteForByte)
{
    AudioEngine engine;
    const auto vst2 = fixtureDescription (engine.formatManager, FixtureFormat::vst2);
    const auto vst3 = fixtureDescription (engine.formatManager, FixtureFormat::vst3);

    // The four inserts alternate between the two formats and vary the last argument, so the
    // per-slot checks below can tell the slots apart.
    ASSERT_EQ (engine.insertPlugin (vst3, -1, nullptr, true), "");
    ASSERT_EQ (engine.insertPlugin (vst2, -1, nullptr, false), "");
    ASSERT_EQ (engine.insertPlugin (vst3, -1, nullptr, false), "");
    ASSERT_EQ (engine.insertPlugin (vst2, -1, nullptr, true), "");

    // A different gain per slot, so a state read into the wrong slot would not match.
    const float gains[] = { 0.25f, 1.5f, 0.5f, 2.0f };
    for (size_t i = 0; i < 4; ++i)
        setGain (*engine.activeChain->slots[i]->plugin, gains[i]);
    // A second parameter, so the state is more than the default gain.
    findParameter (*engine.activeChain->slots[1]->plugin, "Invert")->setValueNotifyingHost (1.0f);

    const auto first = engine.activeChain->toXml();
    EXPECT_EQ (first->getTagName(), "VocantaChain");
    EXPECT_EQ (first->getStringAttribute ("version"), "1");
    // The plugin's info update time is not written, so saving the same chain twice gives the same
    // text.
    EXPECT_FALSE (toText (*first).contains ("infoUpdateTime"));

    juce::StringArray failures;
    auto copy = readChain (engine, toText (*first), failures);
    ASSERT_NE (copy, nullptr);
    EXPECT_TRUE (failures.isEmpty()) << failures.joinIntoString (", ");
    ASSERT_EQ (copy->slots.size(), 4u);

    for (size_t i = 0; i < 4; ++i)
    {
        auto& original = *engine.activeChain->slots[i];
        auto& read = *copy->slots[i];
        ASSERT_NE (read.plugin, nullptr);
        EXPECT_EQ (read.plugin->getPluginDescription().pluginFormatName,
                   original.plugin->getPluginDescription().pluginFormatName);
        EXPECT_EQ (read.bypassed.load(), original.bypassed.load());
        EXPECT_EQ (stateOf (*read.plugin), stateOf (*original.plugin)) << i;
    }

    EXPECT_EQ (toText (*copy->toXml()), toText (*first));

    // The engine's own entry point swaps the same chain in.
    EXPECT_TRUE (engine.loadChain (*first).isEmpty());
    ASSERT_EQ (engine.activeChain->slots.size(), 4u);
    EXPECT_EQ (toText (*engine.activeChain->toXml()), toText (*first));
}

TEST (ChainXml, EmptyStateIsWrittenAsZeroAndEmptyChainHasNoSlots)
{
    Chain chain;
    // A chain without slots is only the root with version 1; read back, it has no slots and no
    // failures and takes the engine's sample rate.
    EXPECT_EQ (toText (*chain.toXml()).trimEnd(), "<VocantaChain version=\"1\"/>");

    AudioEngine engine;
    juce::StringArray failures;
    auto read = readChain (engine, "<VocantaChain version=\"1\"/>", failures);
    ASSERT_NE (read, nullptr);
    EXPECT_TRUE (read->slots.empty());
    EXPECT_TRUE (failures.isEmpty());
    EXPECT_EQ (read->sampleRate, engine.sampleRate);
}

TEST (ChainXml, APluginWithAnEmptyStateIsWrittenAsZeroAndReadBackWithoutLoadingIt)
{
    AudioEngine engine;
    std::vector<std::shared_ptr<TestPluginProbe>> probes;
    // Each instance this format creates is a new TestPlugin whose probe is kept, so probes[0]
    // belongs to the inserted plugin and probes[1] to the one created while reading.
    engine.formatManager.addFormat (new InProcessPluginFormat ([&]
    {
        TestPlugin::Options o;
        o.name = "Stateless";
        o.formatName = "InProcess";
        o.identifier = "inprocess:stateless";
        auto plugin = TestPlugin::make (std::move (o));
        probes.push_back (plugin->probe);
        return plugin;
    }));

    juce::PluginDescription d;
    d.name = "Stateless";
    d.pluginFormatName = "InProcess";
    d.fileOrIdentifier = "inprocess:stateless";
    ASSERT_EQ (engine.insertPlugin (d, -1, nullptr, false), "");
    engine.knownPluginList.addType (engine.activeChain->slots[0]->plugin->getPluginDescription());

    const auto written = engine.activeChain->toXml();
    const auto* state = written->getChildElement (0)->getChildByName ("State");
    ASSERT_NE (state, nullptr);
    // An empty state is written as "0.", a byte count of zero and no data.
    EXPECT_EQ (state->getAllSubText(), "0.");

    juce::StringArray failures;
    auto read = readChain (engine, *written, failures);
    EXPECT_TRUE (failures.isEmpty()) << failures.joinIntoString (", ");
    ASSERT_EQ (read->slots.size(), 1u);
    ASSERT_NE (read->slots[0]->plugin, nullptr);
    ASSERT_EQ (probes.size(), 2u);
    EXPECT_EQ (probes[1]->stateLoads.load(), 0) << "an empty state is not handed to the plugin";
    EXPECT_EQ (toText (*read->toXml()), toText (*written));
}

TEST (ChainXml, ReadPluginElementLosesItsInfoUpdateTime)
{
    AudioEngine engine;
    auto d = fixtureDescription (engine.formatManager, FixtureFormat::vst2);
    // A non-zero time makes the PLUGIN element carry infoUpdateTime, which the assert below checks
    // before reading.
    d.lastInfoUpdateTime = juce::Time (1234567);
    const auto text = "<VocantaChain><Slot bypassed=\"0\">" + pluginElementText (d) + "<State>0.</State></Slot></VocantaChain>";
    ASSERT_TRUE (text.contains ("infoUpdateTime"));

    juce::StringArray failures;
    auto chain = readChain (engine, text, failures);
    ASSERT_NE (chain, nullptr);
    ASSERT_EQ (chain->slots.size(), 1u);
    ASSERT_NE (chain->slots[0]->plugin, nullptr);
    const auto written = chain->toXml();
    auto* plugin = written->getChildElement (0)->getChildByName ("PLUGIN");
    ASSERT_NE (plugin, nullptr);
    EXPECT_FALSE (plugin->hasAttribute ("infoUpdateTime"));
    EXPECT_EQ (plugin->getStringAttribute ("file"), d.fileOrIdentifier);
    EXPECT_EQ (getGain (*chain->slots[0]->plugin), 0.5f);   // "0." leaves the state alone
}

TEST (ChainXml, MissingPluginSlotsAreWrittenBackExactly)
{
    // The first slot bends the usual form: mixed and lower case tags, an extra attribute, bypassed
    // given as "true", a state, an element the reader has no use for and an entity in text; the
    // next has no plugin element, the last a plugin with no file. None of them loads, and Junk is
    // not a slot.
    const juce::String oddSlot =
        "<sLoT extra=\"x\" bypassed=\"true\">"
          "<plugin name=\"Nowhere\" format=\"VST\" file=\"/nonexistent/Nowhere.so\" uniqueId=\"ABC\" zzz=\"1\"/>"
          "<State>3.gI1X</State>"
          "<Custom b=\"2\" a=\"1\"><Deep>text &amp; more</Deep>tail</Custom>"
        "</sLoT>";
    const juce::String noPlugin = "<Slot><Notes>none</Notes></Slot>";
    const juce::String sameAgain = "<Slot bypassed=\"0\"><PLUGIN name=\"Nowhere\" format=\"VST3\"/></Slot>";
    const auto text = "<VocantaChain version=\"7\">" + oddSlot + noPlugin + sameAgain + "<Junk/></VocantaChain>";

    AudioEngine engine;
    juce::StringArray failures;
    auto chain = readChain (engine, text, failures);
    ASSERT_NE (chain, nullptr);
    // One name per unloaded slot, in slot order; the slot without a plugin element is reported as
    // Unknown plugin.
    EXPECT_EQ (failures, juce::StringArray ({ "Nowhere", "Unknown plugin", "Nowhere" }));
    ASSERT_EQ (chain->slots.size(), 3u);
    EXPECT_EQ (chain->slots[1]->getDisplayName(), "Unknown plugin");
    // "true" counts as bypassed, as do "yes", " True" and "1" in the damaged chain table.
    EXPECT_TRUE (chain->slots[0]->bypassed.load());

    const auto firstSave = toText (*chain->toXml());
    juce::StringArray again;
    auto reread = readChain (engine, firstSave, again);
    ASSERT_NE (reread, nullptr);
    const auto secondSave = toText (*reread->toXml());
    EXPECT_EQ (secondSave, firstSave);

    // Each missing slot is the element as read, tag case, attribute order and values included.
    const auto written = juce::parseXML (secondSave);
    ASSERT_EQ (written->getNumChildElements(), 3);
    const auto flat = juce::XmlElement::TextFormat().singleLine().withoutHeader();
    // Each written slot equals its input string, with the entity escaped again; only the root's
    // version is written as 1 instead of 7.
    EXPECT_EQ (written->getChildElement (0)->toString (flat), oddSlot);
    EXPECT_EQ (written->getChildElement (1)->toString (flat), noPlugin);
    EXPECT_EQ (written->getChildElement (2)->toString (flat), sameAgain);
    EXPECT_EQ (written->getStringAttribute ("version"), "1");
}

TEST (ChainXml, PluginThatMovedLoadsFromTheKnownListAndIsWrittenWithItsNewFile)
{
    AudioEngine engine;
    TempFolder temp;
    const auto original = fixturePlugin ("Vocanta Test Gain", FixtureFormat::vst2);
    const auto moved = temp.dir.getChildFile ("moved").getChildFile (original.getFileName());
    ASSERT_TRUE (moved.getParentDirectory().createDirectory());
    ASSERT_TRUE (original.copyFileTo (moved));

    // The fixture is copied into a moved folder and only that copy is in the known list; the
    // stored description points into an old folder that does not exist, yet reading loads the
    // plugin and writes the copy's path.
    const auto movedType = describeFile (engine.formatManager, "VST", moved.getFullPathName());
    ASSERT_EQ (movedType.name, "Vocanta Test Gain");
    engine.knownPluginList.addType (movedType);

    auto stored = movedType;
    stored.fileOrIdentifier = temp.dir.getChildFile ("old").getChildFile (original.getFileName()).getFullPathName();
    const auto text = "<VocantaChain><Slot>" + pluginElementText (stored) + "</Slot></VocantaChain>";

    juce::StringArray failures;
    auto chain = readChain (engine, text, failures);
    ASSERT_NE (chain, nullptr);
    EXPECT_TRUE (failures.isEmpty());
    ASSERT_NE (chain->slots[0]->plugin, nullptr);
    const auto written = chain->toXml();
    EXPECT_EQ (written->getChildElement (0)->getChildByName ("PLUGIN")->getStringAttribute ("file"),
               moved.getFullPathName());
    chain.reset();   // before the temporary folder goes
}

//==============================================================================
// Damaged chain text: never a crash, and every slot that can be read is kept.

struct SlotExpectation
{
    bool loaded;
    bool bypassed;
    float gain;   // for a loaded slot
};

struct DamageCase
{
    const char* label;
    // $PLUGIN: the fixture's PLUGIN element; $STATE: a state with gain 1.5; $HALFSTATE: its first half.
    const char* text;
    std::vector<SlotExpectation> slots;
    // Names expected in failures, in slot order.
    std::vector<const char*> failures;
};

class DamagedChain : public testing::TestWithParam<DamageCase>
{
};

TEST_P (DamagedChain, ReadsWhatCanBeRead)
{
    const auto& c = GetParam();
    AudioEngine engine;
    const auto d = fixtureDescription (engine.formatManager, FixtureFormat::vst2);

    juce::String error;
    // A separately loaded instance supplies a real state with gain 1.5; the expected gain in each
    // case is 1.5 where that state was applied and the fixture's 0.5 otherwise.
    auto donor = loadPluginInstance (d, engine.formatManager, 48000.0, 512, error);
    ASSERT_NE (donor, nullptr) << error;
    setGain (*donor, 1.5f);
    const auto state = stateOf (*donor).toBase64Encoding();

    // $HALFSTATE is replaced before $STATE because $STATE is part of it; the other order would
    // leave "$HALF" followed by the whole state.
    const auto text = juce::String (c.text)
                          .replace ("$PLUGIN", pluginElementText (d))
                          .replace ("$HALFSTATE", state.substring (0, state.length() / 2))
                          .replace ("$STATE", state);
    auto element = juce::parseXML (text);
    ASSERT_NE (element, nullptr);

    juce::StringArray failures;
    auto chain = readChain (engine, *element, failures);
    ASSERT_NE (chain, nullptr);
    ASSERT_EQ (chain->slots.size(), c.slots.size());

    for (size_t i = 0; i < c.slots.size(); ++i)
    {
        const auto& slot = *chain->slots[i];
        EXPECT_EQ (slot.plugin != nullptr, c.slots[i].loaded) << i;
        EXPECT_EQ (slot.bypassed.load(), c.slots[i].bypassed) << i;
        // A loaded slot must carry the gain from its state; an unloaded one must keep its element
        // for writing back.
        if (slot.plugin != nullptr)
            EXPECT_NEAR (getGain (*slot.plugin), c.slots[i].gain, 1.0e-6f) << i;
        else
            EXPECT_NE (slot.missingXml, nullptr);
    }

    juce::StringArray expectedFailures;
    for (auto* f : c.failures)
        expectedFailures.add (f);
    // Only slots whose plugin did not load are listed; a refused state leaves the plugin loaded
    // and adds nothing.
    EXPECT_EQ (failures, expectedFailures);

    // Whatever was read can be written and read again.
    juce::StringArray again;
    auto reread = readChain (engine, *chain->toXml(), again);
    ASSERT_NE (reread, nullptr);
    EXPECT_EQ (reread->slots.size(), chain->slots.size());
}

// Builds a slot of the fixture plugin from the given attributes and state text by literal
// concatenation; $PLUGIN and $STATE are filled in by the test.
#define GAIN_SLOT(attrs, state) "<Slot " attrs ">$PLUGIN<State>" state "</State></Slot>"

// A PLUGIN element with only name and format does not load, yet the slot and its bypass flag stay.
// The root tag is not checked; text, comments and slots inside unknown elements are ignored. Only
// "yes", " True" and "1" mean bypassed; "no", "2", "", no attribute and BYPASSED do not. White
// space around the state is skipped; half a state, a bad or oversized size, no dot, empty text or
// bytes that are not this plugin's state leave gain 0.5. Network-form paths are not followed, and
// an empty name reports Unknown plugin.
INSTANTIATE_TEST_SUITE_P (
    Cases, DamagedChain,
    testing::Values (
        // What is left of a file cut short, once it has been closed again: a slot whose plugin element lost
        // everything after its name and format, and a state cut in half.
        DamageCase { "Truncated",
                     "<VocantaChain>" GAIN_SLOT ("", "$STATE")
                     "<Slot bypassed=\"1\"><PLUGIN name=\"Vocanta Test Gain\" format=\"VST\"/></Slot></VocantaChain>",
                     { { true, false, 1.5f }, { false, true, 0.0f } }, { "Vocanta Test Gain" } },
        DamageCase { "TruncatedInsideState", "<VocantaChain>" GAIN_SLOT ("", "$HALFSTATE") "</VocantaChain>",
                     { { true, false, 0.5f } }, {} },
        DamageCase { "NotAChain", "<VocantaChain>Slot PLUGIN State bypassed=1</VocantaChain>", {}, {} },
        DamageCase { "WrongRootStillReadsSlots", "<Chain>" GAIN_SLOT ("", "$STATE") "</Chain>", { { true, false, 1.5f } }, {} },
        DamageCase { "UnknownElementsIgnored",
                     "<VocantaChain><Junk><Slot/></Junk>text" GAIN_SLOT ("bypassed=\"1\"", "$STATE") "<!-- c --></VocantaChain>",
                     { { true, true, 1.5f } }, {} },
        DamageCase { "BypassValues",
                     "<VocantaChain>" GAIN_SLOT ("bypassed=\"yes\"", "0.") GAIN_SLOT ("bypassed=\" True\"", "0.")
                         GAIN_SLOT ("bypassed=\"1\"", "0.") GAIN_SLOT ("bypassed=\"no\"", "0.")
                         GAIN_SLOT ("bypassed=\"2\"", "0.") GAIN_SLOT ("bypassed=\"\"", "0.") GAIN_SLOT ("", "0.")
                         GAIN_SLOT ("BYPASSED=\"1\"", "0.") "</VocantaChain>",
                     { { true, true, 0.5f }, { true, true, 0.5f }, { true, true, 0.5f }, { true, false, 0.5f },
                       { true, false, 0.5f }, { true, false, 0.5f }, { true, false, 0.5f }, { true, false, 0.5f } },
                     {} },
        DamageCase { "StateWithWhiteSpace", "<VocantaChain>" GAIN_SLOT ("", "\n    $STATE\n  ") "</VocantaChain>",
                     { { true, false, 1.5f } }, {} },
        DamageCase { "NegativeSize", "<VocantaChain>" GAIN_SLOT ("", "-1.") "</VocantaChain>", { { true, false, 0.5f } }, {} },
        DamageCase { "HugeSize", "<VocantaChain>" GAIN_SLOT ("", "2000000000.AAAA") "</VocantaChain>", { { true, false, 0.5f } }, {} },
        DamageCase { "SizeTooLargeForText", "<VocantaChain>" GAIN_SLOT ("", "9$STATE") "</VocantaChain>", { { true, false, 0.5f } }, {} },
        DamageCase { "NoDot", "<VocantaChain>" GAIN_SLOT ("", "abc") "</VocantaChain>", { { true, false, 0.5f } }, {} },
        DamageCase { "EmptyState", "<VocantaChain>" GAIN_SLOT ("", "") "</VocantaChain>", { { true, false, 0.5f } }, {} },
        DamageCase { "NotAState", "<VocantaChain>" GAIN_SLOT ("", "3.gI1X") "</VocantaChain>", { { true, false, 0.5f } }, {} },
        DamageCase { "NoStateElement", "<VocantaChain><Slot>$PLUGIN</Slot></VocantaChain>", { { true, false, 0.5f } }, {} },
        DamageCase { "SlotWithoutPlugin", "<VocantaChain><Slot bypassed=\"1\"/>" GAIN_SLOT ("", "$STATE") "</VocantaChain>",
                     { { false, true, 0.0f }, { true, false, 1.5f } }, { "Unknown plugin" } },
       #if JUCE_WINDOWS
        DamageCase { "NetworkPathNotFollowed", "<VocantaChain><Slot><PLUGIN name=\"Far\" format=\"VST\" file=\"\\\\server\\share\\Far.dll\"/></Slot></VocantaChain>",
                     { { false, false, 0.0f } }, { "Far" } },
       #else
        DamageCase { "NetworkPathNotFollowed", "<VocantaChain><Slot><PLUGIN name=\"Far\" format=\"VST\" file=\"//server/share/Far.so\"/></Slot></VocantaChain>",
                     { { false, false, 0.0f } }, { "Far" } },
       #endif
        DamageCase { "BadPluginAttributes",
                     "<VocantaChain><Slot><PLUGIN name=\"\" format=\"VST\" uniqueId=\"zz\" numInputs=\"many\" file=\"\"/></Slot>"
                     GAIN_SLOT ("", "$STATE") "</VocantaChain>",
                     { { false, false, 0.0f }, { true, false, 1.5f } }, { "Unknown plugin" } }),
    [] (const auto& info) { return std::string (info.param.label); });

#undef GAIN_SLOT

// A local path spelled as a network path is not loaded even though the file is there; the slot is kept.
TEST (ChainXml, NetworkFormOfARealPluginIsNotLoaded)
{
    AudioEngine engine;
    auto d = fixtureDescription (engine.formatManager, FixtureFormat::vst2);
   #if JUCE_WINDOWS
    // The "\\?\" prefix, or a doubled leading slash elsewhere, gives the path a network form while
    // it still names the existing fixture; the reader refuses it, keeps the slot and reports the
    // plugin by name.
    d.fileOrIdentifier = "\\\\?\\" + d.fileOrIdentifier;
   #else
    d.fileOrIdentifier = "/" + d.fileOrIdentifier;   // a doubled leading slash still names the same file here
    ASSERT_TRUE (juce::File (d.fileOrIdentifier.substring (1)).existsAsFile());
   #endif
    const auto slotText = "<Slot bypassed=\"0\">" + pluginElementText (d) + "<State>0.</State></Slot>";

    juce::StringArray failures;
    auto chain = readChain (engine, "<VocantaChain>" + slotText + "</VocantaChain>", failures);
    ASSERT_NE (chain, nullptr);
    ASSERT_EQ (chain->slots.size(), 1u);
    EXPECT_EQ (chain->slots[0]->plugin, nullptr);
    EXPECT_EQ (failures, juce::StringArray ("Vocanta Test Gain"));
    // Both sides go through parse and toText, so the comparison is of the slot element as read
    // plus version 1, not of raw formatting.
    EXPECT_EQ (toText (*chain->toXml()), toText (*juce::parseXML ("<VocantaChain version=\"1\">" + slotText + "</VocantaChain>")));
}

//==============================================================================

struct DecodeCase
{
    const char* text;
    bool ok;
    std::vector<unsigned char> bytes;
};

class StateDecoding : public testing::TestWithParam<DecodeCase>
{
};

TEST_P (StateDecoding, DecodesOrRefuses)
{
    const auto& c = GetParam();
    juce::MemoryBlock block;
    // Returns whether the text decoded; the bytes are compared only for accepted texts.
    EXPECT_EQ (decodeStateText (c.text, block), c.ok) << c.text;
    if (c.ok)
        EXPECT_EQ (std::vector<unsigned char> (block.begin(), block.end()), c.bytes) << c.text;
}

// The number before the dot must be the byte count of the data: "3.gI1X" gives three bytes while
// "4.gI1X" and "3.gI" are refused, and trailing white space does not make up for missing data.
// White space inside the data is skipped, and "1..." gives the same single zero byte as "1..". A
// sign, a non-digit, no number, no dot, empty text, a negative size, a size beyond the data or a
// number with more digits than fit an integer are refused.
INSTANTIATE_TEST_SUITE_P (Cases, StateDecoding,
                          testing::Values (DecodeCase { "3.gI1X", true, { 'a', 'b', 'c' } },
                                           DecodeCase { "0.", true, {} },
                                           DecodeCase { "1..", true, { 0 } },
                                           DecodeCase { "1...", true, { 0 } },
                                           DecodeCase { "1.+C", true, { 255 } },
                                           DecodeCase { "3.gI\n  1X", true, { 'a', 'b', 'c' } },
                                           DecodeCase { "-1.", false, {} },
                                           DecodeCase { "2000000000.", false, {} },
                                           DecodeCase { "2000000000.AAAA", false, {} },
                                           DecodeCase { "99999999999999999999999.gI1X", false, {} },
                                           DecodeCase { "4.gI1X", false, {} },
                                           DecodeCase { "3.gI", false, {} },
                                           DecodeCase { "3.gI  \n\t", false, {} },
                                           DecodeCase { "abc", false, {} },
                                           DecodeCase { "", false, {} },
                                           DecodeCase { ".gI1X", false, {} },
                                           DecodeCase { "+3.gI1X", false, {} },
                                           DecodeCase { "3x.gI1X", false, {} }));
