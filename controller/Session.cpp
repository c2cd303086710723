#include "AppController.h"

#include "ChainFiles.h"

// Unsaved edits: whether the current chain differs from its file, the stash of chains left with edits,
// and the session file that keeps both over a restart.

juce::String AppController::computeChainSignature() const
{
    juce::String signature;

    if (audioEngine.activeChain == nullptr)
        return signature;

    for (auto& slot : audioEngine.activeChain->slots)
    {
        if (slot->plugin == nullptr)
        {
            signature << "missing:" << slot->getDisplayName() << "\n";
            continue;
        }

        signature << slot->plugin->getPluginDescription().createIdentifierString()
                  << (slot->bypassed.load() ? " off" : " on");

        for (auto* parameter : slot->plugin->getParameters())
            signature << " " << juce::String ((double) parameter->getValue(), 4);

        signature << "\n";
    }

    return signature;
}

void AppController::updateDirtyState()
{
    const auto dirty = currentChainName.isNotEmpty()
                        && (! savedSignature.has_value() || computeChainSignature() != *savedSignature);

    sessionNeedsSave = true;

    if (dirty == currentChainDirty)
        return;

    currentChainDirty = dirty;

    if (onDirtyChanged)
        onDirtyChanged();
}

bool AppController::isChainDirty (const juce::String& name) const
{
    if (name == currentChainName)
        return currentChainDirty;

    return unsavedChains.find (name) != unsavedChains.end();
}

void AppController::stashCurrentChain()
{
    if (currentChainName.isEmpty())
        return;

    updateDirtyState();

    if (! currentChainDirty || audioEngine.activeChain == nullptr)
        return;

    auto& entry = unsavedChains[currentChainName];
    entry.chainXml = audioEngine.activeChain->toXml();
    entry.savedSignature = savedSignature;
}

juce::File AppController::getSessionFile() const
{
    if (chainsFolder == juce::File())
        return {};

    return chainsFolder.getParentDirectory().getChildFile ("Session.xml");
}

void AppController::appendUnsavedChain (juce::XmlElement& root, const juce::String& name, const juce::XmlElement& chainXml)
{
    auto* entry = root.createNewChildElement ("Unsaved");
    entry->setAttribute ("name", name);
    entry->addChildElement (new juce::XmlElement (chainXml));
}

void AppController::saveSession()
{
    if (currentChainName.isEmpty())
        return;

    // Late in a switch, a new chain or a revert the engine may already play the chain that replaces the
    // current one, still under the current name: that chain is not written under it, and the edits of
    // the chain being left are in the stash when they are kept at all.
    const bool playsCurrentChain = chainBeingLeft == nullptr || audioEngine.activeChain.get() == chainBeingLeft;

    if (playsCurrentChain)
        updateDirtyState();

    sessionNeedsSave = false;

    juce::XmlElement root ("VocantaSession");
    const bool writesCurrent = playsCurrentChain && currentChainDirty && audioEngine.activeChain != nullptr;

    if (writesCurrent)
        appendUnsavedChain (root, currentChainName, *audioEngine.activeChain->toXml());

    // Early in a switch the chain being left is stashed as well as playing: it is written once.
    for (auto& [name, entry] : unsavedChains)
        if (entry.chainXml != nullptr && ! (writesCurrent && name == currentChainName))
            appendUnsavedChain (root, name, *entry.chainXml);

    const auto text = getXmlFileText (root);

    // An unreadable session file that could not be set aside is never overwritten.
    const auto file = getSessionFile();

    if (text == lastSessionText || file == juce::File() || sessionFileKeptUnreadable)
        return;

    if (replaceFileWithText (file, text))
        lastSessionText = text;
}

void AppController::restoreSession()
{
    const auto file = getSessionFile();

    if (file == juce::File() || ! file.existsAsFile())
        return;

    const auto session = juce::parseXMLIfTagMatches (file, "VocantaSession");

    if (session == nullptr)
    {
        // The first save would overwrite whatever edits this file still holds: keep it aside.
        if (file.getSize() > 0)
            setAsideUnreadableSessionFile (file);

        return;
    }

    for (auto* entry : session->getChildIterator())
    {
        if (! entry->getTagName().equalsIgnoreCase ("Unsaved"))
            continue;

        const auto name = entry->getStringAttribute ("name");
        const juce::XmlElement* chainXml = nullptr;

        for (auto* child : entry->getChildIterator())
        {
            if (child->getTagName().equalsIgnoreCase ("VocantaChain"))
            {
                chainXml = child;
                break;
            }
        }

        // Edits of a chain whose file is gone have nothing left to belong to.
        if (chainXml == nullptr || ! chainExists (chainsFolder, name))
            continue;

        auto& stashed = unsavedChains[name];
        stashed.chainXml = std::make_unique<juce::XmlElement> (*chainXml);
        stashed.savedSignature.reset();
    }
}

void AppController::setAsideUnreadableSessionFile (const juce::File& file)
{
    const auto aside = moveUnreadableFileAside (file);

    if (aside != juce::File())
    {
        report ("Unsaved changes from the last run couldn't be read; the file was kept as "
                  + quoted (aside.getFileName()), true);
        return;
    }

    sessionFileKeptUnreadable = true;
    report ("Unsaved changes from the last run couldn't be read, and new ones won't be kept", true);
}
