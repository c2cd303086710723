// The parameter window's model: which control a parameter gets, what a row shows, the gestures the
// window sends, and how changes from any thread reach the rows as one posted refresh.

#include "ParamTestProcessor.h"
#include "PluginTestSupport.h"

#include "pluginwindows/ParamWindowModel.h"

#include <gtest/gtest.h>

#include <deque>
#include <future>
#include <thread>
#include <utility>

using namespace vocanta::test;

namespace
{
juce::String describe (ParamControlKind kind, int steps)
{
    const char* names[] = { "slider", "toggle", "choice" };
    return juce::String (names[(int) kind]) + " " + juce::String (steps);
}

juce::String describe (const ParamWindowModel::Row& row)
{
    return row.name + ": " + describe (row.kind, row.steps);
}

constexpr int continuous = 0x7fffffff;
} // namespace

//==============================================================================
struct ClassifyCase
{
    const char* label;
    bool boolean;
    bool discrete;
    int numSteps;
    const char* expected;
};

class ParamClassification : public testing::TestWithParam<ClassifyCase> {};

TEST_P (ParamClassification, PicksTheControlAndItsIntervals)
{
    ParamSetup setup;
    setup.boolean = GetParam().boolean;
    setup.discrete = GetParam().discrete;
    setup.numSteps = GetParam().numSteps;
    ParamTestProcessor processor ({ setup });

    const ParamWindowModel model (processor);

    ASSERT_EQ (model.getNumRows(), 1);
    const auto& row = model.getRows()[0];
    EXPECT_EQ (describe (row.kind, row.steps), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P (Cases, ParamClassification,
                          testing::Values (ClassifyCase { "Boolean", true, true, 2, "toggle 1" },
                                           ClassifyCase { "BooleanWithoutSteps", true, false, continuous, "toggle 1000" },
                                           ClassifyCase { "BooleanWithManySteps", true, true, 300, "toggle 299" },
                                           ClassifyCase { "TwoSteps", false, true, 2, "choice 1" },
                                           ClassifyCase { "FiveSteps", false, true, 5, "choice 4" },
                                           ClassifyCase { "SixtyFourSteps", false, true, 64, "choice 63" },
                                           ClassifyCase { "SixtyFiveSteps", false, true, 65, "slider 64" },
                                           ClassifyCase { "ThousandAndOneSteps", false, true, 1001, "slider 1000" },
                                           ClassifyCase { "ThousandAndTwoSteps", false, true, 1002, "slider 1000" },
                                           ClassifyCase { "OneStep", false, true, 1, "slider 1000" },
                                           ClassifyCase { "StepsWithoutDiscrete", false, false, 10, "slider 1000" },
                                           ClassifyCase { "Continuous", false, false, continuous, "slider 1000" }),
                          [] (const auto& info) { return std::string (info.param.label); });

//==============================================================================
// The fixture plugins as their formats report them: over VST3 the bool and the choice are discrete
// (never boolean) and there is a "Bypass"; over VST2 everything is continuous.
struct FixtureCase
{
    const char* label;
    const char* plugin;
    FixtureFormat format;
    std::vector<const char*> firstRows;
};

class ParamClassificationOfFixtures : public testing::TestWithParam<FixtureCase> {};

TEST_P (ParamClassificationOfFixtures, FollowsWhatTheFormatReports)
{
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VSTPluginFormat());
    formats.addFormat (new juce::VST3PluginFormat());
    juce::String error;
    auto plugin = formats.createPluginInstance (fixtureDescription (formats, GetParam().format, GetParam().plugin),
                                                48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;

    const ParamWindowModel model (*plugin);

    juce::StringArray rows, expected;

    for (const auto* e : GetParam().firstRows)
        expected.add (e);

    for (int i = 0; i < juce::jmin (model.getNumRows(), expected.size()); ++i)
        rows.add (describe (model.getRows()[(size_t) i]));

    EXPECT_EQ (rows.joinIntoString ("\n"), expected.joinIntoString ("\n"));
}

INSTANTIATE_TEST_SUITE_P (
    Fixtures, ParamClassificationOfFixtures,
    testing::Values (FixtureCase { "GainVst3", "Vocanta Test Gain", FixtureFormat::vst3,
                                   { "Gain: slider 1000", "Invert: choice 1", "Mode: choice 2", "Bypass: choice 1" } },
                     FixtureCase { "GainVst2", "Vocanta Test Gain", FixtureFormat::vst2,
                                   { "Gain: slider 1000", "Invert: slider 1000", "Mode: slider 1000" } },
                     FixtureCase { "ManyVst3", "Vocanta Test Many Params", FixtureFormat::vst3,
                                   { "Gain: slider 1000", "Invert: choice 1", "Mode: choice 2", "Steps 64: choice 63",
                                     "Steps 65: slider 64", "Steps 1001: slider 1000", "Steps 1002: slider 1000",
                                     "Parameter 8: slider 1000", "Param 9: slider 1000" } }),
    [] (const auto& info) { return std::string (info.param.label); });

TEST (ParamRows, ChoiceListsShowThePluginsOwnTexts)
{
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());
    juce::String error;
    auto plugin = formats.createPluginInstance (fixtureDescription (formats, FixtureFormat::vst3), 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;
    auto* mode = findParameter (*plugin, "Mode");
    ASSERT_NE (mode, nullptr);

    EXPECT_EQ (getChoiceItems (*mode, classifyParameter (*mode).steps), juce::StringArray ({ "Stereo", "Left", "Right" }));
}

//==============================================================================
struct TextCase
{
    const char* label;
    const char* name;
    const char* text;
    const char* unit;
    const char* expectedName;
    const char* expectedText;
};

class ParamRowTexts : public testing::TestWithParam<TextCase> {};

TEST_P (ParamRowTexts, NameAndValueText)
{
    ParamSetup blank;
    ParamSetup setup;
    setup.name = GetParam().name;
    setup.unit = GetParam().unit;
    const juce::String text = GetParam().text;
    setup.text = [text] (float) { return text; };
    // Second, so that a blank name shows its own position.
    ParamTestProcessor processor ({ blank, setup });

    ParamWindowModel model (processor);
    const auto update = model.syncRow (1);

    EXPECT_EQ (model.getRows()[1].name, GetParam().expectedName);
    EXPECT_TRUE (update.textChanged);
    EXPECT_EQ (update.text, GetParam().expectedText);
}

INSTANTIATE_TEST_SUITE_P (Cases, ParamRowTexts,
                          testing::Values (TextCase { "UnitAppended", "Cutoff", "440", "Hz", "Cutoff", "440 Hz" },
                                           TextCase { "UnitAlreadyThereInOtherCase", "Cutoff", "440 hz", "Hz", "Cutoff", "440 hz" },
                                           TextCase { "NoUnitNoBlank", "Cutoff", "440", "", "Cutoff", "440" },
                                           TextCase { "TrimmedParts", "  Level ", " -3.0 ", " dB ", "Level", "-3.0 dB" },
                                           TextCase { "BlankName", " \t ", "1", "", "Parameter 2", "1" }),
                          [] (const auto& info) { return std::string (info.param.label); });

//==============================================================================
class ParamRowModel : public testing::Test
{
public:
    static constexpr int slider = 0, toggle = 1, choice = 2;

protected:
    ParamRowModel()
    {
        auto setups = threeKinds();
        setups[slider].value = 0.25f;
        processor = std::make_unique<ParamTestProcessor> (setups);
        model = std::make_unique<ParamWindowModel> (*processor);
        recorder = std::make_unique<HostRecorder> (*processor);

        for (int i = 0; i < model->getNumRows(); ++i)
            model->syncRow (i);
    }

    ~ParamRowModel() override
    {
        model.reset();
        recorder.reset();
    }

    std::unique_ptr<ParamTestProcessor> processor;
    std::unique_ptr<ParamWindowModel> model;
    std::unique_ptr<HostRecorder> recorder;
};

struct PositionCase
{
    const char* label;
    int row;
    float value;
    int position;
};

class ParamRowPositions : public ParamRowModel, public testing::WithParamInterface<PositionCase> {};

TEST_P (ParamRowPositions, ControlsShowTheValue)
{
    processor->param (GetParam().row).value = GetParam().value;

    const auto update = model->syncRow (GetParam().row);

    EXPECT_TRUE (update.moveControl);
    EXPECT_EQ (update.position, GetParam().position);

    // Shown once: the same value moves nothing again.
    EXPECT_FALSE (model->syncRow (GetParam().row).moveControl);
}

INSTANTIATE_TEST_SUITE_P (Cases, ParamRowPositions,
                          testing::Values (PositionCase { "SliderOfAThousand", ParamRowModel::slider, 0.3336f, 334 },
                                           PositionCase { "SliderTop", ParamRowModel::slider, 1.0f, 1000 },
                                           PositionCase { "ChoiceOfFiveSteps", ParamRowModel::choice, 0.75f, 3 },
                                           PositionCase { "ChoiceRoundsToNearest", ParamRowModel::choice, 0.6f, 2 },
                                           PositionCase { "ToggleAtHalfIsChecked", ParamRowModel::toggle, 0.5f, 1 },
                                           PositionCase { "ToggleBelowHalfIsNot", ParamRowModel::toggle, 0.49f, 0 }),
                          [] (const auto& info) { return std::string (info.param.label); });

TEST_F (ParamRowModel, NotANumberOnEitherSideCountsAsAChange)
{
    processor->param (slider).value = std::nanf ("");
    EXPECT_TRUE (model->syncRow (slider).moveControl);

    processor->param (slider).value = 0.25f;
    EXPECT_TRUE (model->syncRow (slider).moveControl);
}

TEST_F (ParamRowModel, ADragIsOneGestureHoweverManyPositions)
{
    for (const int position : { 100, 200, 300, 400 })
        model->handleSliderNotification (slider, false, position);

    const auto end = model->handleSliderNotification (slider, true, 400);

    EXPECT_EQ (recorder->events(), juce::StringArray ({ "begin 0", "value 0 0.100", "value 0 0.200", "value 0 0.300",
                                                        "value 0 0.400", "end 0" }));
    EXPECT_FLOAT_EQ (processor->param (slider).getValue(), 0.4f);
    EXPECT_FALSE (end.moveControl);
    EXPECT_FALSE (model->getRows()[slider].inGesture);
}

TEST_F (ParamRowModel, AutomationDuringADragMovesTheTextAndAfterwardsTheThumb)
{
    model->handleSliderNotification (slider, false, 500);
    processor->param (slider).value = 0.8f;

    const auto during = model->syncRow (slider);
    EXPECT_FALSE (during.moveControl);
    EXPECT_TRUE (during.textChanged);
    EXPECT_EQ (during.text, "0.80");

    // The drag ends without moving again: the thumb must not stay where the user left it.
    const auto end = model->handleSliderNotification (slider, true, 500);
    EXPECT_TRUE (end.moveControl);
    EXPECT_EQ (end.position, 800);
}

TEST_F (ParamRowModel, ClicksAndSelectionsAreOneGestureEach)
{
    model->setRowValueWithGesture (toggle, 1.0f);
    model->setRowValueWithGesture (choice, 2.0f / 4.0f);

    EXPECT_EQ (recorder->events(), juce::StringArray ({ "begin 1", "value 1 1.000", "end 1",
                                                        "begin 2", "value 2 0.500", "end 2" }));
}

TEST_F (ParamRowModel, ValuesOutsideTheRangeAreClamped)
{
    model->setRowValue (choice, -1.0f / 4.0f);   // a list without selection
    EXPECT_EQ (processor->param (choice).getValue(), 0.0f);

    model->setRowValue (slider, 1.5f);
    EXPECT_EQ (processor->param (slider).getValue(), 1.0f);
}

TEST_F (ParamRowModel, ResetToDefaultOnAToggleChecksItInOneGesture)
{
    const auto update = model->resetToDefault (toggle);

    EXPECT_EQ (recorder->events(), juce::StringArray ({ "begin 1", "value 1 1.000", "end 1" }));
    EXPECT_TRUE (update.moveControl);
    EXPECT_EQ (update.position, 1);
    EXPECT_TRUE (update.textChanged);
    EXPECT_EQ (update.text, "1.00");
}

//==============================================================================
// A plugin that keeps something other than what it is sent: after the edit and one refresh the control
// shows what the plugin holds (a slider once the drag ends).
struct KeptCase
{
    const char* label;
    int row;
    std::function<float (float sent, float held)> keep;
    std::function<ParamWindowModel::RowUpdate (ParamWindowModel&)> edit;   // what the edit's last step showed
    int expectedPosition;
    const char* expectedText;   // empty for a list, which has no value text
};

void PrintTo (const KeptCase& c, std::ostream* os) { *os << c.label; }

class ParamRowKeptValues : public testing::TestWithParam<KeptCase> {};

TEST_P (ParamRowKeptValues, TheControlFollowsWhatThePluginKept)
{
    auto setups = threeKinds();
    setups[(size_t) GetParam().row].keep = GetParam().keep;
    PluginListenerRelays relays;
    ParamTestProcessor processor (setups);
    ParamWindowModel model (processor);
    model.startListening (relays.getFreeRelay (processor), [] { return true; });

    for (int i = 0; i < model.getNumRows(); ++i)
        model.syncRow (i);

    auto shown = GetParam().edit (model);

    for (const auto index : model.takeDirtyRows())
        if (const auto refreshed = model.syncRow (index); index == GetParam().row && refreshed.moveControl)
            shown = refreshed;

    EXPECT_TRUE (shown.moveControl);
    EXPECT_EQ (shown.position, GetParam().expectedPosition);
    EXPECT_EQ (model.getRows()[(size_t) GetParam().row].lastText, GetParam().expectedText);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, ParamRowKeptValues,
    testing::Values (KeptCase { "SliderSnapsToQuarters", ParamRowModel::slider,
                                [] (float sent, float) { return std::round (sent * 4.0f) / 4.0f; },
                                [] (ParamWindowModel& m)
                                {
                                    m.handleSliderNotification (ParamRowModel::slider, false, 300);
                                    m.handleSliderNotification (ParamRowModel::slider, false, 330);
                                    return m.handleSliderNotification (ParamRowModel::slider, true, 330);
                                },
                                250, "0.25" },
                     KeptCase { "CheckBoxRefused", ParamRowModel::toggle, [] (float, float held) { return held; },
                                [] (ParamWindowModel& m) { return m.setRowValueWithGesture (ParamRowModel::toggle, 1.0f); },
                                0, "0.00" },
                     KeptCase { "ListItemRefused", ParamRowModel::choice, [] (float, float held) { return held; },
                                [] (ParamWindowModel& m) { return m.setRowValueWithGesture (ParamRowModel::choice, 0.75f); },
                                0, "" }),
    [] (const auto& info) { return std::string (info.param.label); });

TEST_F (ParamRowModel, AGestureLeftOpenIsEndedWhenTheWindowGoes)
{
    model->handleSliderNotification (slider, false, 10);

    model.reset();

    EXPECT_EQ (recorder->events(), juce::StringArray ({ "begin 0", "value 0 0.010", "end 0" }));
}

//==============================================================================
// Listener calls from other threads: flags and at most one posted refresh.
class ParamRowRefresh : public ParamRowModel
{
protected:
    void listen (bool postSucceeds = true)
    {
        model->startListening (relays.getFreeRelay (*processor), [this, postSucceeds]
        {
            ++posts;
            return postSucceeds;
        });
    }

    ~ParamRowRefresh() override
    {
        // Gone before the processor, as a slot deletes its plugin first.
        model.reset();
        recorder.reset();
        processor.reset();
    }

    PluginListenerRelays relays;
    std::atomic<int> posts { 0 };
};

TEST_F (ParamRowRefresh, TwoHundredChangesFromAnotherThreadPostOneRefresh)
{
    listen();

    std::thread automation ([this]
    {
        for (int i = 0; i < 200; ++i)
            processor->param (slider).setValueNotifyingHost ((float) (i + 1) / 200.0f);
    });
    automation.join();

    EXPECT_EQ (posts.load(), 1);
    EXPECT_EQ (model->takeDirtyRows(), std::vector<int> { slider });

    const auto update = model->syncRow (slider);
    EXPECT_TRUE (update.moveControl);
    EXPECT_EQ (update.position, 1000);

    // Refreshed: the next change posts again.
    processor->param (choice).setValueNotifyingHost (0.5f);
    EXPECT_EQ (posts.load(), 2);
    EXPECT_EQ (model->takeDirtyRows(), std::vector<int> { choice });
}

TEST_F (ParamRowRefresh, AChangeThatNamesNoRowRefreshesEveryRow)
{
    listen();

    model->audioProcessorParameterChanged (processor.get(), 7, 0.0f);

    EXPECT_EQ (model->takeDirtyRows(), (std::vector<int> { 0, 1, 2 }));
    EXPECT_EQ (posts.load(), 1);
}

TEST_F (ParamRowRefresh, APostThatFailsIsTriedAgainOnTheNextChange)
{
    listen (false);

    processor->param (slider).setValueNotifyingHost (0.1f);
    processor->param (slider).setValueNotifyingHost (0.2f);

    EXPECT_EQ (posts.load(), 2);
}

TEST_F (ParamRowRefresh, NothingIsPostedAfterListeningStopped)
{
    listen();
    model->stopListening();

    processor->param (slider).setValueNotifyingHost (0.9f);

    EXPECT_EQ (posts.load(), 0);
}

TEST_F (ParamRowRefresh, NamesAndListTextsAreReadAgainWhenThePluginSaysTheyChanged)
{
    listen();
    const auto& rows = model->getRows();
    EXPECT_EQ (rows[choice].items, juce::StringArray ({ "0.00", "0.25", "0.50", "0.75", "1.00" }));

    processor->param (slider).setup.name = "Renamed";
    processor->param (choice).setup.text = [] (float v) { return "Shape " + juce::String (juce::roundToInt (v * 4.0f)); };
    processor->updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withParameterInfoChanged (true));

    EXPECT_EQ (posts.load(), 1);
    EXPECT_TRUE (model->takeDirtyRows().empty());
    EXPECT_TRUE (model->takeInfoRefresh (0.0).readRowsInView);

    juce::StringArray changes;

    for (int i = 0; i < model->getNumRows(); ++i)
    {
        const auto change = model->readRowInfo (i);
        changes.add (juce::String (change.name ? "name" : "-") + " " + (change.items ? "items" : "-"));
    }

    EXPECT_EQ (changes, juce::StringArray ({ "name -", "- -", "- items" }));
    EXPECT_EQ (rows[slider].name, "Renamed");
    EXPECT_EQ (rows[choice].items, juce::StringArray ({ "Shape 0", "Shape 1", "Shape 2", "Shape 3", "Shape 4" }));

    // Read once per notice.
    processor->param (slider).setup.name = "Renamed again";
    EXPECT_FALSE (model->readRowInfo (slider).name);
    EXPECT_EQ (rows[slider].name, "Renamed");
}

//==============================================================================
// A plugin that says its parameters' details changed in every block. The model is driven as the window
// drives it: a posted refresh is handled at the time given, in milliseconds; the refresh asks for the wait
// it needs, and the wait ends (a timer fires) when its time has come. Each refresh that shows a notice
// reads again the rows in view, here the first twenty.
class ParamInfoNotices : public testing::Test
{
protected:
    static constexpr int numRows = 200, rowsInView = 20;

    static std::vector<ParamSetup> rowsOfSliders()
    {
        std::vector<ParamSetup> setups ((size_t) numRows);

        for (int i = 0; i < numRows; ++i)
            setups[(size_t) i].name = "Param " + juce::String (i + 1);

        return setups;
    }

    ParamInfoNotices()
    {
        model.startListening (relays.getFreeRelay (processor), [this]
        {
            ++posts;
            posted = true;
            return true;
        });
    }

    ~ParamInfoNotices() override { model.stopListening(); }

    void notice (juce::AudioProcessorListener::ChangeDetails details
                 = juce::AudioProcessorListener::ChangeDetails().withParameterInfoChanged (true))
    {
        processor.updateHostDisplay (details);
    }

    // What the window does on a refresh.
    void refresh (double now)
    {
        for (const auto index : model.takeDirtyRows())
            valueRefreshes.push_back (index);

        const auto info = model.takeInfoRefresh (now);

        if (info.waitMilliseconds > 0)
            waitEnds = now + info.waitMilliseconds;

        if (info.readRowsInView)
        {
            shownAt.push_back (now);

            for (int i = 0; i < rowsInView; ++i)
                model.readRowInfo (i);
        }
    }

    // Handles what is due by this time: a posted refresh, the end of the wait.
    void handle (double now)
    {
        if (std::exchange (posted, false))
            refresh (now);

        if (waitEnds >= 0.0 && now >= waitEnds)
        {
            waitEnds = -1.0;
            model.endInfoWait();
            refresh (now);
        }
    }

    int nameReads (int row) { return processor.nameReads()[(size_t) row]; }

    PluginListenerRelays relays;
    ParamTestProcessor processor { rowsOfSliders() };
    ParamWindowModel model { processor };
    int posts = 0;
    bool posted = false;
    double waitEnds = -1.0;
    std::vector<double> shownAt;
    std::vector<int> valueRefreshes;
};

// A second of notices, one every 5 ms block, the name of the first parameter changing with each: the
// first is shown at once, the others at most every interval, and the last name is shown after the burst.
TEST_F (ParamInfoNotices, ABurstIsShownAFewTimesASecondTheFirstAtOnceAndTheLastAfterwards)
{
    juce::String lastName;

    for (int t = 0; t < 1000; t += 5)
    {
        lastName = "Param 1 at " + juce::String (t);
        processor.param (0).setup.name = lastName;
        notice();
        handle (t);
    }

    for (int t = 1000; t <= 1500; t += 5)
        handle (t);

    ASSERT_FALSE (shownAt.empty());
    EXPECT_EQ (shownAt.front(), 0.0);
    EXPECT_LE ((double) shownAt.size(), 1000 / ParamWindowModel::infoRefreshInterval + 2);
    EXPECT_GE ((double) shownAt.size(), 1000 / ParamWindowModel::infoRefreshInterval);

    for (size_t i = 1; i < shownAt.size(); ++i)
        EXPECT_GE (shownAt[i] - shownAt[i - 1], ParamWindowModel::infoRefreshInterval);

    EXPECT_EQ (model.getRows()[0].name, lastName);

    // A notice that comes during the wait posts nothing: a refresh is coming.
    EXPECT_LE (posts, 2 * (int) shownAt.size());
}

// A single notice within the interval after the last one shown is shown when the interval has passed.
TEST_F (ParamInfoNotices, ANoticeWithinTheIntervalIsShownWhenItEnds)
{
    notice();
    handle (0.0);
    processor.param (0).setup.name = "Renamed";
    notice();
    handle (100.0);
    handle (249.0);
    EXPECT_EQ (shownAt, std::vector<double> { 0.0 });
    EXPECT_EQ (model.getRows()[0].name, "Param 1");

    handle (ParamWindowModel::infoRefreshInterval);

    EXPECT_EQ (shownAt, (std::vector<double> { 0.0, ParamWindowModel::infoRefreshInterval }));
    EXPECT_EQ (model.getRows()[0].name, "Renamed");
}

// Each notice shown reads the rows in view once; the others are read when the window asks, once.
TEST_F (ParamInfoNotices, OnlyTheRowsInViewAreReadAgain)
{
    const auto readBefore = processor.nameReads();

    processor.param (150).setup.name = "Renamed";
    notice();
    handle (0.0);
    ASSERT_EQ (shownAt.size(), 1u);

    for (int i = 0; i < numRows; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (nameReads (i) - readBefore[(size_t) i], i < rowsInView ? 1 : 0);
        EXPECT_EQ (model.isRowCurrent (i), i < rowsInView);
    }

    // Row 150 comes into view.
    EXPECT_TRUE (model.readRowInfo (150).name);
    EXPECT_EQ (model.getRows()[150].name, "Renamed");
    EXPECT_FALSE (model.readRowInfo (150).name);
    EXPECT_EQ (nameReads (150) - readBefore[150], 1);
}

// While a notice waits for the interval to pass, the change of one parameter's value is posted and
// refreshed at once.
TEST_F (ParamInfoNotices, AValueChangeIsShownAtOnceWhileANoticeWaits)
{
    notice();
    handle (0.0);
    notice();
    handle (10.0);
    ASSERT_GT (waitEnds, 10.0);
    const auto postsBefore = posts;

    processor.param (3).setValueNotifyingHost (0.5f);
    handle (11.0);

    EXPECT_EQ (posts, postsBefore + 1);
    EXPECT_EQ (valueRefreshes, std::vector<int> { 3 });
}

// Only what the rows show makes them stale: names and list texts, or a program's values.
struct NoticeCase
{
    const char* label;
    juce::AudioProcessorListener::ChangeDetails details;
    bool rowsStale;
};

void PrintTo (const NoticeCase& c, std::ostream* os) { *os << c.label; }

class ParamInfoNoticeKinds : public ParamInfoNotices, public testing::WithParamInterface<NoticeCase> {};

TEST_P (ParamInfoNoticeKinds, MakeTheRowsStaleWhenTheyShowTheChange)
{
    notice (GetParam().details);
    handle (0.0);

    EXPECT_EQ (posts, GetParam().rowsStale ? 1 : 0);
    EXPECT_EQ (shownAt.size(), GetParam().rowsStale ? 1u : 0u);
    EXPECT_EQ (model.isRowCurrent (numRows - 1), ! GetParam().rowsStale);
}

using Details = juce::AudioProcessorListener::ChangeDetails;

INSTANTIATE_TEST_SUITE_P (Cases, ParamInfoNoticeKinds,
                          testing::Values (NoticeCase { "Latency", Details().withLatencyChanged (true), false },
                                           NoticeCase { "StateBeyondTheParameters", Details().withNonParameterStateChanged (true), false },
                                           NoticeCase { "Program", Details().withProgramChanged (true), true },
                                           NoticeCase { "ParameterInfo", Details().withParameterInfoChanged (true), true }),
                          [] (const auto& info) { return std::string (info.param.label); });

// The plugin automates from its processing on the audio thread while windows open and close, a dozen
// open at a time, so that relays are registered with the plugin while the audio thread calls its
// listeners: no call reaches a window once it stopped listening. (Under ThreadSanitizer a relay
// registered outside the plugin's callback lock races with the audio thread reading the plugin's
// listener list; under AddressSanitizer a call after the window went is also a use of freed memory.)
TEST (ParamRowTeardown, NoCallReachesAWindowThatClosed)
{
    constexpr int windows = 2000, openAtOnce = 12;
    PluginListenerRelays relays;
    ParamTestProcessor processor (std::vector<ParamSetup> (16));

    std::atomic<int> lateCalls { 0 };
    std::vector<std::atomic<bool>> closed (windows);
    std::deque<std::pair<int, std::unique_ptr<ParamWindowModel>>> open, stopped;

    // A window counts as closed once it stopped listening; it is deleted a little later, so that a call
    // still reaching it is counted rather than a use of freed memory.
    auto closeOldest = [&]
    {
        auto& [index, model] = open.front();
        model->stopListening();
        closed[(size_t) index] = true;
        stopped.push_back (std::move (open.front()));
        open.pop_front();

        if (stopped.size() > 64)
            stopped.pop_front();
    };

    {
        const ScopedAudioThread audio (processor, 16, std::chrono::microseconds (10));

        for (int wait = 0; audio.getBlocks() == 0 && wait < 5000; ++wait)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        ASSERT_GT (audio.getBlocks(), 0);

        for (int i = 0; i < windows; ++i)
        {
            auto model = std::make_unique<ParamWindowModel> (processor);

            // A post that fails is tried again on the next change, so every call that reaches the
            // window comes through here. Posting a message is a call into the system, as the yield is.
            model->startListening (relays.getFreeRelay (processor), [&closed, &lateCalls, i]
            {
                std::this_thread::yield();

                if (closed[(size_t) i].load())
                    ++lateCalls;

                return false;
            });

            open.emplace_back (i, std::move (model));

            if ((int) open.size() == openAtOnce)
                closeOldest();
        }

        while (! open.empty())
            closeOldest();
    }

    stopped.clear();

    EXPECT_EQ (lateCalls.load(), 0);
}

// A window that stops listening while a plugin's call is inside it waits for the call to end, so that
// nothing the call uses goes away under it.
TEST (ParamRowTeardown, StoppingWaitsForACallInProgress)
{
    PluginListenerRelays relays;
    ParamTestProcessor processor (std::vector<ParamSetup> (1));
    ParamWindowModel model (processor);

    std::promise<void> entered, release;
    auto released = release.get_future().share();
    std::atomic<bool> callEnded { false }, stopped { false }, endedBeforeStop { false };

    model.startListening (relays.getFreeRelay (processor), [&entered, released, &callEnded]
    {
        entered.set_value();
        released.wait();
        callEnded = true;
        return true;
    });

    std::thread plugin ([&processor] { processor.param (0).setValueNotifyingHost (0.5f); });
    entered.get_future().wait();

    std::thread closing ([&]
    {
        model.stopListening();
        endedBeforeStop = callEnded.load();
        stopped = true;
    });

    // While the call is held, stopping does not end (a wrong one ends at once).
    for (int wait = 0; ! stopped && wait < 200; ++wait)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    EXPECT_FALSE (stopped.load());
    release.set_value();
    closing.join();
    plugin.join();

    EXPECT_TRUE (endedBeforeStop.load());
}
