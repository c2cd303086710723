#pragma once

// An audio device that reports a chosen rate, block size and channel counts and never runs a thread of its
// own: the test calls the callbacks itself. TestDeviceType lists such devices by name, so a device manager
// can open them.

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <vector>

namespace vocanta::test
{
struct TestDeviceSettings
{
    double sampleRate = 48000.0;
    int blockSize = 512;
    int numInputs = 2;
    int numOutputs = 2;
    juce::String openError;     // returned by open() when not empty
};

class TestDevice : public juce::AudioIODevice
{
public:
    explicit TestDevice (TestDeviceSettings s = {}, const juce::String& name = "Test Device",
                         const juce::String& typeName = "Test")
        : AudioIODevice (name, typeName), settings (s)
    {
    }

    ~TestDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return channelNames (settings.numOutputs); }
    juce::StringArray getInputChannelNames() override { return channelNames (settings.numInputs); }
    juce::Array<double> getAvailableSampleRates() override { return { settings.sampleRate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { settings.blockSize }; }
    int getDefaultBufferSize() override { return settings.blockSize; }

    juce::String open (const juce::BigInteger& ins, const juce::BigInteger& outs, double, int) override
    {
        if (settings.openError.isNotEmpty())
            return settings.openError;

        activeInputs = ins;
        activeInputs.setRange (settings.numInputs, juce::jmax (0, ins.getHighestBit() + 1 - settings.numInputs), false);
        activeOutputs = outs;
        activeOutputs.setRange (settings.numOutputs, juce::jmax (0, outs.getHighestBit() + 1 - settings.numOutputs), false);
        opened = true;
        return {};
    }

    void close() override
    {
        stop();
        opened = false;
    }

    bool isOpen() override { return opened; }

    void start (juce::AudioIODeviceCallback* cb) override
    {
        if (cb == nullptr || callback != nullptr)
            return;

        cb->audioDeviceAboutToStart (this);
        callback = cb;
        playing = true;
    }

    void stop() override
    {
        if (auto* cb = callback)
        {
            playing = false;
            callback = nullptr;
            cb->audioDeviceStopped();
        }
    }

    bool isPlaying() override { return playing; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return settings.blockSize; }
    double getCurrentSampleRate() override { return settings.sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    // Runs one block through the started callback, as the device's thread would.
    void runBlock (const float* const* ins, int numIns, float* const* outs, int numOuts, int numSamples)
    {
        if (auto* cb = callback)
            cb->audioDeviceIOCallbackWithContext (ins, numIns, outs, numOuts, numSamples, {});
    }

    TestDeviceSettings settings;
    juce::AudioIODeviceCallback* callback = nullptr;

private:
    static juce::StringArray channelNames (int count)
    {
        juce::StringArray names;

        for (int i = 0; i < count; ++i)
            names.add ("Channel " + juce::String (i + 1));

        return names;
    }

    juce::BigInteger activeInputs, activeOutputs;
    bool opened = false;
    std::atomic<bool> playing { false };
};

// Removes every device type but the named ones. With no device left in its current type a device manager
// moves on to another type that has devices, as the system's types have under Wine: a test whose devices
// all go keeps to its own types this way, as natively.
inline void removeDeviceTypesExcept (juce::AudioDeviceManager& manager, const juce::StringArray& kept)
{
    const auto& types = manager.getAvailableDeviceTypes();

    for (auto* type : juce::Array<juce::AudioIODeviceType*> (types.begin(), types.size()))
        if (! kept.contains (type->getTypeName()))
            manager.removeAudioDeviceType (type);
}

// Lists the given names; every device it creates has the given settings.
class TestDeviceType : public juce::AudioIODeviceType
{
public:
    explicit TestDeviceType (const juce::String& typeName = "Windows Audio") : AudioIODeviceType (typeName) {}

    void scanForDevices() override { ++scans; }
    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        return wantInputNames ? inputNames : outputNames;
    }
    int getDefaultDeviceIndex (bool forInput) const override { return forInput ? defaultInput : defaultOutput; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
    {
        return device == nullptr ? -1 : getDeviceNames (asInput).indexOf (device->getName());
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }

    // Tells the listeners (a device manager's own handler among them) that the lists changed, as the
    // system's types do from their device-change timer.
    void notifyListChanged() { callDeviceChangeListeners(); }

    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override
    {
        if ((outputName.isNotEmpty() && ! outputNames.contains (outputName))
            || (inputName.isNotEmpty() && ! inputNames.contains (inputName)))
            return nullptr;

        auto* device = new TestDevice (settings, outputName.isNotEmpty() ? outputName : inputName, getTypeName());
        lastCreated = device;
        ++created;
        return device;
    }

    juce::StringArray inputNames, outputNames;
    int defaultInput = 0, defaultOutput = 0;
    TestDeviceSettings settings;
    TestDevice* lastCreated = nullptr;   // owned by whoever asked for it (a device manager)
    int created = 0;
    int scans = 0;
};
} // namespace vocanta::test
