#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>

// A device manager whose device types hold their device-list notifications while a device start is on the
// stack. The system announces a device that comes or goes through a timer that any message loop on the
// message thread runs, a plugin's in its prepareToPlay inside our device start too; the framework's own
// handler would then close a current device that has gone and open the default ones there, freeing the
// device whose start has not returned. Held notifications are delivered from a posted call once the last
// hold has ended.
class HoldingDeviceManager : public juce::AudioDeviceManager,
                             private juce::AsyncUpdater
{
public:
    HoldingDeviceManager() = default;
    ~HoldingDeviceManager() override;

    // Notifications wait while one of these lives. Scopes nest.
    class ScopedHold
    {
    public:
        explicit ScopedHold (HoldingDeviceManager& m) noexcept : manager (m) { ++manager.holds; }
        ~ScopedHold() { manager.endHold(); }

    private:
        HoldingDeviceManager& manager;
        JUCE_DECLARE_NON_COPYABLE (ScopedHold)
    };

    bool isHolding() const noexcept { return holds > 0; }

    // Called after the framework's own handler, for notifications of the current device type.
    std::function<void()> onDeviceListChanged;

    // Called from the posted call that follows the end of the last hold, after the notifications it held.
    std::function<void()> onHoldsEnded;

    // Adds a device type of the caller's whose notifications are held like those of the system's types.
    void addHeldDeviceType (std::unique_ptr<juce::AudioIODeviceType> type);

    // The system's types, each wrapped so that its notifications can be held.
    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override;

private:
    class HeldType;

    int holds = 0;

    void endHold();
    void handleAsyncUpdate() override;

    JUCE_DECLARE_NON_COPYABLE (HoldingDeviceManager)
};
