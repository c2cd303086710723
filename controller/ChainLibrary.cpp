#include "AppController.h"

#include "ChainFiles.h"

// The chain library commands. None of them asks anything: questions belong to the caller. Each holds
// a chain operation for its whole run, since plugins pump messages while they load and a chain hotkey
// delivered then must not start a second switch inside this one.

//==============================================================================
juce::String AppController::resolveChainName (const juce::String& typedName) const
{
    auto name = sanitiseChainName (typedName);

    // A bare name lands beside the current chain; one typed with a separator counts from the top.
    if (name.isNotEmpty() && ! typedName.containsChar ('/') && ! typedName.containsChar ('\\'))
        name = joinChainName (getChainNameParent (currentChainName), name);

    return name;
}

namespace
{
// The first folder of a chain name that the other name spells in other letter case only ("games" for
// "games/Loud" and "Games/Loud"), or empty when their folder parts differ otherwise or not at all.
juce::String findFolderInOtherLetterCase (const juce::String& name, const juce::String& otherName)
{
    const auto folder = getChainNameParent (name);
    const auto otherFolder = getChainNameParent (otherName);

    if (folder == otherFolder || ! folder.equalsIgnoreCase (otherFolder))
        return {};

    juce::StringArray levels, otherLevels;
    levels.addTokens (folder, "/", {});
    otherLevels.addTokens (otherFolder, "/", {});

    for (int i = 0; i < levels.size(); ++i)
    {
        if (levels[i] != otherLevels[i])
        {
            levels.removeRange (i + 1, levels.size());
            break;
        }
    }

    return levels.joinIntoString ("/");
}
} // namespace

void AppController::removeRenameCopiesLeft()
{
    for (int i = renameCopiesLeft.size(); --i >= 0;)
        if (chainFileOperations.remove (renameCopiesLeft.getReference (i)))
            renameCopiesLeft.remove (i);
}

void AppController::setCurrentChain (const juce::String& name, const ChainSignature& signature)
{
    currentChainName = name;
    settings->setValue ("currentChain", name);
    savedSignature = signature;
    currentChainDirty = false;
    updateDirtyState();

    chainChanged();
}

juce::StringArray AppController::ensureDefaultChain()
{
    // Without a chains folder the chain files would land at the root of the current drive.
    if (chainsFolder == juce::File())
        return {};

    auto chains = listChains (chainsFolder);

    if (chains.isEmpty())
    {
        if (writeChain (chainsFolder, "Default", *Chain().toXml()))
        {
            // Edits left under this name by a chain whose file is gone must not come back with the new one.
            unsavedChains.erase ("Default");
            chains = listChains (chainsFolder);
        }
        else
        {
            report ("Couldn't create the chain " + quoted ("Default"), true);
        }
    }

    return chains;
}

juce::StringArray AppController::loadIntoEngine (const juce::XmlElement& chainXml)
{
    closeAllPluginWindows();
    stopListeningToPlugins();

    juce::StringArray failures;

    {
        const ScopedChainBeingLeft leaving (*this);
        failures = audioEngine.loadChain (chainXml);
    }

    listenToPlugins();
    return failures;
}

void AppController::reportLoaded (const juce::StringArray& failures, const juce::String& successText)
{
    if (failures.isEmpty())
        report (successText, false);
    else
        report ("Couldn't load: " + failures.joinIntoString (", "), true);
}

//==============================================================================
void AppController::switchToChain (const juce::String& name, bool stashCurrent)
{
    if (isChainOperationRunning())
        return;

    const ScopedChainOperation busy (*this);
    switchToChainInside (name, stashCurrent);
}

void AppController::switchToChainInside (const juce::String& name, bool stashCurrent)
{
    if (name.isEmpty() || name == currentChainName)
    {
        chainChanged();

        return;
    }

    std::unique_ptr<juce::XmlElement> xml;
    ChainSignature stashedSignature;
    bool fromStash = false;

    if (const auto it = unsavedChains.find (name); it != unsavedChains.end() && it->second.chainXml != nullptr)
    {
        xml = std::make_unique<juce::XmlElement> (*it->second.chainXml);
        stashedSignature = it->second.savedSignature;
        fromStash = true;
    }
    else
    {
        xml = readChain (chainsFolder, name);
    }

    if (xml == nullptr)
    {
        report ("Couldn't read the chain " + quoted (name), true);
        chainChanged();
        return;
    }

    if (stashCurrent)
        stashCurrentChain();

    // The plugins pump messages while they load, and a session written meanwhile (the timer, logoff)
    // must still find the edits of the chain switched to: they leave the stash once it plays.
    const auto failures = loadIntoEngine (*xml);
    unsavedChains.erase (name);

    setCurrentChain (name, fromStash ? stashedSignature : ChainSignature (computeChainSignature()));
    reportLoaded (failures, "Switched to " + quoted (name) + (currentChainDirty ? " (unsaved changes)" : ""));

    notifyIfHidden ("Chain: " + name);
}

void AppController::switchToChainAt (int index)
{
    const auto chains = listChains (chainsFolder);

    if (juce::isPositiveAndBelow (index, chains.size()))
        switchToChain (chains[index], true);
}

void AppController::createChain (const juce::String& typedName, bool stashCurrent, juce::String* errorText)
{
    if (isChainOperationRunning())
        return;

    const ScopedChainOperation busy (*this);

    const auto resolved = resolveChainName (typedName);

    if (resolved.isEmpty())
    {
        reportFailure ("Please enter a name for the chain.", errorText);
        return;
    }

    const auto name = makeUniqueChainName (chainsFolder, resolved);

    // The file comes first: when it cannot be written, the chain that is playing stays as it was.
    auto newChain = std::make_unique<Chain>();

    if (! writeChain (chainsFolder, name, *newChain->toXml()))
    {
        reportFailure ("Couldn't create the chain " + quoted (name) + ": "
                           + describeChainFileProblem (chainsFolder, name, "the file couldn't be written."),
                       errorText);
        return;
    }

    if (stashCurrent)
        stashCurrentChain();

    closeAllPluginWindows();
    stopListeningToPlugins();
    newChain->prepare (audioEngine.sampleRate, audioEngine.blockSize);

    {
        const ScopedChainBeingLeft leaving (*this);
        audioEngine.setChain (std::move (newChain));
    }

    // Edits left under this name by a chain whose file is gone must not come back with the new one.
    unsavedChains.erase (name);
    setCurrentChain (name, computeChainSignature());

    report ("Created " + quoted (name) + ". Click Add plugin to add effects.", false);
}

void AppController::duplicateCurrentChain (juce::String* errorText)
{
    if (isChainOperationRunning())
        return;

    const ScopedChainOperation busy (*this);

    if (currentChainName.isEmpty() || audioEngine.activeChain == nullptr)
        return;

    const auto name = makeUniqueChainName (chainsFolder, currentChainName + " copy");

    if (! writeChain (chainsFolder, name, *audioEngine.activeChain->toXml()))
    {
        reportFailure ("Couldn't duplicate " + quoted (currentChainName) + ": "
                           + describeChainFileProblem (chainsFolder, name, "the file couldn't be written."),
                       errorText);
        return;
    }

    // The copy is read back from the file just written, never from stale edits under its name.
    unsavedChains.erase (name);
    switchToChainInside (name, true);
}

void AppController::deleteCurrentChain (juce::String* errorText)
{
    if (isChainOperationRunning())
        return;

    const ScopedChainOperation busy (*this);
    removeRenameCopiesLeft();

    if (currentChainName.isEmpty())
        return;

    const auto name = currentChainName;

    // Nothing changes when the file stays: the chain would otherwise be forgotten yet still listed.
    if (! deleteChain (chainsFolder, name))
    {
        reportFailure ("Couldn't delete " + quoted (name) + ": "
                           + describeChainFileProblem (chainsFolder, name,
                                                       "the file couldn't be moved to the Recycle Bin."),
                       errorText);
        return;
    }

    closeAllPluginWindows();
    currentChainName = {};
    unsavedChains.erase (name);

    switchToChainInside (ensureDefaultChain()[0], true);
    saveSession();

    report ("Deleted " + quoted (name), false);
}

void AppController::revertCurrentChain()
{
    if (isChainOperationRunning())
        return;

    const ScopedChainOperation busy (*this);

    if (currentChainName.isEmpty())
        return;

    const auto xml = readChain (chainsFolder, currentChainName);

    if (xml == nullptr)
    {
        report ("Couldn't read the chain " + quoted (currentChainName), true);
        return;
    }

    const auto failures = loadIntoEngine (*xml);

    setCurrentChain (currentChainName, computeChainSignature());
    saveSession();
    reportLoaded (failures, "Reverted " + quoted (currentChainName) + " to its saved version");
}

bool AppController::saveCurrentChain (juce::String* errorText)
{
    if (isChainOperationRunning())
        return false;

    const ScopedChainOperation busy (*this);
    return saveCurrentChainInside (errorText);
}

bool AppController::saveCurrentChainInside (juce::String* errorText)
{
    if (currentChainName.isEmpty() || audioEngine.activeChain == nullptr)
        return false;

    if (! writeChain (chainsFolder, currentChainName, *audioEngine.activeChain->toXml()))
    {
        reportFailure ("Couldn't save " + quoted (currentChainName) + ": "
                           + describeChainFileProblem (chainsFolder, currentChainName, "the file couldn't be written."),
                       errorText);
        return false;
    }

    savedSignature = computeChainSignature();
    updateDirtyState();
    saveSession();

    report ("Saved " + quoted (currentChainName), false);

    return true;
}

bool AppController::saveCurrentChainAs (const juce::String& typedName, juce::String& errorText)
{
    if (isChainOperationRunning())
    {
        errorText = getBusyText();
        return false;
    }

    const ScopedChainOperation busy (*this);

    const auto resolved = resolveChainName (typedName);

    if (resolved.isEmpty())
    {
        errorText = "Please enter a name for the chain.";
        return false;
    }

    if (resolved == currentChainName)
        return saveCurrentChainInside (&errorText);

    if (audioEngine.activeChain == nullptr
        || ! writeChain (chainsFolder, resolved, *audioEngine.activeChain->toXml()))
    {
        errorText = "Couldn't save " + quoted (currentChainName) + " as " + quoted (resolved) + ": "
                  + describeChainFileProblem (chainsFolder, resolved, "the file couldn't be written.");
        return false;
    }

    // On Windows "loud" written over "Loud" is that same file: the chain keeps the name it is listed by.
    const auto name = spellChainNameAsOnDisk (chainsFolder, resolved);

    unsavedChains.erase (name);
    setCurrentChain (name, computeChainSignature());
    saveSession();

    report ("Saved as " + quoted (name), false);

    return true;
}

bool AppController::renameCurrentChain (const juce::String& typedName, juce::String& errorText)
{
    if (isChainOperationRunning())
    {
        errorText = getBusyText();
        return false;
    }

    const ScopedChainOperation busy (*this);
    removeRenameCopiesLeft();

    if (currentChainName.isEmpty())
    {
        errorText = "There's no chain to rename.";
        return false;
    }

    const auto resolved = resolveChainName (typedName);

    if (resolved.isEmpty())
    {
        errorText = "Please enter a name for the chain.";
        return false;
    }

    if (resolved == currentChainName)
        return true;

    const auto failure = "Couldn't rename " + quoted (currentChainName) + " to " + quoted (resolved) + ": ";

    // Existing folders are taken as they are spelt on disk, as for a new chain. When that leaves the name
    // as it is, its one change was the letter case of a folder: Windows finds the chain's own folder under
    // that spelling, and the folder would have to be renamed, and with it every other chain in it.
    const auto target = joinChainName (getChainNameParent (spellChainNameAsOnDisk (chainsFolder, resolved)),
                                       getChainNameLeaf (resolved));

    if (target == currentChainName)
    {
        errorText = failure + "a rename doesn't change the letter case of the folder "
                  + quoted (findFolderInOtherLetterCase (currentChainName, resolved))
                  + ". Rename the folder itself in the chains folder.";
        return false;
    }

    // Any chain but this one that answers to the new name with letter case ignored ("loud" beside
    // "Loud", from files copied in where letter case counts) is taken: Windows finds it under that name.
    if (const auto other = findOtherChainAnsweringTo (chainsFolder, currentChainName, target); other.isNotEmpty())
    {
        errorText = "There's already a chain called " + quoted (other) + ".";
        return false;
    }

    const bool hadFile = chainExists (chainsFolder, currentChainName);
    juce::File temporaryCopyLeft;

    if (! renameChain (chainsFolder, currentChainName, target, chainFileOperations, &temporaryCopyLeft))
    {
        if (temporaryCopyLeft != juce::File())
            renameCopiesLeft.addIfNotAlreadyThere (temporaryCopyLeft);

        // A new spelling goes through a temporary name where one move cannot give it: a file that could be
        // moved neither on nor back waits there, and start-up brings it back under this name.
        if (hadFile && ! chainExists (chainsFolder, currentChainName))
        {
            errorText = failure + "its file could be moved neither on nor back, and is kept under a temporary "
                                  "name until Vocanta starts again.";
            chainChanged();   // no longer listed
        }
        else
        {
            errorText = failure + describeChainFileProblem (chainsFolder, target, "the file couldn't be moved.");
        }

        return false;
    }

    // On Windows "games/Loud" lands in an existing "Games": the chain is called as listChains shows it.
    const auto name = spellChainNameAsOnDisk (chainsFolder, target);
    currentChainName = name;
    settings->setValue ("currentChain", name);

    // Edits left under the new name belong to a chain that no longer exists; the session must follow
    // the rename at once, or a crash would drop the edits kept under the old name.
    unsavedChains.erase (name);
    saveSession();

    chainChanged();

    return true;
}
