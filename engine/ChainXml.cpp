#include "ChainXml.h"

#include "AudioEngine.h"
#include "PluginLoading.h"


namespace
{
// Chain files are matched by tag ignoring case; the framework's hasTagName would also do that, but
// asserts on every case difference in debug builds.
bool hasTagIgnoringCase (const juce::XmlElement& e, juce::StringRef tag)
{
    return e.getTagName().equalsIgnoreCase (tag);
}

const juce::XmlElement* findChild (const juce::XmlElement& parent, juce::StringRef tag)
{
    for (auto* child : parent.getChildIterator())
        if (hasTagIgnoringCase (*child, tag))
            return child;

    return nullptr;
}
} // namespace

bool decodeStateText (const juce::String& text, juce::MemoryBlock& result)
{
    const auto dot = text.indexOfChar ('.');

    if (dot <= 0)
        return false;

    // Characters '+' to 'z' carry six bits each; everything else (white space) is skipped when decoding.
    int groups = 0;
    for (auto p = text.getCharPointer() + (dot + 1); ! p.isEmpty(); ++p)
        if (*p >= '+' && *p <= 'z')
            ++groups;

    // The bytes the text can carry, counting a last partial byte as whole (so "1.." still reads).
    const auto maxBytes = ((juce::int64) groups * 6 + 7) / 8;
    juce::int64 size = 0;

    for (int i = 0; i < dot; ++i)
    {
        const auto c = text[i];

        if (c < '0' || c > '9')
            return false;

        size = size * 10 + (c - '0');

        if (size > maxBytes)
            return false;
    }

    return result.fromBase64Encoding (text);
}

std::unique_ptr<juce::XmlElement> Chain::toXml() const
{
    auto root = std::make_unique<juce::XmlElement> ("VocantaChain");
    root->setAttribute ("version", 1);

    for (const auto& slot : slots)
    {
        if (slot->plugin != nullptr)
        {
            auto* slotElement = root->createNewChildElement ("Slot");
            slotElement->setAttribute ("bypassed", slot->bypassed.load() ? 1 : 0);

            // The list's update time changes on every rescan; a chain's text should not.
            auto pluginElement = slot->plugin->getPluginDescription().createXml();
            pluginElement->removeAttribute ("infoUpdateTime");
            slotElement->addChildElement (pluginElement.release());

            juce::MemoryBlock state;
            slot->plugin->getStateInformation (state);
            slotElement->createNewChildElement ("State")->addTextElement (state.toBase64Encoding());
        }
        else if (slot->missingXml != nullptr)
        {
            root->addChildElement (new juce::XmlElement (*slot->missingXml));
        }
    }

    return root;
}

std::unique_ptr<Chain> chainFromXml (const juce::XmlElement& chainElement,
                                     juce::AudioPluginFormatManager& formatManager,
                                     const juce::KnownPluginList& knownPluginList,
                                     double sampleRate,
                                     int blockSize,
                                     juce::StringArray& failures)
{
    auto chain = std::make_unique<Chain>();
    chain->prepare (sampleRate, blockSize);

    for (auto* slotElement : chainElement.getChildIterator())
    {
        if (! hasTagIgnoringCase (*slotElement, "Slot"))
            continue;

        auto slot = std::make_unique<Slot>();
        slot->bypassed.exchange (slotElement->getBoolAttribute ("bypassed", false));

        juce::PluginDescription stored;

        if (auto* pluginElement = findChild (*slotElement, "PLUGIN"))
            stored.loadFromXml (*pluginElement);

        // A plugin the list does not know is loaded from the file the chain names, but only from a
        // local one: a network or URL path in a chain file is not followed.
        std::unique_ptr<juce::PluginDescription> toLoad = findKnownType (stored, knownPluginList);

        if (toLoad == nullptr && isLocalPluginPath (stored.fileOrIdentifier))
            toLoad = std::make_unique<juce::PluginDescription> (stored);

        if (toLoad != nullptr)
        {
            juce::String errorText;
            slot->plugin = loadPluginInstance (*toLoad, formatManager, sampleRate, blockSize, errorText);
        }

        if (slot->plugin != nullptr)
        {
            if (auto* stateElement = findChild (*slotElement, "State"))
            {
                juce::MemoryBlock state;

                if (decodeStateText (stateElement->getAllSubText().trim(), state) && state.getSize() > 0)
                    slot->plugin->setStateInformation (state.getData(), (int) state.getSize());
            }
        }
        else
        {
            slot->missingName = stored.name.isNotEmpty() ? stored.name : juce::String ("Unknown plugin");
            slot->missingXml = std::make_unique<juce::XmlElement> (*slotElement);
            failures.add (slot->missingName);
        }

        chain->slots.push_back (std::move (slot));
    }

    return chain;
}

juce::StringArray AudioEngine::loadChain (const juce::XmlElement& chainElement)
{
    juce::StringArray failures;
    setChain (chainFromXml (chainElement, formatManager, knownPluginList, sampleRate, blockSize, failures));
    return failures;
}
