/*
 * Controller operations on the active chain's slots: opening plugin windows, enabling, moving,
 * removing, duplicating and adding plugins. Each operation except openPluginWindowInside and
 * insertAndReport returns early while a chain operation runs. Those that load plugins or close
 * windows hold a ScopedChainOperation, since that work may pump messages. Slots are looked up by
 * index through findSlot, and edits end with updateDirtyState and then chainChanged.
 */
#include "AppController.h"

#include "pluginwindows/ParamWindowFactory.h"
#include "pluginwindows/PluginWindow.h"

namespace
{
// Null when no chain is active or the index is out of range; index 3 with three slots gives null.
Slot* findSlot (AudioEngine& engine, int index)
{
    if (engine.activeChain == nullptr)
        return nullptr;

    auto& slots = engine.activeChain->slots;
    return juce::isPositiveAndBelow (index, (int) slots.size()) ? slots[(size_t) index].get() : nullptr;
}

// Matches by pointer identity and gives -1 once the slot has left the active chain.
int indexOfSlot (AudioEngine& engine, const Slot* slot)
{
    if (engine.activeChain == nullptr)
        return -1;

    auto& slots = engine.activeChain->slots;

    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i].get() == slot)
            return (int) i;

    return -1;
}
} // namespace

//==============================================================================
void AppController::openPluginWindow (int index)
{
    if (isChainOperationRunning())
        return;

    const ScopedChainOperation busy (*this);
    openPluginWindowInside (index);
}

void AppController::openPluginWindowInside (int index)
{
    auto* slot = findSlot (audioEngine, index);

    if (slot == nullptr || slot->plugin == nullptr)
        return;

    auto* plugin = slot->plugin.get();
    auto& listenerRelays = *slot->listenerRelays;

    // Windows are keyed by plugin pointer, so a plugin that already has one only has it raised.
    if (const auto it = openWindows.find (plugin); it != openWindows.end())
    {
        it->second->bringToFront();
        return;
    }

    const auto title = plugin->getName() + " - " + currentChainName;
    auto onClose = [this, plugin] { closePluginWindowAsync (plugin); };

    // An editor that is already active belongs to someone else: one editor is never shown in two
    // windows, so such a plugin gets the parameter window, as do plugins that make no editor.
    std::unique_ptr<juce::AudioProcessorEditor> editor;

    if (plugin->hasEditor() && plugin->getActiveEditor() == nullptr)
        editor.reset (plugin->createEditorIfNeeded());

    std::unique_ptr<PluginEditorWindow> window;

    // PluginWindow takes ownership of the editor; without one, a parameter window is built from
    // the plugin and its listener relays.
    if (editor != nullptr)
        window = std::make_unique<PluginWindow> (std::move (editor), title, std::move (onClose));
    else
        window = createParamWindow (*plugin, listenerRelays, title, std::move (onClose));

    // When no parameter window can be made, nothing opens and the map is left unchanged.
    if (window == nullptr)
        return;

    // Out of the map before an old window is deleted, as in closePluginWindow.
    auto previous = std::move (openWindows[plugin]);
    openWindows[plugin] = std::move (window);
    previous.reset();
}

void AppController::setPluginEnabled (int index, bool enabled)
{
    if (isChainOperationRunning())
        return;

    auto* slot = findSlot (audioEngine, index);

    if (slot == nullptr || slot->plugin == nullptr)
        return;

    // Enabled true stores bypassed false in the atomic flag.
    slot->bypassed.exchange (! enabled);
    updateDirtyState();
}

void AppController::movePlugin (int from, int to)
{
    if (isChainOperationRunning())
        return;

    // No ScopedChainOperation is taken here, unlike removal, which may pump messages while a
    // window closes.
    audioEngine.moveSlot (from, to);
    updateDirtyState();

    chainChanged();
}

void AppController::removePlugin (int index)
{
    if (isChainOperationRunning())
        return;

    // Closing the editor may pump messages.
    const ScopedChainOperation busy (*this);

    // The pointer is kept, not just the index, so that the slot can be found again after its
    // window closes.
    const auto* slot = findSlot (audioEngine, index);

    if (slot == nullptr)
        return;

    if (auto* plugin = slot->plugin.get())
        closePluginWindow (plugin);

    // The slot may have moved while the window closed; take it where it is now.
    index = indexOfSlot (audioEngine, slot);
    auto taken = audioEngine.takeSlot (index);

    if (taken == nullptr)
        return;

    // The name is read before the slot is destroyed, because the report after it needs it.
    const auto name = taken->getDisplayName();

    // Listening stops while the plugin still exists; the reset below destroys it with the slot.
    if (taken->plugin != nullptr)
        stopListeningTo (taken->plugin.get());

    taken.reset();

    updateDirtyState();
    chainChanged();
    report ("Removed " + name, false);
}

juce::String AppController::duplicatePlugin (int index)
{
    if (isChainOperationRunning())
        return getBusyText();

    // The copy pumps messages while it loads.
    const ScopedChainOperation busy (*this);
    auto* slot = findSlot (audioEngine, index);

    if (slot == nullptr || slot->plugin == nullptr)
        return "That plugin isn't loaded";

    // Description, state and bypass flag are captured before insertion starts, and the copy goes
    // right after the original at index + 1.
    const auto description = slot->plugin->getPluginDescription();
    juce::MemoryBlock state;
    slot->plugin->getStateInformation (state);
    const auto bypassed = slot->bypassed.load();

    return insertAndReport (description, index + 1, &state, bypassed,
                            "Couldn't duplicate " + description.name + ": ", "Duplicated " + description.name);
}

juce::String AppController::addPlugin (const juce::PluginDescription& description)
{
    if (isChainOperationRunning())
        return getBusyText();

    // The plugin pumps messages while it loads.
    const ScopedChainOperation busy (*this);
    // On success the window that opens is the last slot's.
    const auto error = insertAndReport (description, -1, nullptr, false,
                                        "Couldn't load " + description.name + ": ", "Added " + description.name);

    if (error.isEmpty())
        openPluginWindowInside ((int) audioEngine.activeChain->slots.size() - 1);

    return error;
}

juce::String AppController::insertAndReport (const juce::PluginDescription& description, int index,
                                             const juce::MemoryBlock* state, bool bypassed,
                                             const juce::String& failurePrefix, const juce::String& successText)
{
    const auto error = audioEngine.insertPlugin (description, index, state, bypassed);

    // Plugin listeners are refreshed whether the insertion failed or not.
    listenToPlugins();

    // A failure is reported as an error and returned; success returns an empty string, which
    // addPlugin tests before opening a window.
    if (error.isNotEmpty())
    {
        report (failurePrefix + error, true);
        return error;
    }

    updateDirtyState();
    chainChanged();
    report (successText, false);
    return {};
}
