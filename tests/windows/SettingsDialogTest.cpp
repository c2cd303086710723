// The Settings dialog on a running controller: the device and latency lists, each choice applied and
// stored as it is made, starting with Windows through the real per-user Run key (also when the registry
// refuses the change), the plugin line after a scan and after the Plugin Folders dialog, and the choices
// on disk after the dialog ends. A program with a long path is run_value_test.sh's.

#include "PluginDialogTestSupport.h"

#include "resources/resource.h"
#include "ui/PluginFoldersDialog.h"
#include "ui/SettingsDialog.h"

#include <sddl.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

using namespace vocanta::test;

namespace
{
// Every helper below, and the locked-key class, works on this path under HKEY_CURRENT_USER, so the
// tests touch only the current user's Run key.
const wchar_t* const runKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Output names the test machine must provide. The device list test asserts all three are present
// before building expectations from them, and the automatic output choice resolves to the cable.
const juce::String cable ("CABLE Input (VB-Audio Virtual Cable)");
const juce::String speakers ("Speakers (Test)");
const juce::String micFeed ("Microphone Feed");

// The value "Vocanta" under the per-user Run key, read with the registry's own functions.
struct RunValue
{
    // True only when both registry queries in readRunValue succeeded; a missing key or value
    // leaves it false, with type REG_NONE and empty text.
    bool exists = false;
    DWORD type = REG_NONE;
    juce::String text;
};

// The first query passes no buffer and only learns the type and byte size; the second fills a
// buffer of that size. Any type is read as wide characters: a 4-byte REG_DWORD gives two, which
// the tests only compare before and after a dialog run.
RunValue readRunValue()
{
    RunValue value;
    HKEY key = nullptr;

    // Without the key there is no value, so the default RunValue, not existing, is the answer.
    if (RegOpenKeyExW (HKEY_CURRENT_USER, runKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return value;

    DWORD size = 0;

    if (RegQueryValueExW (key, L"Vocanta", nullptr, &value.type, nullptr, &size) == ERROR_SUCCESS)
    {
        // One wide character more than the data holds, all zero, so the text ends with a
        // terminator even when the stored data lacks one: 10 bytes give 6 characters.
        std::vector<wchar_t> data (size / sizeof (wchar_t) + 1, 0);
        value.exists = RegQueryValueExW (key, L"Vocanta", nullptr, &value.type, reinterpret_cast<BYTE*> (data.data()),
                                         &size) == ERROR_SUCCESS;
        value.text = juce::String (data.data(), size / sizeof (wchar_t));
    }

    RegCloseKey (key);
    return value;
}

// The value as another program, or the user with a registry editor, may have left it.
void writeRunValue (DWORD type, const void* data, DWORD size)
{
    HKEY key = nullptr;
    // ASSERT_EQ in a void function returns from it, so a key that cannot be created stops the
    // write without setting anything.
    ASSERT_EQ (RegCreateKeyExW (HKEY_CURRENT_USER, runKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr), ERROR_SUCCESS);
    // The size is in bytes, as RegSetValueExW takes it.
    EXPECT_EQ (RegSetValueExW (key, L"Vocanta", 0, type, static_cast<const BYTE*> (data), size), ERROR_SUCCESS);
    RegCloseKey (key);
}

void writeRunText (const wchar_t* text)
{
    // The byte count includes the terminating null, so an empty text still stores 2 bytes and the
    // value exists.
    writeRunValue (REG_SZ, text, (DWORD) ((wcslen (text) + 1) * sizeof (wchar_t)));
}

void deleteRunValue()
{
    // The result is ignored, so calling this when there is no value is fine; SetUp and TearDown
    // rely on that.
    RegDeleteKeyValueW (HKEY_CURRENT_USER, runKey, L"Vocanta");
}

// Write access is tested by opening the key with KEY_SET_VALUE; nothing is written. It proves the
// lock took effect and was lifted again.
bool canWriteUnderRunKey()
{
    HKEY key = nullptr;

    if (RegCreateKeyExW (HKEY_CURRENT_USER, runKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;

    RegCloseKey (key);
    return true;
}

// While it lives, nobody may set or delete values under the Run key: the key's access list denies it to
// everyone, as a locked-down machine may. Reading stays allowed. The old access list comes back after.
class ScopedLockedRunKey
{
public:
    ScopedLockedRunKey()
    {
        // Only the rights to read and replace the access list are asked for. On failure the key
        // stays null, so the destructor restores nothing.
        if (RegCreateKeyExW (HKEY_CURRENT_USER, runKey, 0, nullptr, 0, READ_CONTROL | WRITE_DAC, nullptr, &key, nullptr)
            != ERROR_SUCCESS)
        {
            ADD_FAILURE() << "The Run key's access list cannot be changed";
            key = nullptr;
            return;
        }

        DWORD size = 0;
        // The first call, with no buffer, only reports the size needed for the current access
        // list; the second copies it into saved for the destructor.
        RegGetKeySecurity (key, DACL_SECURITY_INFORMATION, nullptr, &size);
        saved.resize (size);
        EXPECT_EQ (RegGetKeySecurity (key, DACL_SECURITY_INFORMATION, saved.data(), &size), ERROR_SUCCESS);

        PSECURITY_DESCRIPTOR locked = nullptr;
        // The descriptor string is parsed into a system-allocated security descriptor, freed with
        // LocalFree once it has been applied.
        EXPECT_TRUE (ConvertStringSecurityDescriptorToSecurityDescriptorW (L"D:(D;;0x2;;;WD)(A;;KA;;;WD)", SDDL_REVISION_1,
                                                                          &locked, nullptr));
        // Only the access list is replaced, since DACL_SECURITY_INFORMATION is passed; owner and
        // other parts stay.
        EXPECT_EQ (RegSetKeySecurity (key, DACL_SECURITY_INFORMATION, locked), ERROR_SUCCESS);
        LocalFree (locked);
    }

    ~ScopedLockedRunKey()
    {
        if (key == nullptr)
            return;

        // The handle opened in the constructor, which holds WRITE_DAC, restores the list, so no
        // new open is needed against the locked key.
        EXPECT_EQ (RegSetKeySecurity (key, DACL_SECURITY_INFORMATION, saved.data()), ERROR_SUCCESS);
        RegCloseKey (key);
    }

private:
    HKEY key = nullptr;
    // The access list as it was before locking, in the self-contained form RegGetKeySecurity
    // writes.
    std::vector<BYTE> saved;
};

// The text Start With Windows is expected to write: the full path in quotes, then --minimised. A
// path with spaces, such as the one under Program Files used further down, then stays one
// argument.
juce::String runValueFor (const juce::File& executable)
{
    return "\"" + executable.getFullPathName() + "\" --minimised";
}

//==============================================================================
HWND itemOf (HWND dialog, int id) { return GetDlgItem (dialog, id); }
juce::StringArray itemsOf (HWND dialog, int id) { return getComboItems (itemOf (dialog, id)); }
int selectionOf (HWND dialog, int id) { return getComboSelection (itemOf (dialog, id)); }
void choose (HWND dialog, int id, int index) { chooseComboItem (itemOf (dialog, id), index); }
// BM_CLICK makes the button act as if clicked, so the dialog's own handler runs and writes at
// once.
void click (HWND dialog, int id) { SendDlgItemMessageW (dialog, id, BM_CLICK, 0, 0); }
bool isTicked (HWND dialog, int id) { return IsDlgButtonChecked (dialog, id) == BST_CHECKED; }

// Takes rest by value and returns it with first at index 0, giving the expected combo items with
// the automatic item on top.
juce::StringArray withFirst (const juce::String& first, juce::StringArray rest)
{
    rest.insert (0, first);
    return rest;
}

// Counts the starts of the controller's audio devices: every reopening starts them again.
struct DeviceStartCounter : public juce::AudioIODeviceCallback
{
    // Registers on construction and unregisters on destruction; the manager must outlive the
    // counter.
    explicit DeviceStartCounter (juce::AudioDeviceManager& m) : manager (m) { manager.addAudioCallback (this); }
    ~DeviceStartCounter() override { manager.removeAudioCallback (this); }

    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const*, int, int,
                                           const juce::AudioIODeviceCallbackContext&) override {}
    // Each start of the devices adds one, so a reopening shows as a larger count; the atomic lets
    // the test read it without a lock.
    void audioDeviceAboutToStart (juce::AudioIODevice*) override { ++starts; }
    void audioDeviceStopped() override {}

    juce::AudioDeviceManager& manager;
    std::atomic<int> starts { 0 };
};

class SettingsDialogTest : public ::testing::Test
{
protected:
    // The Run value is deleted before the controller starts, so every test begins with the Start
    // with Windows box unticked. Status texts are collected for tests that check the last one.
    void SetUp() override
    {
        initialiseWindowsUi();
        deleteRunValue();
        controller = profile.start();
        controller->onStatus = [this] (const juce::String& text, bool) { statuses.add (text); };
    }

    void TearDown() override
    {
        // The controller is shut down before it is destroyed; the Run value is then removed so no
        // test leaves it behind for the next.
        controller->shutdown();
        controller.reset();

        // Nothing of a test stays in the registry.
        deleteRunValue();
    }

    // Opens the dialog through its launcher; the step runs inside its modal loop. Unless the step
    // closes the dialog itself, Close is pressed after it.
    void runDialog (std::function<void (HWND)> step, bool stepCloses = false)
    {
        ModalScript script (owner.getHandle());
        // The step is copied into the script, since it runs later inside the dialog's modal loop.
        script.then ([step, stepCloses] (HWND dialog)
        {
            EXPECT_EQ (getText (dialog), "Settings");
            step (dialog);

            if (! stepCloses)
                pressButton (dialog, IDOK);
        });

        // Blocks until the dialog ends, whether by the script's Close press or by the step itself.
        runSettingsDialog (owner.getHandle(), *controller);
        // Fails when the dialog ended before the script reached its step, which would leave the
        // step's checks unrun.
        EXPECT_TRUE (script.allStepsRan());
    }

    // The settings file as it is on disk now.
    std::unique_ptr<juce::PropertiesFile> readSettingsOnDisk() const
    {
        // Reads the file afresh, so it shows what was saved, not the controller's values in
        // memory.
        return Profile::readSettings (controller->settings->getFile());
    }

    AudioEngine& engine() { return controller->audioEngine; }

    Profile profile;
    std::unique_ptr<AppController> controller;
    juce::StringArray statuses;
    // The dialogs' owner window; ModalScript watches for the windows that open over it.
    TestWindow owner { 700, 700 };
};
} // namespace

//==============================================================================
TEST_F (SettingsDialogTest, DeviceListsHoldTheOutputsAndShowTheStoredChoices)
{
    const auto outputs = engine().getOutputDeviceNames();
    ASSERT_TRUE (outputs.contains (cable) && outputs.contains (speakers) && outputs.contains (micFeed)) << outputs.joinIntoString (", ");

    // Preview is for the user's own ears: every output but the cable.
    auto previews = outputs;
    // The cable is taken out, leaving the list the Preview combo is expected to show after its
    // default item.
    previews.removeString (cable);

    const auto defaultPreview = engine().getDefaultPreviewDevice();
    ASSERT_TRUE (previews.contains (defaultPreview)) << defaultPreview;

    struct Case
    {
        const char* name;
        juce::String output, preview;
        int outputItem, previewItem;
    };

    // Item numbers are list index plus one, since item 0 is the automatic choice: with Speakers
    // third in the outputs it is item 3.
    const Case cases[] = {
        { "Automatic", {}, {}, 0, 0 },
        { "Speakers", speakers, speakers, outputs.indexOf (speakers) + 1, previews.indexOf (speakers) + 1 },
        { "CableAndFeed", cable, micFeed, outputs.indexOf (cable) + 1, previews.indexOf (micFeed) + 1 },
        // Names compare exactly: a missing device, or one in other letter case, shows the automatic choice.
        { "Missing", "Gone (Unplugged)", "speakers (test)", 0, 0 },
        { "CableAsPreview", speakers, cable, outputs.indexOf (speakers) + 1, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The choices are set before the dialog opens, so the dialog shows them when it fills its
        // lists.
        controller->setOutputDevice (c.output);
        controller->setPreviewDevice (c.preview);

        runDialog ([&] (HWND dialog)
        {
            EXPECT_EQ (itemsOf (dialog, IDC_SETTINGS_OUTPUT), withFirst ("VB-Cable (automatic, recommended)", outputs));
            EXPECT_EQ (itemsOf (dialog, IDC_SETTINGS_PREVIEW), withFirst ("Windows default (" + defaultPreview + ")", previews));
            EXPECT_EQ (selectionOf (dialog, IDC_SETTINGS_OUTPUT), c.outputItem);
            EXPECT_EQ (selectionOf (dialog, IDC_SETTINGS_PREVIEW), c.previewItem);

            // Only one case saves the screenshot, so the file shows a stored choice.
            if (juce::String (c.name) == "Speakers")
                EXPECT_TRUE (saveScreenshot (dialog, "settings_dialog.png"));
        });

        // Opening and closing changed no choice, also where none of the items shows it.
        EXPECT_EQ (controller->outputDeviceName, c.output);
        EXPECT_EQ (controller->previewDeviceName, c.preview);
        // The stored names on disk must match the case, proving that opening and closing the
        // dialog wrote no other choice.
        const auto onDisk = readSettingsOnDisk();
        EXPECT_EQ (onDisk->getValue ("outputDevice"), c.output);
        EXPECT_EQ (onDisk->getValue ("previewDevice"), c.preview);
    }
}

TEST_F (SettingsDialogTest, LatencyTextsFollowTheDeviceRate)
{
    struct Case
    {
        double rate;
        juce::StringArray texts;
    };

    // Each text is samples divided by rate in milliseconds, rounded to one decimal: 128 / 48000
    // gives 2.67 ms, shown as 2.7; 1024 / 44100 gives 23.22 ms, shown as 23.2.
    const Case cases[] = {
        { 48000.0, { "Automatic", "128 samples (about 2.7 ms)", "256 samples (about 5.3 ms)", "512 samples (about 10.7 ms)",
                     "1024 samples (about 21.3 ms)" } },
        { 44100.0, { "Automatic", "128 samples (about 2.9 ms)", "256 samples (about 5.8 ms)", "512 samples (about 11.6 ms)",
                     "1024 samples (about 23.2 ms)" } },
    };

    auto& manager = engine().deviceManager;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);

        // The devices run at this rate, as a device that cannot run at 48000 Hz does.
        auto setup = manager.getAudioDeviceSetup();
        setup.sampleRate = c.rate;
        // An empty string means the manager applied the setup without error; the next two lines
        // confirm a device now runs at the case's rate.
        ASSERT_EQ (manager.setAudioDeviceSetup (setup, true), juce::String());
        ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
        ASSERT_EQ (manager.getCurrentAudioDevice()->getCurrentSampleRate(), c.rate);

        runDialog ([&] (HWND dialog)
        {
            EXPECT_EQ (itemsOf (dialog, IDC_SETTINGS_BUFFER_SIZE), c.texts);
            // Nothing was picked, so the Automatic item is selected for either rate.
            EXPECT_EQ (selectionOf (dialog, IDC_SETTINGS_BUFFER_SIZE), 0);
        });
    }
}

TEST_F (SettingsDialogTest, AnOutputChoiceIsStoredAndOpened)
{
    runDialog ([this] (HWND dialog)
    {
        const auto outputs = engine().getOutputDeviceNames();
        // The cable is the default output here, which the last check relies on when the automatic
        // choice returns to it.
        ASSERT_EQ (engine().getCurrentOutputDeviceName(), cable);

        // Plus one again for the automatic item; the choice is applied at once, stored and the
        // device opened before the dialog closes.
        choose (dialog, IDC_SETTINGS_OUTPUT, outputs.indexOf (speakers) + 1);
        EXPECT_EQ (controller->outputDeviceName, speakers);
        EXPECT_EQ (controller->settings->getValue ("outputDevice"), speakers);
        EXPECT_EQ (engine().getCurrentOutputDeviceName(), speakers);

        // The automatic choice stores an empty name and goes back to the cable.
        choose (dialog, IDC_SETTINGS_OUTPUT, 0);
        EXPECT_EQ (controller->outputDeviceName, juce::String());
        EXPECT_TRUE (controller->settings->containsKey ("outputDevice"));
        // The default "absent" shows the key exists with empty text rather than being removed.
        EXPECT_EQ (controller->settings->getValue ("outputDevice", "absent"), juce::String());
        EXPECT_EQ (engine().getCurrentOutputDeviceName(), cable);
    });
}

TEST_F (SettingsDialogTest, ABufferSizeChoiceIsStoredAndReopensTheDevices)
{
    DeviceStartCounter counter (engine().deviceManager);

    // Item by item, then the same item again: every pick reopens the devices.
    const std::pair<int, int> picks[] = { { 1, 128 }, { 2, 256 }, { 3, 512 }, { 4, 1024 }, { 4, 1024 }, { 0, 0 } };

    runDialog ([&] (HWND dialog)
    {
        for (const auto& [item, size] : picks)
        {
            SCOPED_TRACE (size);
            // Taken before each pick, so every pick must raise the count on its own.
            const int startsBefore = counter.starts;

            choose (dialog, IDC_SETTINGS_BUFFER_SIZE, item);

            EXPECT_EQ (controller->preferredBufferSize, size);
            EXPECT_EQ (controller->settings->getValue ("bufferSize"), juce::String (size));
            EXPECT_GT (counter.starts.load(), startsBefore);
        }
    });
}

TEST_F (SettingsDialogTest, AStoredBufferSizeThatIsNoChoiceShowsAutomaticAndStaysUntilAPick)
{
    // 300 is not one of the listed sizes, so the combo can only show Automatic.
    controller->setBufferSize (300);

    runDialog ([] (HWND dialog)
    {
        EXPECT_EQ (selectionOf (dialog, IDC_SETTINGS_BUFFER_SIZE), 0);
        // Leaving with Cancel must not turn the unmatched size into the automatic choice.
        pressButton (dialog, IDCANCEL);
    }, true);

    EXPECT_EQ (controller->preferredBufferSize, 300);
    EXPECT_EQ (readSettingsOnDisk()->getIntValue ("bufferSize"), 300);

    controller->setBufferSize (512);
    // 512 is item 3: Automatic, 128, 256, 512.
    runDialog ([] (HWND dialog) { EXPECT_EQ (selectionOf (dialog, IDC_SETTINGS_BUFFER_SIZE), 3); });
}

TEST_F (SettingsDialogTest, APreviewChoiceIsStoredAndMovesARunningPreview)
{
    runDialog ([this] (HWND dialog)
    {
        // Indexes come from the combo's own items, which already include the default item, so no
        // offset is added.
        const auto previews = itemsOf (dialog, IDC_SETTINGS_PREVIEW);

        // While the Preview is off the choice is only stored.
        choose (dialog, IDC_SETTINGS_PREVIEW, previews.indexOf (speakers));
        EXPECT_EQ (controller->previewDeviceName, speakers);
        EXPECT_EQ (controller->settings->getValue ("previewDevice"), speakers);
        EXPECT_FALSE (controller->isPreviewRunning());
        // Storing a choice while the Preview is off produces no status text.
        EXPECT_TRUE (statuses.isEmpty()) << statuses.joinIntoString ("\n");

        controller->setPreviewEnabled (true);
        ASSERT_TRUE (controller->isPreviewRunning());
        ASSERT_EQ (engine().preview.device->getName(), speakers);

        // While it runs it moves to the new device at once.
        choose (dialog, IDC_SETTINGS_PREVIEW, previews.indexOf (micFeed));
        EXPECT_EQ (controller->previewDeviceName, micFeed);
        EXPECT_EQ (controller->settings->getValue ("previewDevice"), micFeed);
        ASSERT_TRUE (controller->isPreviewRunning());
        EXPECT_EQ (engine().preview.device->getName(), micFeed);
        // A move of a running Preview reports the new device through onStatus.
        EXPECT_EQ (statuses.strings.getLast(), "Preview on: playing through " + micFeed + ". Use headphones to avoid feedback.");

        // The first item is the Windows default.
        choose (dialog, IDC_SETTINGS_PREVIEW, 0);
        EXPECT_EQ (controller->previewDeviceName, juce::String());
        ASSERT_TRUE (controller->isPreviewRunning());
        EXPECT_EQ (engine().preview.device->getName(), engine().getDefaultPreviewDevice());
    });
}

// A cable stored as the Preview device (by hand, or by an older version) is the Windows default, in
// the list and where the Preview plays.
TEST_F (SettingsDialogTest, AStoredCableIsTheWindowsDefaultInTheListAndForThePreview)
{
    controller->setPreviewDevice (cable);
    const auto defaultPreview = engine().getDefaultPreviewDevice();
    // The default must differ from the cable, or the test could not tell the two apart.
    ASSERT_TRUE (defaultPreview.isNotEmpty() && defaultPreview != cable) << defaultPreview;

    runDialog ([&] (HWND dialog)
    {
        EXPECT_EQ (selectionOf (dialog, IDC_SETTINGS_PREVIEW), 0);
        EXPECT_EQ (itemsOf (dialog, IDC_SETTINGS_PREVIEW)[0], "Windows default (" + defaultPreview + ")");

        controller->setPreviewEnabled (true);
        ASSERT_TRUE (controller->isPreviewRunning());
        // The Preview plays through the Windows default, not the stored cable.
        EXPECT_EQ (engine().preview.device->getName(), defaultPreview);
        EXPECT_EQ (statuses.strings.getLast(), "Preview on: playing through " + defaultPreview + ". Use headphones to avoid feedback.");
    });

    // Nothing was chosen, so the stored name stays as it was.
    EXPECT_EQ (controller->previewDeviceName, cable);
}

//==============================================================================
TEST_F (SettingsDialogTest, StartWithWindowsWritesTheQuotedProgramAndRemovesIt)
{
    // The Run value names the running executable, which in this test is the test program.
    const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile);

    runDialog ([&] (HWND dialog)
    {
        EXPECT_FALSE (isTicked (dialog, IDC_SETTINGS_START_WITH_WINDOWS));

        click (dialog, IDC_SETTINGS_START_WITH_WINDOWS);
        EXPECT_TRUE (isTicked (dialog, IDC_SETTINGS_START_WITH_WINDOWS));
        // The value is written as soon as the box is clicked, while the dialog is still open.
        const auto value = readRunValue();
        EXPECT_TRUE (value.exists);
        EXPECT_EQ (value.type, (DWORD) REG_SZ);
        EXPECT_EQ (value.text, runValueFor (program));

        click (dialog, IDC_SETTINGS_START_WITH_WINDOWS);
        EXPECT_FALSE (isTicked (dialog, IDC_SETTINGS_START_WITH_WINDOWS));
        EXPECT_FALSE (readRunValue().exists);
    });

    // Opening shows whether the value exists, whatever it holds, and changes nothing.
    struct Case
    {
        const char* name;
        std::function<void()> prepare;
        bool ticked;
    };

    // Named, since the Number case takes its address, and it outlives every run of the loop.
    const DWORD one = 1;
    // Any existing value ticks the box, whatever its type or text, even an empty string.
    const Case cases[] = {
        { "Absent", [] { deleteRunValue(); }, false },
        { "OtherProgram", [] { writeRunText (L"\"C:\\Elsewhere\\Other.exe\""); }, true },
        { "EmptyText", [] { writeRunText (L""); }, true },
        { "Number", [&] { writeRunValue (REG_DWORD, &one, sizeof (one)); }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.prepare();
        // Read before and after the run, so any write the dialog made would show as a difference.
        const auto before = readRunValue();

        runDialog ([&] (HWND dialog) { EXPECT_EQ (isTicked (dialog, IDC_SETTINGS_START_WITH_WINDOWS), c.ticked); });

        const auto after = readRunValue();
        EXPECT_EQ (after.exists, before.exists);
        EXPECT_EQ (after.type, before.type);
        EXPECT_EQ (after.text, before.text);
    }
}

// The registry may refuse the change (a locked-down machine): the box then shows what it holds.
TEST_F (SettingsDialogTest, ARefusedRunValueChangeLeavesTheBoxAsTheRegistryIs)
{
    for (const bool valueBefore : { false, true })
    {
        SCOPED_TRACE (valueBefore ? "turning off" : "turning on");

        // The value is prepared before the lock, since writes are refused once it is in place.
        if (valueBefore)
            writeRunText (L"\"C:\\Program Files\\Vocanta\\Vocanta.exe\" --minimised");
        else
            deleteRunValue();

        {
            // The lock ends with this block, before the check below and before TearDown deletes
            // the value.
            const ScopedLockedRunKey locked;
            // Confirms the lock works, so a box that follows the registry is not simply an allowed
            // write.
            ASSERT_FALSE (canWriteUnderRunKey());

            runDialog ([&] (HWND dialog)
            {
                EXPECT_EQ (isTicked (dialog, IDC_SETTINGS_START_WITH_WINDOWS), valueBefore);
                click (dialog, IDC_SETTINGS_START_WITH_WINDOWS);
                // The refused write leaves the box as it was, matching the registry.
                EXPECT_EQ (isTicked (dialog, IDC_SETTINGS_START_WITH_WINDOWS), valueBefore);
            });

            EXPECT_EQ (readRunValue().exists, valueBefore);
        }

        // The old access list is back, so the next round and TearDown can write again.
        ASSERT_TRUE (canWriteUnderRunKey());
    }
}

//==============================================================================
TEST_F (SettingsDialogTest, TrayAndHotkeyBoxesShowAndStoreTheirChoices)
{
    // Another window of this session, to see whether Ctrl+Alt+M is free.
    TestWindow other;
    // RegisterHotKey fails while another window of the session holds the combination; on success
    // it is released at once, so this check leaves nothing registered.
    const auto ctrlAltMIsFree = [&]
    {
        if (! RegisterHotKey (other.getHandle(), 1, MOD_CONTROL | MOD_ALT | MOD_NOREPEAT, 'M'))
            return false;

        UnregisterHotKey (other.getHandle(), 1);
        return true;
    };

    // Both boxes start unticked, so each click below turns its option on.
    controller->settings->setValue ("closeToTray", false);
    controller->setHotkeysEnabled (false);
    ASSERT_TRUE (ctrlAltMIsFree());

    runDialog ([&] (HWND dialog)
    {
        EXPECT_FALSE (isTicked (dialog, IDC_SETTINGS_CLOSE_TO_TRAY));
        EXPECT_FALSE (isTicked (dialog, IDC_SETTINGS_HOTKEYS));

        click (dialog, IDC_SETTINGS_CLOSE_TO_TRAY);
        EXPECT_TRUE (controller->settings->getBoolValue ("closeToTray", false));

        click (dialog, IDC_SETTINGS_HOTKEYS);
        EXPECT_TRUE (controller->hotkeyWindow.isEnabled());
        EXPECT_TRUE (controller->settings->getBoolValue ("hotkeys", false));
        // With hotkeys on, the controller now holds Ctrl+Alt+M, so another window cannot register
        // it.
        EXPECT_FALSE (ctrlAltMIsFree());
    });

    runDialog ([&] (HWND dialog)
    {
        EXPECT_TRUE (isTicked (dialog, IDC_SETTINGS_CLOSE_TO_TRAY));
        EXPECT_TRUE (isTicked (dialog, IDC_SETTINGS_HOTKEYS));

        click (dialog, IDC_SETTINGS_CLOSE_TO_TRAY);
        EXPECT_FALSE (controller->settings->getBoolValue ("closeToTray", true));

        click (dialog, IDC_SETTINGS_HOTKEYS);
        EXPECT_FALSE (controller->hotkeyWindow.isEnabled());
        EXPECT_FALSE (controller->settings->getBoolValue ("hotkeys", true));
        EXPECT_TRUE (ctrlAltMIsFree());
    });
}

TEST_F (SettingsDialogTest, CloseEscAndTheCloseBoxEndItAndTheChoicesAreOnDisk)
{
    struct Case
    {
        const char* name;
        int item, size;
        std::function<void (HWND)> close;
    };

    // Each case picks a different size, so every round changes the stored buffer size; the tray
    // and hotkey clicks flip those options round by round, so they are checked against the
    // controller rather than fixed values.
    const Case cases[] = {
        { "Close", 1, 128, [] (HWND dialog) { pressButton (dialog, IDOK); } },
        { "Esc", 2, 256, [] (HWND dialog) { pressButton (dialog, IDCANCEL); } },
        { "CloseBox", 3, 512, [] (HWND dialog) { PostMessageW (dialog, WM_SYSCOMMAND, SC_CLOSE, 0); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        runDialog ([&] (HWND dialog)
        {
            choose (dialog, IDC_SETTINGS_BUFFER_SIZE, c.item);
            click (dialog, IDC_SETTINGS_CLOSE_TO_TRAY);
            click (dialog, IDC_SETTINGS_HOTKEYS);
            choose (dialog, IDC_SETTINGS_OUTPUT, engine().getOutputDeviceNames().indexOf (speakers) + 1);
            c.close (dialog);
        }, true);

        // Written when the dialog ended, not 3 s later; ending it undid nothing.
        EXPECT_EQ (controller->preferredBufferSize, c.size);
        const auto onDisk = readSettingsOnDisk();
        EXPECT_EQ (onDisk->getIntValue ("bufferSize"), c.size);
        EXPECT_EQ (onDisk->getBoolValue ("closeToTray", true), controller->settings->getBoolValue ("closeToTray", true));
        // Only a stored key proves the value was written, since the getBoolValue default could
        // otherwise match by chance.
        EXPECT_TRUE (onDisk->containsKey ("closeToTray"));
        EXPECT_EQ (onDisk->getBoolValue ("hotkeys", true), controller->hotkeyWindow.isEnabled());
        EXPECT_TRUE (onDisk->containsKey ("hotkeys"));
        EXPECT_EQ (onDisk->getValue ("outputDevice"), speakers);
    }
}

//==============================================================================
namespace
{
// The folder picker fixture gives the plugin folder, folder setting and queued picker answers used
// below.
class SettingsPluginsTest : public FolderPickerTest {};

juce::String getPluginLine (HWND dialog)
{
    return getText (GetDlgItem (dialog, IDC_SETTINGS_PLUGIN_COUNT));
}
} // namespace

TEST_F (SettingsPluginsTest, ThePluginLineShowsTheCountAfterAScanAndAfterTheFolderDialog)
{
    // One VST3 plugin in the first folder; the second folder adds two more for the rescan.
    addFixturePlugins (pluginFolder.dir, { { "Vocanta Test Gain", FixtureFormat::vst3 } });
    setFolders ({ pluginFolder.dir });

    TempFolder moreFolder;
    addFixturePlugins (moreFolder.dir, { { "Vocanta Test Gain Editor", FixtureFormat::vst3 },
                                         { "Vocanta Test Gain", FixtureFormat::vst2 } });
    // Queued as the answer the folder picker gives when Add is pressed in the Plugin Folders
    // dialog.
    pickerAnswers.push_back (moreFolder.dir.getFullPathName());

    // A scan may end before the script sees its dialog, so one step answers whichever window comes:
    // the Settings dialog in turn scans, opens the folders dialog and closes.
    const juce::StringArray lines { "0 plugins found.  Formats: VST3 and VST2", "1 plugins found.  Formats: VST3 and VST2",
                                    "3 plugins found.  Formats: VST3 and VST2" };
    int settingsSteps = 0;
    ModalScript script (owner.getHandle(), 60000);

    const auto answer = [&] (HWND window)
    {
        const auto title = getText (window);

        // A scan window is only waited out; the Settings dialog comes back once it ends.
        if (title == "Scanning for new plugins")
        {
            waitForScanToEnd() (window);
        }
        else if (title == "Settings")
        {
            // More Settings steps than lines fail here rather than indexing past the list.
            ASSERT_LT (settingsSteps, lines.size());
            EXPECT_EQ (getPluginLine (window), lines[settingsSteps]);
            // The button follows the step: Scan first, then Plugin Folders, then Close.
            pressButton (window, std::array<int, 3> { IDC_SETTINGS_SCAN, IDC_SETTINGS_PLUGIN_FOLDERS, IDOK }[(size_t) settingsSteps]);
            script.answerAgain (window);
            ++settingsSteps;
        }
        else if (GetDlgItem (window, IDC_FOLDERS_LIST) != nullptr)
        {
            // The folders dialog is recognised by its list control; Add is sent as a command,
            // takes the queued picker answer, and OK keeps the folder.
            SendMessageW (window, WM_COMMAND, MAKEWPARAM (IDC_FOLDERS_ADD, BN_CLICKED), 0);
            pressButton (window, IDOK);
        }
        else
        {
            // The only other window expected is the question after the folders change; Yes starts
            // the second scan.
            EXPECT_EQ (getMessageBoxText (window), "Scan these folders for plugins now?");
            pressButton (window, IDYES);
        }
    };

    // Settings, scan, Settings, folders, question, scan, Settings.
    for (int i = 0; i < 7; ++i)
        script.then (answer);

    // Seven answer steps match the order Settings, scan, Settings, folders, question, scan,
    // Settings.
    runSettingsDialog (owner.getHandle(), controller());

    EXPECT_EQ (settingsSteps, 3);
    // Both scans together found all three fixture plugins.
    EXPECT_EQ (knownPlugins().getNumTypes(), 3);
}
