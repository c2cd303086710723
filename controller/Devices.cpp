#include "AppController.h"
#include "DeviceChoice.h"

//==============================================================================
AppController::DeviceOpening AppController::openAudioDevice (bool force)
{
    // Inside a device start the device manager would delete the device whose start is on the stack,
    // and inside a chain operation the chains would be prepared under it.
    if (isChainOperationRunning() || audioEngine.isStartingDevice())
    {
        deferReopening (force);

        if (onDevicesChanged)
            onDevicesChanged();

        return DeviceOpening::deferred;
    }

    const auto usableInputs = audioEngine.getInputDeviceNames();
    const auto outputs = audioEngine.getOutputDeviceNames();

    const auto wanted = vocanta::resolveDevices (inputDeviceName, outputDeviceName, usableInputs, outputs,
                                                 getDefaultInputDevice(), audioEngine.findCableOutputDevice());

    auto& manager = audioEngine.deviceManager;
    const auto reopen = vocanta::devicesNeedReopening (force, manager.getCurrentAudioDevice() != nullptr,
                                                       audioEngine.getCurrentInputDeviceName(),
                                                       audioEngine.getCurrentOutputDeviceName(), wanted);
    auto result = DeviceOpening::kept;

    if (reopen)
    {
        // The chain's plugins are prepared for the device as it starts, and may pump messages meanwhile:
        // no chain or slot command may change the chain under them, and a reopening waits.
        const ScopedChainOperation busy (*this);

        // The device manager leaves a running device alone when it is asked for the set-up it already
        // has, so a forced reopening (the same buffer size picked again) closes the device first.
        if (force)
            manager.closeAudioDevice();

        const auto error = audioEngine.openDevices (wanted.input, wanted.output, preferredBufferSize);
        result = error.isEmpty() ? DeviceOpening::reopened : DeviceOpening::failed;

        if (error.isNotEmpty())
            report ("Couldn't open audio device: " + vocanta::firstLineOf (error), true);
    }

    if (onDevicesChanged)
        onDevicesChanged();

    return result;
}

void AppController::deferReopening (bool force)
{
    // A later request replaces an earlier one, but a forced one (a buffer size picked again) must not
    // become a mere comparison of names.
    reopenForced = (reopenPending && reopenForced) || force;
    reopenPending = true;

    // A chain operation posts it when it ends; a start that the device manager began by itself has no
    // such end, so it is tried again shortly.
    if (! isChainOperationRunning())
        postPendingReopening (50);
}

void AppController::endChainOperation()
{
    if (--chainOperationDepth == 0 && reopenPending && ! shuttingDown)
        postPendingReopening (0);

    if (chainOperationDepth == 0 && ! callsAfterChainOperations.empty())
        postCallsAfterChainOperations();
}

void AppController::postPendingReopening (int delayMilliseconds)
{
    if (std::exchange (reopenPosted, true))
        return;

    juce::WeakReference<AppController> weakThis (this);

    auto run = [weakThis]
    {
        if (auto* controller = weakThis.get())
        {
            controller->reopenPosted = false;
            controller->runPendingReopening();
        }
    };

    if (delayMilliseconds > 0)
        juce::Timer::callAfterDelay (delayMilliseconds, std::move (run));
    else
        juce::MessageManager::callAsync (std::move (run));
}

void AppController::runPendingReopening()
{
    if (! reopenPending)
        return;

    if (shuttingDown)
    {
        reopenPending = false;
        return;
    }

    // Something started again before this was delivered: it waits for that to end.
    if (isChainOperationRunning() || audioEngine.isStartingDevice())
    {
        if (! isChainOperationRunning())
            postPendingReopening (50);

        return;
    }

    reopenPending = false;
    openAudioDevice (std::exchange (reopenForced, false));
}

juce::String AppController::getDefaultInputDevice()
{
    juce::StringArray typeInputs;
    int defaultIndex = -1;

    if (auto* type = audioEngine.deviceManager.getCurrentDeviceTypeObject())
    {
        typeInputs = type->getDeviceNames (true);
        defaultIndex = type->getDefaultDeviceIndex (true);
    }

    return vocanta::chooseDefaultInput (typeInputs, defaultIndex, audioEngine.getInputDeviceNames());
}

void AppController::setInputDevice (const juce::String& name)
{
    inputDeviceName = name;
    settings->setValue ("inputDevice", name);
    openAudioDevice (false);
}

void AppController::setOutputDevice (const juce::String& name)
{
    outputDeviceName = name;
    settings->setValue ("outputDevice", name);
    openAudioDevice (false);
}

void AppController::setBufferSize (int samples)
{
    preferredBufferSize = samples;
    settings->setValue ("bufferSize", samples);
    openAudioDevice (true);
}

void AppController::setInputChannelMode (int mode)
{
    audioEngine.inputMode = mode;
    settings->setValue ("inputChannelMode", mode);
}

void AppController::setHotkeysEnabled (bool on)
{
    hotkeyWindow.setEnabled (on);
    settings->setValue ("hotkeys", on);

    // A combination that another program holds does nothing here: say which.
    if (const auto text = hotkeyWindow.getUnregisteredText(); on && text.isNotEmpty())
        report (text, true);
}

//==============================================================================
bool AppController::isPreviewRunning() const
{
    return audioEngine.preview.device != nullptr;
}

void AppController::setPreviewDevice (const juce::String& name)
{
    previewDeviceName = name;
    settings->setValue ("previewDevice", name);

    if (isPreviewRunning())
    {
        audioEngine.stopPreview();
        setPreviewEnabled (true);
    }
}

void AppController::setPreviewEnabled (bool on)
{
    if (on == isPreviewRunning())
        return;

    if (on)
    {
        const auto error = audioEngine.startPreview (previewDeviceName);

        if (error.isNotEmpty())
            report ("Couldn't start Preview: " + error, true);
        else
            report ("Preview on: playing through "
                      + (isPreviewRunning() ? audioEngine.preview.device->getName() : juce::String())
                      + ". Use headphones to avoid feedback.",
                    false);
    }
    else
    {
        audioEngine.stopPreview();

        report ("Preview off", false);
    }

    if (onControlsChanged)
        onControlsChanged();
}

//==============================================================================
// The gate's atomics, `enabled` first, as the audio thread loads them once per block.
void AppController::applyGateSettingsToEngine()
{
    auto& g = audioEngine.gate;
    g.enabled = gateSettings.enabled;
    g.thresholdDb = gateSettings.thresholdDb;
    g.attackMs = gateSettings.attackMs;
    g.holdMs = gateSettings.holdMs;
    g.releaseMs = gateSettings.releaseMs;
    g.rangeDb = gateSettings.rangeDb;
}

void AppController::setGateSettings (const GateSettings& gate)
{
    const auto wasEnabled = gateSettings.enabled;
    gateSettings = gate.limited();

    applyGateSettingsToEngine();

    settings->setValue ("gateEnabled", gateSettings.enabled);
    settings->setValue ("gateThreshold", (double) gateSettings.thresholdDb);
    settings->setValue ("gateAttack", (double) gateSettings.attackMs);
    settings->setValue ("gateHold", (double) gateSettings.holdMs);
    settings->setValue ("gateRelease", (double) gateSettings.releaseMs);
    settings->setValue ("gateRange", (double) gateSettings.rangeDb);

    if (wasEnabled != gateSettings.enabled && onControlsChanged)
        onControlsChanged();
}

void AppController::toggleMute()
{
    const auto nowMuted = ! audioEngine.muted.load();
    audioEngine.muted = nowMuted;

    report (nowMuted ? juce::String ("Muted: nothing is being sent")
                               + (isPreviewRunning() ? " (Preview still plays)" : "")
                           : juce::String ("Unmuted"),
                  false);

    if (onControlsChanged)
        onControlsChanged();

    notifyIfHidden (nowMuted ? "Muted" : "Unmuted");
}

void AppController::toggleBypass()
{
    const auto nowBypassed = ! audioEngine.bypassAll.load();
    audioEngine.bypassAll = nowBypassed;

    report (nowBypassed ? "Effects bypassed: your mic is going through clean" : "Effects on", false);

    chainChanged();

    notifyIfHidden (nowBypassed ? "Effects bypassed" : "Effects on");
}

void AppController::notifyIfHidden (const juce::String& text)
{
    if (! onNotify || ! isWindowShowing || isWindowShowing())
        return;

    onNotify ("Vocanta", text);
}
