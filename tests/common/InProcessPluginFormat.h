/*
 * Supplies a plugin format that tests add to a format manager. Creating an instance for any
 * description calls the stored factory and hands its result straight to the callback, with
 * errorText attached only when the factory returned null. Scanning finds nothing, and every
 * description counts as still present and never needing a rescan.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace vocanta::test
{
// An in-process plugin format named "InProcess" whose instances come from a test-given function; it takes
// every identifier that starts with "inprocess:". A null instance fails with the given error text.
class InProcessPluginFormat final : public juce::AudioPluginFormat
{
public:
    using Factory = std::function<std::unique_ptr<juce::AudioPluginInstance>()>;

    InProcessPluginFormat (Factory f, juce::String failureText = {}, bool asynchronousOnly = false)
        : factory (std::move (f)), errorText (std::move (failureText)), asyncOnly (asynchronousOnly)
    {
    }

    juce::String getName() const override { return "InProcess"; }
    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>&, const juce::String&) override {}
    bool fileMightContainThisPluginType (const juce::String& id) override { return id.startsWith ("inprocess:"); }
    juce::String getNameOfPluginFromIdentifier (const juce::String& id) override { return id; }
    bool pluginNeedsRescanning (const juce::PluginDescription&) override { return false; }
    bool doesPluginStillExist (const juce::PluginDescription&) override { return true; }
    bool canScanForPlugins() const override { return false; }
    bool isTrivialToScan() const override { return true; }
    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath&, bool, bool) override { return {}; }
    juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }

private:
    // This is true only when the format was constructed with asynchronousOnly. The factory still
    // runs inside createPluginInstance, so the callback fires before that call returns.
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override
    {
        return asyncOnly;
    }

    void createPluginInstance (const juce::PluginDescription&, double, int, PluginCreationCallback callback) override
    {
        // The callback gets an empty error text whenever an instance was made, so the failure text
        // travels only with a null instance.
        auto instance = factory();
        const auto text = instance == nullptr ? errorText : juce::String();
        callback (std::move (instance), text);
    }

    Factory factory;
    juce::String errorText;
    bool asyncOnly;
};
} // namespace vocanta::test
