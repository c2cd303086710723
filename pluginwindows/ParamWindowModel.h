#pragma once

#include "engine/PluginListenerRelay.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// The control a parameter gets in the parameter window; the values are the ones the window stores.
enum class ParamControlKind
{
    slider = 0,
    toggle = 1,   // check box
    choice = 2    // drop-down list
};

struct ParamControlType
{
    ParamControlKind kind = ParamControlKind::slider;
    int steps = 1000;   // intervals of the control's range; a choice list has steps + 1 items
};

// Boolean: a check box; discrete with 2..64 steps: a list; anything else a slider, of steps - 1
// intervals when discrete with 2..1001 steps, else of 1000.
ParamControlType classifyParameter (const juce::AudioProcessorParameter& parameter);

// The row's name: the parameter's own, trimmed, or "Parameter N" (N counted from 1) when that is blank.
juce::String getParameterRowName (const juce::AudioProcessorParameter& parameter);

// The texts of a choice list, one per position 0..steps.
juce::StringArray getChoiceItems (const juce::AudioProcessorParameter& parameter, int steps);

// The position of a normalised value on a control of the given intervals.
int valueToPosition (float value, int steps);

// The value as the row shows it: the parameter's text, followed by its unit unless the text already
// ends with it.
juce::String getParameterValueText (const juce::AudioProcessorParameter& parameter);

//==============================================================================
// What the parameter window knows about a plugin's parameters, apart from its controls: one row per
// parameter, what each row last showed, the change gestures the window has opened, and the flags
// through which parameter changes from any thread reach the rows as one posted refresh.
//
// A plugin may say that its parameters' details changed (names, list texts, a program's values) in every
// block it processes. Those notices are shown at most every infoRefreshInterval: the first after a quiet
// spell at once, the later ones together once the interval has passed. Each notice shown makes every
// row stale, and the window reads again only the rows in view, the others when they come into view. A
// change of one parameter's value is shown at once, as ever.
//
// Listener calls may come on any thread; they only set atomic flags and call the post function at most
// once until the next takeDirtyRows. Everything else runs on the message thread.
class ParamWindowModel final : public juce::AudioProcessorListener
{
public:
    struct Row
    {
        juce::AudioProcessorParameter* param = nullptr;
        ParamControlKind kind = ParamControlKind::slider;
        int steps = 1000;
        juce::String name;
        juce::StringArray items;   // a choice list's texts, one per position 0..steps; empty for the others
        float lastValue = -1.0f;   // normalised value the control shows; -1 before the first sync
        juce::String lastText;     // text the value column shows
        bool inGesture = false;    // a change gesture opened by the window is in progress
        int infoRead = 0;          // the notice of changed details after which name and items were read

        bool hasValueText() const noexcept { return kind != ParamControlKind::choice; }
    };

    // What a row's controls must show after a sync or an edit.
    struct RowUpdate
    {
        bool moveControl = false;
        int position = 0;           // slider or list position; for a check box 1 checked, 0 not
        bool textChanged = false;
        juce::String text;
    };

    explicit ParamWindowModel (juce::AudioProcessor& processor);

    // Stops listening first and ends the gestures still open.
    ~ParamWindowModel() override;

    juce::AudioProcessor& getProcessor() const noexcept { return processor; }
    const std::vector<Row>& getRows() const noexcept { return rows; }
    int getNumRows() const noexcept { return (int) rows.size(); }

    //==============================================================================
    // Listens to the processor through a relay of its own (a relay that the plugin's owner keeps, as the
    // plugin may call a listener after its removal). post is called from any thread, at most once until
    // the next takeDirtyRows, and must queue a call of takeDirtyRows on the message thread; it returns
    // false when it could not, and the next change tries again.
    void startListening (PluginListenerRelay& relay, std::function<bool()> post);

    // No listener call is still running in here, or comes later, once this returns.
    void stopListening();

    // Rows whose parameter changed since the last call, in order; every row after a change the
    // processor could not attribute to one. From here a change posts again.
    std::vector<int> takeDirtyRows();

    // The shortest time between two notices of changed details shown, in milliseconds.
    static constexpr double infoRefreshInterval = 250.0;

    struct InfoRefresh
    {
        bool readRowsInView = false;   // every row is stale now: read the rows in view again
        int waitMilliseconds = 0;      // when above 0: call endInfoWait and refresh again after this long
    };

    // What the refresh does about the notices of changed details that came since the last one, at the
    // given time in milliseconds. Call it after takeDirtyRows, in the same refresh. While it waits, a notice
    // posts nothing; the refresh after the wait shows it.
    InfoRefresh takeInfoRefresh (double nowMilliseconds);

    // The wait that takeInfoRefresh asked for is over (or could not be set up): notices post again.
    void endInfoWait();

    // Names and list texts are read when the model is made, and again for a stale row when the window
    // asks. A current row is left as it is and reads as unchanged.
    bool isRowCurrent (int index) const noexcept;

    struct InfoChange
    {
        bool name = false, items = false;
    };

    InfoChange readRowInfo (int index);

    //==============================================================================
    // Reads the parameter: the control moves when the value differs from what it shows, unless the user
    // is dragging it; the text follows in any case.
    RowUpdate syncRow (int index);

    // Sets a value (clamped to 0..1) and tells the host's listeners, as the user's edit. The row counts
    // the control as showing that value, so the refresh the change brings moves the control to what the
    // plugin kept when that differs (a stepped value, a refused one).
    RowUpdate setRowValue (int index, float value);

    void beginGesture (int index);
    void endGesture (int index);
    RowUpdate setRowValueWithGesture (int index, float value);

    // A trackbar notification: every code but the end of tracking opens the gesture (once) and sets the
    // value; the end of tracking closes it and shows what the parameter holds now, which automation
    // may have changed meanwhile.
    RowUpdate handleSliderNotification (int index, bool endOfTracking, int position);

    // "Reset to default": the default inside one gesture, and the control moved to it.
    RowUpdate resetToDefault (int index);

    //==============================================================================
    void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;

private:
    bool isValidRow (int index) const noexcept { return juce::isPositiveAndBelow (index, (int) rows.size()); }
    void updateValueText (Row& row, RowUpdate& update);
    void postRefresh();

    juce::AudioProcessor& processor;
    std::vector<Row> rows;
    std::unique_ptr<std::atomic<bool>[]> rowDirty;
    std::atomic<bool> allRowsDirty { false };
    std::atomic<bool> refreshPosted { false };
    std::atomic<bool> infoNoticed { false };    // a notice of changed details not yet shown
    std::atomic<bool> infoWaiting { false };    // the refresh that shows it waits for the interval to pass
    int infoShown = 0;                          // notices shown, each making every row stale
    double infoShownAt = 0.0;
    std::function<bool()> postRefreshMessage;
    PluginListenerRelay* relay = nullptr;

    JUCE_DECLARE_NON_COPYABLE (ParamWindowModel)
};
