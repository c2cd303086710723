/*
 * Turns each parameter of a processor into a window row (control kind, step count, name, list
 * items) and keeps what each row last showed, so a refresh only touches controls whose value or
 * text changed. Listener callbacks from any thread only set atomic flags and post at most one
 * refresh; on the message thread, takeDirtyRows then yields the rows to sync, and takeInfoRefresh
 * spaces out notices of changed details, which leave every row stale until readRowInfo reads it
 * again. Edits clamp the value, set the parameter and notify the host, with begin and end gesture
 * calls paired per row through its inGesture flag.
 */
#include "ParamWindowModel.h"

#include <cmath>

namespace
{
// Longest name, list or value text asked of a parameter.
constexpr int maxTextLength = 128;
constexpr int maxChoiceSteps = 64;
constexpr int maxDiscreteSteps = 1001;
constexpr int sliderSteps = 1000;
} // namespace

ParamControlType classifyParameter (const juce::AudioProcessorParameter& parameter)
{
    const auto n = parameter.getNumSteps();
    const auto discrete = parameter.isDiscrete();

    ParamControlType type;

    // Boolean is tested first, so a two-step boolean parameter gets a check box rather than a
    // two-item list.
    if (parameter.isBoolean())
        type.kind = ParamControlKind::toggle;
    else if (discrete && n >= 2 && n <= maxChoiceSteps)
        type.kind = ParamControlKind::choice;
    else
        type.kind = ParamControlKind::slider;

    // Steps count intervals, one fewer than the parameter's steps: a discrete parameter of 5 steps
    // gets 4 (a list of 5 items), one of 2000 steps or a continuous one gets 1000.
    type.steps = discrete && n >= 2 && n <= maxDiscreteSteps ? n - 1 : sliderSteps;
    return type;
}

juce::String getParameterRowName (const juce::AudioProcessorParameter& parameter)
{
    const auto name = parameter.getName (maxTextLength).trim();
    return name.isNotEmpty() ? name : "Parameter " + juce::String (parameter.getParameterIndex() + 1);
}

juce::StringArray getChoiceItems (const juce::AudioProcessorParameter& parameter, int steps)
{
    juce::StringArray items;

    // Item i is the text of the normalised value i / steps; with 4 steps that is 0, 0.25, 0.5,
    // 0.75 and 1. A choice row always has at least 1 step, so the division is never by zero.
    for (int i = 0; i <= steps; ++i)
        items.add (parameter.getText ((float) i / (float) steps, maxTextLength));

    return items;
}

int valueToPosition (float value, int steps)
{
    // For example 0.3337 on 1000 intervals gives position 334.
    return juce::roundToInt ((float) steps * value);
}

juce::String getParameterValueText (const juce::AudioProcessorParameter& parameter)
{
    auto text = parameter.getCurrentValueAsText().trim();
    const auto unit = parameter.getLabel().trim();

    // Compared without case, so a text already ending in the unit is not given it twice.
    if (unit.isNotEmpty() && ! text.endsWithIgnoreCase (unit))
        text << " " << unit;

    return text;
}

//==============================================================================
ParamWindowModel::ParamWindowModel (juce::AudioProcessor& p)
    : processor (p)
{
    const auto& parameters = processor.getParameters();
    rows.reserve ((size_t) parameters.size());

    for (auto* param : parameters)
    {
        const auto type = classifyParameter (*param);

        Row row;
        row.param = param;
        row.kind = type.kind;
        row.steps = type.steps;
        row.name = getParameterRowName (*param);

        if (row.kind == ParamControlKind::choice)
            row.items = getChoiceItems (*param, row.steps);

        rows.push_back (std::move (row));
    }

    // One flag per row in an array of its own, sized once here, so listener threads index it while
    // the rows themselves are only touched on the message thread.
    rowDirty = std::make_unique<std::atomic<bool>[]> (rows.size());

    for (size_t i = 0; i < rows.size(); ++i)
        rowDirty[i] = false;
}

ParamWindowModel::~ParamWindowModel()
{
    // Listening ends before the gestures close, so no callback runs while the rows go away.
    stopListening();

    for (int i = 0; i < (int) rows.size(); ++i)
        endGesture (i);
}

//==============================================================================
void ParamWindowModel::startListening (PluginListenerRelay& relayToUse, std::function<bool()> post)
{
    // A second start while attached is ignored; only stopListening clears relay.
    if (relay != nullptr)
        return;

    postRefreshMessage = std::move (post);
    relay = &relayToUse;
    relay->attach (*this);
}

void ParamWindowModel::stopListening()
{
    if (relay == nullptr)
        return;

    relay->detach();
    relay = nullptr;
}

std::vector<int> ParamWindowModel::takeDirtyRows()
{
    // Cleared before the row flags are scanned, so a change that lands during the scan posts a
    // fresh refresh instead of being missed.
    refreshPosted.exchange (false);
    // A change with an unknown index lists every row, while each row's own flag is still cleared.
    const auto all = allRowsDirty.exchange (false);

    std::vector<int> dirty;

    for (size_t i = 0; i < rows.size(); ++i)
        if (rowDirty[i].exchange (false) || all)
            dirty.push_back ((int) i);

    return dirty;
}

ParamWindowModel::InfoRefresh ParamWindowModel::takeInfoRefresh (double now)
{
    if (! infoNoticed.exchange (false))
        return {};

    // The refresh after the wait shows it.
    if (infoWaiting.load())
    {
        // The notice is put back so the refresh after the wait still finds it.
        infoNoticed.exchange (true);
        return {};
    }

    const auto since = now - infoShownAt;

    // Shown at once for the first notice, after the interval has passed, or when the clock reads
    // earlier than the last showing.
    if (infoShown == 0 || since >= infoRefreshInterval || since < 0.0)
    {
        ++infoShown;
        infoShownAt = now;
        return { true, 0 };
    }

    // Set before the notice is put back: a notice from here on leaves it to the refresh after the wait.
    infoWaiting.exchange (true);
    infoNoticed.exchange (true);
    // The wait is what remains of the interval, at least 1 ms: 100 ms after the last showing it is
    // 150, at 249.5 ms it is 1.
    return { false, juce::jmax (1, (int) std::ceil (infoRefreshInterval - since)) };
}

void ParamWindowModel::endInfoWait()
{
    infoWaiting.exchange (false);
}

bool ParamWindowModel::isRowCurrent (int index) const noexcept
{
    // An index outside the rows counts as current, so readRowInfo leaves it alone.
    return ! isValidRow (index) || rows[(size_t) index].infoRead == infoShown;
}

ParamWindowModel::InfoChange ParamWindowModel::readRowInfo (int index)
{
    InfoChange change;

    if (isRowCurrent (index))
        return change;

    auto& row = rows[(size_t) index];
    row.infoRead = infoShown;
    auto name = getParameterRowName (*row.param);
    auto items = row.kind == ParamControlKind::choice ? getChoiceItems (*row.param, row.steps) : juce::StringArray();

    change.name = name != row.name;
    change.items = items != row.items;
    row.name = std::move (name);
    row.items = std::move (items);
    return change;
}

void ParamWindowModel::audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float)
{
    // Through the unsigned cast a negative index becomes large, so it too marks every row dirty.
    if ((size_t) (unsigned int) parameterIndex < rows.size())
        rowDirty[(size_t) parameterIndex].exchange (true);
    else
        allRowsDirty.exchange (true);

    postRefresh();
}

void ParamWindowModel::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details)
{
    // A latency or a state beyond the parameters shows nowhere in the rows.
    if (! details.parameterInfoChanged && ! details.programChanged)
        return;

    // Noticed before the wait is looked at, as the refresh ends the wait before it takes the notice: one of
    // the two sees the other.
    infoNoticed.exchange (true);

    // During a wait the timer's refresh shows the notice, so nothing is posted now.
    if (! infoWaiting.load())
        postRefresh();
}

// A change that finds no way to post yet, or whose post fails, leaves the next change to post.
void ParamWindowModel::postRefresh()
{
    // Only the first change since the last take posts; when no post function is set or it returns
    // false the flag drops back, leaving the post to the next change.
    if (! refreshPosted.exchange (true) && ! (postRefreshMessage && postRefreshMessage()))
        refreshPosted.exchange (false);
}

//==============================================================================
ParamWindowModel::RowUpdate ParamWindowModel::syncRow (int index)
{
    RowUpdate update;

    if (! isValidRow (index))
        return update;

    auto& row = rows[(size_t) index];
    const auto v = row.param->getValue();

    // Written so that a NaN on either side counts as a change.
    if (! row.inGesture && ! (v == row.lastValue))
    {
        row.lastValue = v;
        update.moveControl = true;
        // A check box is checked from 0.5 up; sliders and lists round to the nearest position.
        update.position = row.kind == ParamControlKind::toggle ? (v >= 0.5f ? 1 : 0)
                                                               : valueToPosition (v, row.steps);
    }

    updateValueText (row, update);
    return update;
}

void ParamWindowModel::updateValueText (Row& row, RowUpdate& update)
{
    if (! row.hasValueText())
        return;

    auto text = getParameterValueText (*row.param);

    if (text != row.lastText)
    {
        row.lastText = text;
        update.textChanged = true;
        update.text = std::move (text);
    }
}

ParamWindowModel::RowUpdate ParamWindowModel::setRowValue (int index, float value)
{
    RowUpdate update;

    if (! isValidRow (index))
        return update;

    auto& row = rows[(size_t) index];
    // Also a NaN (a list without selection divided out) ends up at 0.
    const auto x = value > 0.0f ? juce::jmin (value, 1.0f) : 0.0f;

    row.param->setValue (x);
    row.param->sendValueChangedMessageToListeners (x);

    // What the control shows now, not what the plugin kept: the refresh this change posts then moves
    // the control when the plugin stored another value.
    row.lastValue = x;
    updateValueText (row, update);
    return update;
}

void ParamWindowModel::beginGesture (int index)
{
    if (! isValidRow (index))
        return;

    auto& row = rows[(size_t) index];

    // Opening is done once per row, so the many notifications of one slider drag open a single
    // gesture.
    if (! row.inGesture)
    {
        row.param->beginChangeGesture();
        row.inGesture = true;
    }
}

void ParamWindowModel::endGesture (int index)
{
    if (! isValidRow (index))
        return;

    auto& row = rows[(size_t) index];

    if (row.inGesture)
    {
        row.param->endChangeGesture();
        row.inGesture = false;
    }
}

ParamWindowModel::RowUpdate ParamWindowModel::setRowValueWithGesture (int index, float value)
{
    beginGesture (index);
    auto update = setRowValue (index, value);
    endGesture (index);
    return update;
}

ParamWindowModel::RowUpdate ParamWindowModel::handleSliderNotification (int index, bool endOfTracking, int position)
{
    if (! isValidRow (index))
        return {};

    if (endOfTracking)
    {
        endGesture (index);
        // Automation during the drag changed only the text; the thumb catches up now.
        return syncRow (index);
    }

    beginGesture (index);
    // The position divided by the intervals: position 250 of 1000 sets 0.25.
    return setRowValue (index, (float) position / (float) rows[(size_t) index].steps);
}

ParamWindowModel::RowUpdate ParamWindowModel::resetToDefault (int index)
{
    if (! isValidRow (index))
        return {};

    auto& row = rows[(size_t) index];
    const auto edit = setRowValueWithGesture (index, row.param->getDefaultValue());

    // setRowValue left lastValue equal to the default; -1 lies outside 0..1, so the sync that
    // follows always moves the control to what the parameter now holds.
    row.lastValue = -1.0f;
    auto update = syncRow (index);

    // The edit brought the text up to date already.
    if (edit.textChanged && ! update.textChanged)
    {
        update.textChanged = true;
        update.text = edit.text;
    }

    return update;
}
