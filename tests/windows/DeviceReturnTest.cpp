// A chosen output device that disappears and comes back, on WASAPI under Wine. device_return_test.sh
// runs one case per process on a profile that outlasts the runs, and removes and restores the
// PulseAudio sink behind "Headphones (Test)" between them: Wine shows a running process the devices
// it found at its first enumeration only, so a device change needs a new process to be seen.
// The script answers on stdin whether a stream plays into a sink.

#include "../native/ControllerTestSupport.h"

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#include <windows.h>
#include <dbt.h>

#include <atomic>
#include <iostream>
#include <string>

namespace
{
using vocanta::test::Profile;
using vocanta::test::pumpMessages;

const juce::String headphones = "Headphones (Test)";
const juce::String cableInput = "CABLE Input (VB-Audio Virtual Cable)";

// Whether the script finds a stream of this process playing into the sink behind the device.
bool scriptHearsStreamOn (const juce::String& device)
{
    std::cout << "request: check " << device << std::endl;
    std::string answer;
    std::getline (std::cin, answer);
    return juce::String (answer).trim() == "playing";
}

// Windows tells every top-level window about added and removed devices with WM_DEVICECHANGE, and
// JUCE's WASAPI device type rescans and notifies its listeners when it arrives. Wine sends none for
// PulseAudio sinks, so the test sends the message that Windows sends.
void broadcastDeviceChange()
{
    DWORD_PTR result = 0;
    SendMessageTimeoutW (HWND_BROADCAST, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0, SMTO_ABORTIFHUNG, 2000, &result);
}

// Counts the starts of the device manager's devices: every reopening starts one.
struct StartCounter : juce::AudioIODeviceCallback
{
    std::atomic<int> starts { 0 };

    void audioDeviceAboutToStart (juce::AudioIODevice*) override { ++starts; }
    void audioDeviceStopped() override {}
    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const*, int, int,
                                           const juce::AudioIODeviceCallbackContext&) override {}
};

class DeviceReturn : public testing::Test
{
protected:
    void SetUp() override
    {
        const auto dir = juce::SystemStats::getEnvironmentVariable ("VOCANTA_PROFILE", {});
        ASSERT_TRUE (dir.isNotEmpty()) << "run by device_return_test.sh, which sets VOCANTA_PROFILE";
        folders = AppFolders::inFolder (juce::File (dir).getChildFile ("AppData"),
                                        juce::File (dir).getChildFile ("ProgramData/Vocanta/Vocanta.settings"));
    }

    juce::File userFile() const { return folders.appDataFolder.getChildFile ("Vocanta/Vocanta.settings"); }

    std::unique_ptr<AppController> start()
    {
        auto controller = std::make_unique<AppController> (folders);
        controller->onStatus = [this] (const juce::String& text, bool isError)
        {
            if (isError)
                errors.add (text);
        };
        return controller;
    }

    // The output device that is open and running, or empty.
    static juce::String runningOutput (AppController& controller)
    {
        auto& engine = controller.audioEngine;
        auto* device = engine.deviceManager.getCurrentAudioDevice();
        return device != nullptr && device->isPlaying() ? engine.getCurrentOutputDeviceName() : juce::String();
    }

    AppFolders folders;
    juce::StringArray errors;
};

// First run, the device present: it is opened as chosen, and a device-list change that leaves it in
// place reaches the controller through the system's route without interrupting it.
TEST_F (DeviceReturn, ChosenDeviceOpensAndAListChangeKeepsItOpen)
{
    juce::StringPairArray values;
    values.set ("outputDevice", headphones);
    Profile::writeSettings (userFile(), values);

    auto controller = start();
    ASSERT_EQ (runningOutput (*controller), headphones);
    EXPECT_TRUE (scriptHearsStreamOn (headphones));

    int devicesChanged = 0;
    controller->onDevicesChanged = [&] { ++devicesChanged; };
    StartCounter counter;
    auto& manager = controller->audioEngine.deviceManager;
    manager.addAudioCallback (&counter);   // called at once for the running device
    const auto startsBefore = counter.starts.load();

    broadcastDeviceChange();
    for (int i = 0; i < 100 && devicesChanged == 0; ++i)
        pumpMessages (50);
    pumpMessages (200);

    EXPECT_EQ (devicesChanged, 1);
    EXPECT_EQ (counter.starts.load(), startsBefore) << "the device was reopened";
    EXPECT_EQ (runningOutput (*controller), headphones);
    manager.removeAudioCallback (&counter);
    EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("\n");
    controller->shutdown();
}

// Second run, the device removed: the output falls back to the cable without a complaint, and the
// choice stays stored, in memory and on disk.
TEST_F (DeviceReturn, RemovedDeviceFallsBackToTheCableAndStaysChosen)
{
    auto controller = start();
    ASSERT_FALSE (controller->audioEngine.getOutputDeviceNames().contains (headphones));

    EXPECT_EQ (runningOutput (*controller), cableInput);
    EXPECT_TRUE (scriptHearsStreamOn (cableInput));
    EXPECT_EQ (controller->outputDeviceName, headphones);
    EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("\n");

    controller->shutdown();
    EXPECT_EQ (Profile::readSettings (userFile())->getValue ("outputDevice"), headphones);
}

// Third run, the device back under the same name: it is opened again.
TEST_F (DeviceReturn, ReturnedDeviceIsOpenedAgain)
{
    auto controller = start();
    EXPECT_EQ (runningOutput (*controller), headphones);
    EXPECT_TRUE (scriptHearsStreamOn (headphones));
    EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("\n");
    controller->shutdown();
}
} // namespace
