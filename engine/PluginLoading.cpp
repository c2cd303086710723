#include "PluginLoading.h"

#include "AudioEngine.h"

#include <iterator>
#include <limits>

std::unique_ptr<juce::PluginDescription> findKnownType (const juce::PluginDescription& stored,
                                                        const juce::KnownPluginList& knownPluginList)
{
    if (auto byIdentifier = knownPluginList.getTypeForIdentifierString (stored.createIdentifierString()))
        return byIdentifier;

    // The file may have moved or the list been rescanned: the same plugin by format, id and name ...
    for (const auto& type : knownPluginList.getTypes())
        if (type.pluginFormatName == stored.pluginFormatName && type.uniqueId == stored.uniqueId
            && type.name == stored.name)
            return std::make_unique<juce::PluginDescription> (type);

    // ... or, when its id changed, by name and maker.
    for (const auto& type : knownPluginList.getTypes())
        if (type.name == stored.name && type.manufacturerName == stored.manufacturerName)
            return std::make_unique<juce::PluginDescription> (type);

    return {};
}

juce::PluginDescription resolveDescription (const juce::PluginDescription& stored,
                                            const juce::KnownPluginList& knownPluginList)
{
    if (auto known = findKnownType (stored, knownPluginList))
        return *known;

    return stored;
}

bool isLocalPluginPath (const juce::String& path)
{
    if (path.contains ("://"))
        return false;

   #if JUCE_WINDOWS
    // A drive letter, a colon and a separator; "\\server\share", "\\?\UNC\..." and relative paths are not.
    return path.length() >= 3 && juce::CharacterFunctions::isLetter (path[0]) && path[1] == ':'
           && (path[2] == '\\' || path[2] == '/');
   #else
    // "//server/share" is how a network path looks here.
    return path.startsWithChar ('/') && ! path.startsWith ("//");
   #endif
}

void negotiateBusLayout (juce::AudioPluginInstance& plugin)
{
    for (const auto& candidate : { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono() })
    {
        auto layout = plugin.getBusesLayout();

        if (layout.inputBuses.isEmpty() && layout.outputBuses.isEmpty())
            return;

        if (! layout.inputBuses.isEmpty())
            layout.inputBuses.getReference (0) = candidate;

        if (! layout.outputBuses.isEmpty())
            layout.outputBuses.getReference (0) = candidate;

        if (plugin.checkBusesLayoutSupported (layout) && plugin.setBusesLayout (layout))
            return;
    }
}

std::unique_ptr<juce::AudioPluginInstance> loadPluginInstance (const juce::PluginDescription& description,
                                                               juce::AudioPluginFormatManager& formatManager,
                                                               double sampleRate,
                                                               int blockSize,
                                                               juce::String& errorText)
{
    // The first format whose name is the description's and that takes its file creates it.
    auto instance = formatManager.createPluginInstance (description, sampleRate, blockSize, errorText);

    if (instance == nullptr)
    {
        if (errorText.isEmpty())
            errorText = "Could not load " + description.name;

        return {};
    }

    errorText = {};
    negotiateBusLayout (*instance);
    instance->setRateAndBufferSizeDetails (sampleRate, blockSize);
    instance->prepareToPlay (sampleRate, blockSize);
    return instance;
}

juce::String AudioEngine::insertPlugin (const juce::PluginDescription& description, int index,
                                       const juce::MemoryBlock* state, bool bypassed)
{
    // Everything up to the insertion runs unlocked while the chain plays on.
    auto slot = std::make_unique<Slot>();
    juce::String errorText;
    auto preparedRate = sampleRate;
    auto preparedBlockSize = blockSize;
    slot->plugin = loadPluginInstance (description, formatManager, preparedRate, preparedBlockSize, errorText);

    if (slot->plugin == nullptr)
        return errorText;

    if (state != nullptr && state->getSize() > 0
        && state->getSize() <= (size_t) std::numeric_limits<int>::max())
        slot->plugin->setStateInformation (state->getData(), (int) state->getSize());

    // The plugin pumped messages while it loaded, and the device may have restarted meanwhile at another
    // rate or block size: prepare it again for what runs now.
    if (preparedRate != sampleRate || preparedBlockSize != blockSize)
        prepareUntilSettled ([&] (double rate, int samples) { Chain::preparePlugin (*slot->plugin, rate, samples); });

    slot->bypassed.exchange (bypassed);

    // Growing the slot vector allocates, which must not happen while the audio thread waits for the lock:
    // a larger vector is made first, and only pointers move under the lock.
    auto& slots = activeChain->slots;
    std::vector<std::unique_ptr<Slot>> larger;

    if (slots.size() == slots.capacity())
        larger.reserve (slots.size() * 2 + 4);

    {
        const juce::SpinLock::ScopedLockType lock (chainLock);

        if (larger.capacity() > slots.capacity())
        {
            std::move (slots.begin(), slots.end(), std::back_inserter (larger));
            slots.swap (larger);
        }

        const auto position = index < 0 ? (int) slots.size() : index;
        activeChain->insertSlot (std::move (slot), position);
    }

    // The old storage, now empty, is freed here, outside the lock.
    return {};
}
