#include "Chain.h"

#include <algorithm>

Slot::~Slot()
{
    if (heir != nullptr)
    {
        heir->listenerRelays = std::move (listenerRelays);
        heir->plugin = std::move (plugin);
    }
}

juce::String Slot::getDisplayName() const
{
    return plugin != nullptr ? plugin->getName() : missingName;
}

//==============================================================================
void Chain::preparePlugin (juce::AudioProcessor& plugin, double rate, int samples)
{
    plugin.releaseResources();
    plugin.setRateAndBufferSizeDetails (rate, samples);
    plugin.prepareToPlay (rate, samples);
}

void Chain::prepare (double newSampleRate, int newBlockSize)
{
    sampleRate = newSampleRate;
    blockSize = std::max (1, newBlockSize);
    ++preparingRound;

    if (scratch.getNumChannels() != maxChannels || scratch.getNumSamples() != blockSize)
        scratch.setSize (maxChannels, blockSize, false, true, true);

    // Room for the events a plugin may write, so that the audio thread never allocates for them.
    midiBuffer.ensureSize (2048);

    // Each plugin may pump messages while it prepares, and the slots may be edited meanwhile, so the next
    // plugin is looked up afresh each time rather than by index.
    while (auto* slot = nextSlotToPrepare())
    {
        const auto round = preparingRound;
        Slot::Orphan orphan;
        slot->heir = &orphan;
        preparePlugin (*slot->plugin, sampleRate, blockSize);

        // Its slot was deleted meanwhile: the plugin goes now, out of its prepareToPlay.
        if (orphan.plugin != nullptr)
            continue;

        slot->heir = nullptr;

        // A prepare of this chain that ran meanwhile (a device restart) left this plugin for the next pass.
        slot->preparedRound = round;
    }
}

Slot* Chain::nextSlotToPrepare() const noexcept
{
    for (auto& slot : slots)
        if (slot->plugin != nullptr && slot->heir == nullptr && slot->preparedRound != preparingRound)
            return slot.get();

    return nullptr;
}

bool Chain::isPreparedFor (double rate, int samples) const noexcept
{
    return scratch.getNumChannels() == maxChannels && sampleRate == rate && blockSize == std::max (1, samples);
}

void Chain::process (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    if (scratch.getNumChannels() < maxChannels || buffer.getNumChannels() < 2)
        return;

    numSamples = std::min (numSamples, buffer.getNumSamples());

    // Never more than the plugins were prepared for, whatever the caller hands in. A plugin inserted while
    // the device restarted may have been prepared for a smaller block than the chain's.
    const auto chainChunk = std::min (blockSize, scratch.getNumSamples());

    for (auto& slot : slots)
    {
        auto chunk = chainChunk;

        if (slot->plugin != nullptr && slot->plugin->getBlockSize() > 0)
            chunk = std::min (chunk, slot->plugin->getBlockSize());

        for (int start = 0; start < numSamples; start += chunk)
            processSlot (*slot, buffer, start, std::min (chunk, numSamples - start));
    }
}

void Chain::processSlot (Slot& slot, juce::AudioBuffer<float>& buffer, int start, int numSamples) noexcept
{
    auto* plugin = slot.plugin.get();

    if (plugin == nullptr || slot.bypassed.load())
        return;

    const auto ins = plugin->getTotalNumInputChannels();
    const auto outs = plugin->getTotalNumOutputChannels();

    // Some hosted formats write to every channel of the plugin's buses regardless of the buffer they are
    // given, so a plugin wider than the scratch buffer is never called.
    if (ins > maxChannels || outs > maxChannels)
        return;

    // A plain stereo plugin works on the two channels in place: the copies into the scratch buffer and
    // back would cost more than the plugin. A buffer marked clear still goes through the scratch path,
    // which reads it as silence.
    if (ins == 2 && outs == 2 && ! buffer.hasBeenCleared()
        && plugin->getBusCount (false) > 0 && plugin->getMainBusNumOutputChannels() == 2)
    {
        juce::AudioBuffer<float> pluginBuffer (buffer.getArrayOfWritePointers(), 2, start, numSamples);
        midiBuffer.clear();

        const juce::ScopedLock sl (plugin->getCallbackLock());

        if (! plugin->isSuspended())
            plugin->processBlock (pluginBuffer, midiBuffer);

        return;
    }

    const auto n = std::max (1, std::max (ins, outs));

    if (n > 1 && ins != 1)
    {
        scratch.copyFrom (0, 0, buffer, 0, start, numSamples);
        scratch.copyFrom (1, 0, buffer, 1, start, numSamples);

        for (int ch = 2; ch < n; ++ch)
            scratch.clear (ch, 0, numSamples);
    }
    else
    {
        scratch.copyFrom (0, 0, buffer, 0, start, numSamples);
        scratch.addFrom (0, 0, buffer, 1, start, numSamples);
        scratch.applyGain (0, 0, numSamples, 0.5f);

        for (int ch = 1; ch < n; ++ch)
            scratch.clear (ch, 0, numSamples);
    }

    juce::AudioBuffer<float> pluginBuffer (scratch.getArrayOfWritePointers(), n, numSamples);
    midiBuffer.clear();

    {
        const juce::ScopedLock sl (plugin->getCallbackLock());

        if (plugin->isSuspended())
            return;

        plugin->processBlock (pluginBuffer, midiBuffer);
    }

    if (outs == 0)
        return;

    const auto mainOuts = plugin->getBusCount (false) > 0 ? plugin->getMainBusNumOutputChannels() : 0;

    if (mainOuts >= 2 && n >= 2)
    {
        buffer.copyFrom (0, start, pluginBuffer, 0, 0, numSamples);
        buffer.copyFrom (1, start, pluginBuffer, 1, 0, numSamples);
    }
    else
    {
        buffer.copyFrom (0, start, pluginBuffer, 0, 0, numSamples);
        buffer.copyFrom (1, start, pluginBuffer, 0, 0, numSamples);
    }
}

//==============================================================================
void Chain::moveSlot (int from, int to)
{
    const auto count = (int) slots.size();

    if (from < 0 || from >= count)
        return;

    const auto target = to < 0 ? 0 : std::min (to, count - 1);

    if (target == from)
        return;

    auto slot = std::move (slots[(size_t) from]);
    slots.erase (slots.begin() + from);
    slots.insert (slots.begin() + target, std::move (slot));
}

std::unique_ptr<Slot> Chain::takeSlot (int index)
{
    if (index < 0 || index >= (int) slots.size())
        return {};

    auto slot = std::move (slots[(size_t) index]);
    slots.erase (slots.begin() + index);
    return slot;
}

void Chain::insertSlot (std::unique_ptr<Slot> slot, int index)
{
    const auto position = std::clamp (index, 0, (int) slots.size());
    slots.insert (slots.begin() + position, std::move (slot));
}
