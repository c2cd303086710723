// The device lists and the virtual cable's names, through a device type that lists chosen names, opening
// devices through the engine's device manager, and the device type's notifications of a changed list.

#include "engine/AudioEngine.h"
#include "TestDevice.h"
#include "TestPlugin.h"

#include <gtest/gtest.h>

namespace
{
using vocanta::test::TestDevice;
using vocanta::test::TestDeviceSettings;
using vocanta::test::TestDeviceType;
using vocanta::test::TestPlugin;
using vocanta::test::TestPluginProbe;

const juce::String cableIn = "CABLE Input (VB-Audio Virtual Cable)";
const juce::String cableOut = "CABLE Output (VB-Audio Virtual Cable)";

// An engine whose only device type is a TestDeviceType (named apart from the system's own types, which the
// engine has on Windows).
struct EngineWithDevices
{
    // Hands the test type to the engine's device manager, makes it the current type, then drops
    // every other type, so each list under test holds only the names given here; defaultOutput is
    // the index the type reports as the default output, and the tables pass both an out-of-range 5
    // and -1.
    EngineWithDevices (juce::StringArray inputs, juce::StringArray outputs, int defaultOutput = 0)
    {
        auto t = std::make_unique<TestDeviceType> ("Vocanta Test Devices");
        // The raw pointer is taken before ownership moves into the device manager, and it stays
        // usable only while that manager, and so the engine, holds the type.
        type = t.get();
        type->inputNames = std::move (inputs);
        type->outputNames = std::move (outputs);
        type->defaultOutput = defaultOutput;
        engine.deviceManager.addHeldDeviceType (std::move (t));
        engine.deviceManager.setCurrentAudioDeviceType ("Vocanta Test Devices", true);
        // Without this, device types the system adds on Windows would put their own devices into
        // the lists the tests compare.
        vocanta::test::removeDeviceTypesExcept (engine.deviceManager, { "Vocanta Test Devices" });
    }

    AudioEngine engine;
    // Declared after engine, so it always points into the manager of the engine beside it.
    TestDeviceType* type = nullptr;
};

// One row for both name rules: cable is what isCableDevice must return, recording is what
// isCableRecordingDevice must return.
struct NameCase
{
    const char* name;
    bool cable, recording;
};

class CableNames : public testing::TestWithParam<NameCase> {};

TEST_P (CableNames, RecognisesBothSidesOfTheCable)
{
    const auto& c = GetParam();
    EXPECT_EQ (AudioEngine::isCableDevice (c.name), c.cable) << c.name;
    EXPECT_EQ (AudioEngine::isCableRecordingDevice (c.name), c.recording) << c.name;
}

// The rows pin the rules: case is ignored; the name must begin with CABLE and carry the vendor
// text; a name with CABLE further in is never a cable. Only some Out forms are the recording side,
// since the Stereo row is a cable but not a recording side.
INSTANTIATE_TEST_SUITE_P (Table, CableNames, testing::Values (
    NameCase { "CABLE Input (VB-Audio Virtual Cable)", true, false },
    NameCase { "CABLE Output (VB-Audio Virtual Cable)", true, true },
    NameCase { "cable output (vb-audio virtual cable)", true, true },
    NameCase { "CABLE-A Out (VB-Audio Cable A)", true, true },
    NameCase { "CABLE In 16ch (VB-Audio Virtual Cable)", true, false },
    NameCase { "CABLE Out", false, false },
    NameCase { "CABLE Stereo VB-Audio Out", true, false },
    NameCase { "Speakers (CABLE VB-Audio Output)", false, false },
    NameCase { "VB-Audio CABLE Output", false, false },
    NameCase { "", false, false }));

//==============================================================================
struct ListCase
{
    const char* label;
    juce::StringArray names;
    // The index the test type reports as the default output, which may lie outside the list.
    int defaultIndex;
    const char* cableOutput;     // findCableOutputDevice
    const char* previewDevice;   // getDefaultPreviewDevice
};

class CableLists : public testing::TestWithParam<ListCase> {};

TEST_P (CableLists, FindsTheCableAndAPreviewDevice)
{
    const auto& c = GetParam();
    EngineWithDevices e ({}, c.names, c.defaultIndex);
    EXPECT_EQ (e.engine.findCableOutputDevice(), juce::String (c.cableOutput));
    EXPECT_EQ (e.engine.getDefaultPreviewDevice(), juce::String (c.previewDevice));
    // The output list comes back as the type gives it, in order and with the cable still in it.
    EXPECT_EQ (e.engine.getOutputDeviceNames(), c.names);
}

// The preview device is the default when that is not a cable, and otherwise the first non-cable.
// For example, in {Headphones, cable, Speakers} the default 1 is the cable, so Headphones is
// taken, and out-of-range 5 also falls back to the first non-cable. A list of only cables gives an
// empty name. toRawUTF8 is used only after cableIn is initialised, since it is defined earlier in
// this file.
INSTANTIATE_TEST_SUITE_P (Table, CableLists, testing::Values (
    ListCase { "CableAndSpeakers", { "Speakers (Realtek)", cableIn }, 0, cableIn.toRawUTF8(), "Speakers (Realtek)" },
    ListCase { "LowerCaseCableIsFoundByTheFirstPass",
               { "CABLE-A In (VB-Audio Cable A)", "cable input (vb-audio virtual cable)" }, 0,
               "cable input (vb-audio virtual cable)", "" },
    ListCase { "SecondPassOnlyWithoutAFirstPassMatch",
               { "Speakers", "CABLE-A In (VB-Audio Cable A)" }, 0, "CABLE-A In (VB-Audio Cable A)", "Speakers" },
    ListCase { "CableWithoutVBAudioIsNeverFound", { "CABLE Input (Other Cable)", "Speakers" }, 1, "", "Speakers" },
    ListCase { "CableAsWindowsDefaultGivesTheFirstOther",
               { "Headphones", cableIn, "Speakers" }, 1, cableIn.toRawUTF8(), "Headphones" },
    ListCase { "DefaultOtherThanTheCableIsTaken", { cableIn, "Headphones", "Speakers" }, 2, cableIn.toRawUTF8(), "Speakers" },
    ListCase { "DefaultOutOfRange", { cableIn, "Speakers" }, 5, cableIn.toRawUTF8(), "Speakers" },
    ListCase { "OnlyCableDevices", { cableIn, "CABLE-A Input (VB-Audio Cable A)" }, 0, cableIn.toRawUTF8(), "" },
    ListCase { "NoDevices", {}, -1, "", "" }),
    [] (const auto& info) { return std::string (info.param.label); });

// The two names isCableRecordingDevice accepts are dropped, while the other Out name and the
// monitor name stay in their order.
TEST (CableInputs, TheCablesRecordingSidesAreLeftOutOfTheInputs)
{
    EngineWithDevices e ({ "Microphone (USB)", cableOut, "CABLE-A Out (VB-Audio Cable A)",
                           "CABLE-B VB-Audio Out", "Monitor of Speakers" },
                         {});
    EXPECT_EQ (e.engine.getInputDeviceNames(),
               juce::StringArray ({ "Microphone (USB)", "CABLE-B VB-Audio Out", "Monitor of Speakers" }));
}

// A bare engine with no added test type; where the system has a type of its own there is nothing
// to check, so the test skips.
TEST (CableInputs, WithoutADeviceTypeEveryListIsEmpty)
{
    AudioEngine engine;

    if (engine.deviceManager.getCurrentDeviceTypeObject() != nullptr)
        GTEST_SKIP() << "this system has a device type of its own";

    EXPECT_TRUE (engine.getInputDeviceNames().isEmpty());
    EXPECT_TRUE (engine.getOutputDeviceNames().isEmpty());
    EXPECT_TRUE (engine.findCableOutputDevice().isEmpty());
    EXPECT_TRUE (engine.getDefaultPreviewDevice().isEmpty());
    // With no device type, startPreview reports this text, and rescanDevices has to return without
    // one.
    EXPECT_EQ (engine.startPreview ({}), "No audio devices");
    engine.rescanDevices();
}

// scans counts how often the test type was asked to scan, so one rescan must add exactly one.
TEST (CableInputs, RescanAsksTheDeviceTypeToScan)
{
    EngineWithDevices e ({}, { "Speakers" });
    const auto before = e.type->scans;
    e.engine.rescanDevices();
    EXPECT_EQ (e.type->scans, before + 1);
}

//==============================================================================
TEST (OpenDevices, OpensTheNamedPairAndTakesTheDevicesValues)
{
    EngineWithDevices e ({ "Microphone" }, { "Speakers", cableIn });
    // Two input and two output channels become the active-channel mask 3 (binary 11, channels 0
    // and 1), and passing 0 as the buffer size leaves the device's 441 in place. The engine, and
    // its active chain, take that block size.
    e.type->settings = { 44100.0, 441, 2, 2 };

    EXPECT_EQ (e.engine.openDevices ("Microphone", cableIn, 0), "");
    EXPECT_EQ (e.engine.sampleRate, 44100.0);
    EXPECT_EQ (e.engine.blockSize, 441);
    EXPECT_EQ (e.engine.activeChain->blockSize, 441);
    EXPECT_EQ (e.engine.getCurrentInputDeviceName(), "Microphone");
    EXPECT_EQ (e.engine.getCurrentOutputDeviceName(), cableIn);

    auto* device = e.engine.deviceManager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_TRUE (device->isPlaying());
    EXPECT_EQ (device->getActiveInputChannels(), juce::BigInteger (3));
    EXPECT_EQ (device->getActiveOutputChannels(), juce::BigInteger (3));
}

TEST (OpenDevices, AnOutputOnlyPairOpensNoInputChannels)
{
    EngineWithDevices e ({ "Microphone" }, { "Speakers" });
    // An empty input name opens the output alone, so the input mask is zero.
    EXPECT_EQ (e.engine.openDevices ({}, "Speakers", 256), "");
    EXPECT_EQ (e.engine.deviceManager.getCurrentAudioDevice()->getActiveInputChannels(), juce::BigInteger());
}

TEST (OpenDevices, FailuresComeBackAsTheFrameworksText)
{
    // An output name the type does not list makes openDevices return text naming it and leaves no
    // device open.
    EngineWithDevices missing ({ "Microphone" }, { "Speakers" });
    const auto error = missing.engine.openDevices ("Microphone", "Gone Speakers", 0);
    EXPECT_TRUE (error.contains ("Gone Speakers")) << error;
    EXPECT_EQ (missing.engine.deviceManager.getCurrentAudioDevice(), nullptr);

    EngineWithDevices refusing ({ "Microphone" }, { "Speakers" });
    // An error the device reports on opening comes back word for word.
    refusing.type->settings.openError = "The device is busy";
    EXPECT_EQ (refusing.engine.openDevices ("Microphone", "Speakers", 0), "The device is busy");
}

TEST (OpenDevices, WhileTheDevicePlaysTheTimerWaitsForTheFadeToEnd)
{
    EngineWithDevices e ({ "Microphone" }, { "Speakers" });
    e.type->settings = { 48000.0, 480, 2, 2 };
    ASSERT_EQ (e.engine.openDevices ("Microphone", "Speakers", 0), "");
    auto* device = e.type->lastCreated;

    auto plugin = TestPlugin::make();
    // Taken before the plugin is moved into the chain, so its destroyed flag can still be read
    // once the chain owns it.
    const auto probe = plugin->probe;
    auto chain = std::make_unique<Chain>();
    chain->slots.push_back (std::make_unique<Slot>());
    chain->slots.back()->plugin = std::move (plugin);
    chain->prepare (48000.0, 480);
    // The second setChain replaces the chain holding the plugin with an empty one, so that chain
    // is retired while the device keeps playing.
    e.engine.setChain (std::move (chain));
    e.engine.setChain (std::make_unique<Chain>());

    std::vector<float> in (480, 0.1f), out0 (480), out1 (480);
    const float* ins[] = { in.data(), in.data() };
    float* outs[] = { out0.data(), out1.data() };

    // With 480-sample blocks at 48 kHz, the plugin must survive the timer calls after five blocks
    // and be destroyed only by the one after the sixth, 2880 samples or 60 ms in.
    for (int block = 0; block < 6; ++block)
    {
        // Drives the engine's audio callback as the device would, and the timer is then called
        // directly instead of waiting for it.
        device->runBlock (ins, 2, outs, 2, 480);
        e.engine.timerCallback();
        EXPECT_EQ (probe->destroyed.load(), block == 5) << "after block " << block;
    }
}

//==============================================================================
// A changed device list reaches onDeviceListChanged after the device manager's own handler, for the current
// device type only (also when that handler moves on to another type, this one having no device left).
// Inside a device start (a plugin that pumps messages as it prepares lets the system's device-change timer
// run) it waits, and arrives from a posted call once the start has ended, before onDeviceStartEnded.
struct ListChangeCase
{
    const char* label;
    // Whether the notifying type is the current one or the second, non-current type.
    bool ofCurrentType;
    bool insideAStart;
    bool lastDeviceGoes;   // the other type has devices then
    // The order the engine's callbacks and the test's own markers must be recorded in.
    std::vector<std::string> events;
    juce::String output;   // open in the end
};

// Lets gtest print a failing case by its label.
void PrintTo (const ListChangeCase& c, std::ostream* os) { *os << c.label; }

class DeviceListChanges : public testing::TestWithParam<ListChangeCase> {};

TEST_P (DeviceListChanges, ReachTheEngineAfterAnyDeviceStart)
{
    const auto& c = GetParam();
    EngineWithDevices e ({ "Microphone" }, { "Speakers" });
    // A second type, added but not made current; it notifies in the otherType rows and is where
    // the manager moves in the currentTypeLosingItsLastDevice row.
    auto ownOther = std::make_unique<TestDeviceType> ("Other Test Devices");
    auto& other = *ownOther;
    e.engine.deviceManager.addHeldDeviceType (std::move (ownOther));
    auto& notifying = c.ofCurrentType ? *e.type : other;

    std::vector<std::string> events;
    e.engine.onDeviceListChanged = [&] { events.push_back ("list changed"); };
    e.engine.onDeviceStartEnded = [&] { events.push_back ("start ended"); };

    auto notify = [&]
    {
        // Emptying the notifying type and giving the other type a device means the manager's
        // handler has to switch to the other type.
        if (c.lastDeviceGoes)
        {
            notifying.inputNames.clear();
            notifying.outputNames.clear();
            other.inputNames = { "Other Microphone" };
            other.outputNames = { "Other Speakers" };
        }

        notifying.notifyListChanged();
    };

    bool armed = false;
    TestPlugin::Options o;
    // std::exchange clears armed on the first prepare that sees it set, so the notification fires
    // at most once and later prepares do nothing.
    o.onPrepare = [&]
    {
        if (std::exchange (armed, false))
        {
            notify();
            events.push_back ("prepared");
        }
    };

    auto chain = std::make_unique<Chain>();
    chain->slots.push_back (std::make_unique<Slot>());
    chain->slots.back()->plugin = TestPlugin::make (std::move (o));
    chain->prepare (48000.0, 512);
    e.engine.setChain (std::move (chain));
    // Set only after the prepare above, so only the prepare run by the device start inside
    // openDevices can fire the notification.
    armed = c.insideAStart;

    ASSERT_EQ (e.engine.openDevices ("Microphone", "Speakers", 0), "");

    // Outside a start, the list changes right after openDevices returns.
    if (! c.insideAStart)
        notify();

    events.push_back ("returned");

    // Pumps messages for at most 50 rounds of 20 ms until the start has ended. The further 50 ms
    // lets any late list change show up as an extra event.
    for (int i = 0; i < 50 && events.back() != "start ended"; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (events, c.events);
    EXPECT_EQ (e.engine.getCurrentOutputDeviceName(), c.output);
}

// Inside a start, the list change arrives after returned yet before start ended; a change of the
// non-current type never reaches onDeviceListChanged; and losing the last device leaves the other
// type's Speakers open.
INSTANTIATE_TEST_SUITE_P (Table, DeviceListChanges, testing::Values (
    ListChangeCase { "currentType", true, false, false, { "list changed", "returned", "start ended" }, "Speakers" },
    ListChangeCase { "currentTypeInsideAStart", true, true, false, { "prepared", "returned", "list changed", "start ended" }, "Speakers" },
    ListChangeCase { "currentTypeLosingItsLastDevice", true, false, true, { "list changed", "returned", "start ended" }, "Other Speakers" },
    ListChangeCase { "otherType", false, false, false, { "returned", "start ended" }, "Speakers" },
    ListChangeCase { "otherTypeInsideAStart", false, true, false, { "prepared", "returned", "start ended" }, "Speakers" }),
    [] (const auto& info) { return std::string (info.param.label); });
} // namespace
