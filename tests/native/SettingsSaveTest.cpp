// Saves of the settings file that fail: what is found in the way, how the tries go on, what the user is
// told, and the last tries as the program ends.

#include "ControllerTestSupport.h"

#if JUCE_WINDOWS
 #include <windows.h>
#endif

#include <thread>

using namespace vocanta::test;

namespace
{
#if JUCE_WINDOWS
constexpr bool onWindows = true;
#else
constexpr bool onWindows = false;
#endif

enum class Obstacle { folderInTheWay, fileForItsFolder, readOnlyFile, heldByAnotherProgram };

// Something in the way of replacing a settings file, put there and taken away as a user or another
// program does. Only on Windows can a program hold a file open against its replacement: elsewhere a
// folder in the way stands for it, and the problem is named as Windows finds it.
class ObstacleInTheWay
{
public:
    ObstacleInTheWay (const juce::File& settingsFile, Obstacle kind) : file (settingsFile), obstacle (kind) {}
    ~ObstacleInTheWay() { remove(); }

    // A read-only file does not keep a file from being replaced here.
    static bool existsHere (Obstacle kind) { return onWindows || kind != Obstacle::readOnlyFile; }

    void put()
    {
        const auto folder = file.getParentDirectory();

        switch (obstacle)
        {
            case Obstacle::folderInTheWay:
                file.deleteFile();
                file.createDirectory();
                break;

            case Obstacle::fileForItsFolder:
                folder.deleteRecursively();
                folder.replaceWithText ("not a folder");
                break;

            case Obstacle::readOnlyFile:
                makeFile();
                file.setReadOnly (true);
                break;

            case Obstacle::heldByAnotherProgram:
               #if JUCE_WINDOWS
                // As most programs open a file to read it: without sharing its deletion.
                makeFile();
                held = CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
                EXPECT_NE (held, INVALID_HANDLE_VALUE);
               #else
                file.deleteFile();
                file.createDirectory();
               #endif
                break;
        }

        inTheWay = true;
    }

    void remove()
    {
        if (! std::exchange (inTheWay, false))
            return;

        switch (obstacle)
        {
            case Obstacle::folderInTheWay:    file.deleteRecursively(); break;
            case Obstacle::fileForItsFolder:  file.getParentDirectory().deleteFile(); break;
            case Obstacle::readOnlyFile:      file.setReadOnly (false); break;

            case Obstacle::heldByAnotherProgram:
               #if JUCE_WINDOWS
                CloseHandle (held);
                held = INVALID_HANDLE_VALUE;
               #else
                file.deleteRecursively();
               #endif
                break;
        }
    }

    // What the settings files are to ask about a failed save.
    std::function<SaveProblem (const juce::File&)> finder() const
    {
        if (onWindows || obstacle != Obstacle::heldByAnotherProgram)
            return findSaveProblem;

        return [] (const juce::File& f)
        {
            return f.isDirectory() ? SaveProblem { "another program has the file open", false } : SaveProblem();
        };
    }

private:
    void makeFile()
    {
        juce::StringPairArray values;
        values.set ("made", "1");

        if (! file.existsAsFile())
            Profile::writeSettings (file, values);
    }

    juce::File file;
    Obstacle obstacle;
    bool inTheWay = false;
   #if JUCE_WINDOWS
    HANDLE held = INVALID_HANDLE_VALUE;
   #endif
};

// A user settings file in a folder of its own, looked at every few milliseconds instead of every second,
// with the framework's delay before saving cut to match unless another is given; what it told is kept.
struct SettingsUnderTest
{
    static constexpr int tick = 40;

    TempFolder temp;
    juce::File file = temp.dir.getChildFile ("Vocanta/Vocanta.settings");
    SettingsFiles files { tick };
    std::vector<SaveProblem> told;

    explicit SettingsUnderTest (int millisecondsBeforeSaving = 100)
    {
        SettingsLocations locations;
        locations.userFile = file;
        locations.commonFile = temp.dir.getChildFile ("Common/Vocanta.settings");
        auto options = getSettingsOptions();
        options.millisecondsBeforeSaving = millisecondsBeforeSaving;
        files.open (locations, options, readMachineWideSettings);
        files.onSaveFailed = [this] (const SaveProblem& problem) { told.push_back (problem); };
    }

    juce::PropertiesFile& settings() { return *files.getUserSettings(); }

    juce::String onDisk (const juce::String& key) const
    {
        return file.existsAsFile() ? Profile::readSettings (file)->getValue (key) : juce::String();
    }
};

bool pumpUntil (const std::function<bool()>& done, int milliseconds)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (! done())
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;

        pumpMessages (20);
    }

    return true;
}
} // namespace

//==============================================================================
// What is found in the way of a save that failed.
struct ProblemCase
{
    const char* name;
    Obstacle obstacle;
    const char* reason;
    bool lasting;
};

void PrintTo (const ProblemCase& c, std::ostream* os) { *os << c.name; }

class SaveProblemFound : public testing::TestWithParam<ProblemCase> {};

TEST_P (SaveProblemFound, NamesWhatIsInTheWayAndWhetherItLasts)
{
    const auto& p = GetParam();

    // Another program's hold cannot be had here, and standing in for it would find only the stand-in.
    if (! ObstacleInTheWay::existsHere (p.obstacle) || (! onWindows && p.obstacle == Obstacle::heldByAnotherProgram))
        GTEST_SKIP() << "only on Windows";

    SettingsUnderTest s;
    s.settings().setValue ("gateEnabled", true);
    ASSERT_TRUE (s.files.saveIfNeeded());
    EXPECT_EQ (findSaveProblem (s.file).reason, juce::String()) << "nothing in the way yet";

    ObstacleInTheWay obstacle (s.file, p.obstacle);
    obstacle.put();
    s.settings().setValue ("gateEnabled", false);
    ASSERT_FALSE (s.files.getUserSettings()->saveIfNeeded()) << "not in the way after all";

    const auto problem = findSaveProblem (s.file);
    EXPECT_EQ (problem.reason, p.reason);
    EXPECT_EQ (problem.lasting, p.lasting);
}

INSTANTIATE_TEST_SUITE_P (Obstacles, SaveProblemFound,
                          testing::Values (ProblemCase { "FolderInTheWay", Obstacle::folderInTheWay, "a folder is in the way of the file", true },
                                           ProblemCase { "FileForItsFolder", Obstacle::fileForItsFolder,
                                                         "there's a file called \"Vocanta\" where its folder should be", true },
                                           ProblemCase { "ReadOnlyFile", Obstacle::readOnlyFile, "the file is read-only", true },
                                           ProblemCase { "HeldByAnotherProgram", Obstacle::heldByAnotherProgram,
                                                         "another program has the file open", false }),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// Another program holding the file for a moment (a virus scanner, a backup): the change is tried again
// until it is on disk, however the failed save was started, and nobody is bothered with it.
class SettingsHeldForAMoment : public testing::TestWithParam<bool> {};

TEST_P (SettingsHeldForAMoment, AreTriedAgainUntilOnDiskWithoutAWord)
{
    const bool savedAtOnce = GetParam();   // as a dialog saves when it closes; else the framework's delayed save
    SettingsUnderTest s;
    ObstacleInTheWay held (s.file, Obstacle::heldByAnotherProgram);
    s.files.findProblem = held.finder();
    held.put();
    s.settings().setValue ("gateEnabled", true);

    if (savedAtOnce)
        EXPECT_FALSE (s.files.saveIfNeeded());
    else
        pumpMessages (300);

    ASSERT_NE (s.onDisk ("gateEnabled"), "1");
    held.remove();

    EXPECT_TRUE (pumpUntil ([&] { return s.onDisk ("gateEnabled") == "1"; }, 5000));
    EXPECT_TRUE (s.told.empty());
}

INSTANTIATE_TEST_SUITE_P (Ways, SettingsHeldForAMoment, testing::Values (true, false),
                          [] (const auto& info) { return std::string (info.param ? "SavedAsADialogCloses" : "SavedWhenTheDelayIsOver"); });

// A hold that does not end is told once the tries have failed for a while, with its reason; the tries
// go on, and the change is on disk once the hold ends.
TEST (SettingsHeldForLong, AreToldOnceAndStillTriedAgain)
{
    SettingsUnderTest s;
    ObstacleInTheWay held (s.file, Obstacle::heldByAnotherProgram);
    s.files.findProblem = held.finder();
    held.put();
    s.settings().setValue ("gateEnabled", true);
    EXPECT_FALSE (s.files.saveIfNeeded());
    EXPECT_TRUE (s.told.empty()) << "a moment's hold is no news";

    ASSERT_TRUE (pumpUntil ([&] { return ! s.told.empty(); }, 20000));
    EXPECT_EQ (s.told.size(), 1u);
    EXPECT_EQ (s.told[0].reason, "another program has the file open");
    EXPECT_FALSE (s.told[0].lasting);

    held.remove();
    EXPECT_TRUE (pumpUntil ([&] { return s.onDisk ("gateEnabled") == "1"; }, 5000));
    EXPECT_EQ (s.told.size(), 1u);
}

//==============================================================================
// A problem that waiting cannot clear is told at once, and only once until a save succeeds again. It
// stops the tries (each holds the program up) until a setting changes; after a change they go on before
// the framework's own delayed save.
class SettingsLastingProblem : public testing::TestWithParam<Obstacle> {};

TEST_P (SettingsLastingProblem, IsToldOnceAndStopsTheTriesUntilAChange)
{
    if (! ObstacleInTheWay::existsHere (GetParam()))
        GTEST_SKIP() << "not in the way here";

    SettingsUnderTest s (getSettingsOptions().millisecondsBeforeSaving);
    ObstacleInTheWay obstacle (s.file, GetParam());
    obstacle.put();
    s.settings().setValue ("gateEnabled", true);
    EXPECT_FALSE (s.files.saveIfNeeded());
    ASSERT_EQ (s.told.size(), 1u);
    EXPECT_TRUE (s.told[0].lasting);
    EXPECT_EQ (s.told[0].reason, findSaveProblem (s.file).reason);

    // Taken away without a change: no try comes (after a passing problem one comes at the next check).
    obstacle.remove();
    pumpMessages (SettingsUnderTest::tick * 15);
    EXPECT_NE (s.onDisk ("gateEnabled"), "1");

    // A change while it is back: the try after it fails again, and nothing more is told.
    obstacle.put();
    s.settings().setValue ("gateThreshold", -20.0);
    pumpMessages (SettingsUnderTest::tick * (SettingsFiles::ticksBeforeRetrying + 5));
    EXPECT_NE (s.onDisk ("gateThreshold"), "-20.0");
    EXPECT_EQ (s.told.size(), 1u);

    // Once it is gone, the tries after the next change write everything, well before the framework's
    // own save would.
    obstacle.remove();
    s.settings().setValue ("gateHold", 300.0);
    const auto changed = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (pumpUntil ([&] { return s.onDisk ("gateHold") == "300.0"; }, 5000));
    EXPECT_LT (juce::Time::getMillisecondCounter() - changed, (juce::uint32) getSettingsOptions().millisecondsBeforeSaving);
    EXPECT_EQ (s.onDisk ("gateEnabled"), "1");
    EXPECT_EQ (s.onDisk ("gateThreshold"), "-20.0");

    // A new failure after a save is news again.
    obstacle.put();
    s.settings().setValue ("gateHold", 400.0);
    EXPECT_FALSE (s.files.saveIfNeeded());
    EXPECT_EQ (s.told.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P (Obstacles, SettingsLastingProblem,
                          testing::Values (Obstacle::folderInTheWay, Obstacle::fileForItsFolder, Obstacle::readOnlyFile),
                          [] (const auto& info)
                          {
                              return std::string (info.param == Obstacle::folderInTheWay ? "FolderInTheWay"
                                                  : info.param == Obstacle::fileForItsFolder ? "FileForItsFolder"
                                                                                             : "ReadOnlyFile");
                          });

//==============================================================================
// As the program ends, a hold that ends within a few seconds still lets the changes be saved; a
// problem that waiting cannot clear is not waited for.
TEST (SettingsAtExit, AHoldIsWaitedOutButALastingProblemIsNot)
{
    {
        SCOPED_TRACE ("held");
        SettingsUnderTest s;
        ObstacleInTheWay held (s.file, Obstacle::heldByAnotherProgram);

        // The other program lets go just after the failed save is looked at.
        s.files.findProblem = [&held, inner = held.finder()] (const juce::File& f)
        {
            const auto problem = inner (f);
            held.remove();
            return problem;
        };

        held.put();
        s.settings().setValue ("gateEnabled", true);
        EXPECT_TRUE (s.files.saveBeforeExit());
        EXPECT_EQ (s.onDisk ("gateEnabled"), "1");
    }

    {
        SCOPED_TRACE ("lasting");
        SettingsUnderTest s;
        ObstacleInTheWay folder (s.file, Obstacle::folderInTheWay);
        folder.put();
        s.settings().setValue ("gateEnabled", true);

        const auto started = juce::Time::getMillisecondCounter();
        EXPECT_FALSE (s.files.saveBeforeExit (10000));
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 5000u) << "waited for a problem that lasts";
    }
}

//==============================================================================
// Settings that cannot be saved are reported by the controller once: on the status bar as a problem, and
// in a balloon too while the window is hidden.
class UnsavedSettingsReport : public testing::TestWithParam<bool> {};

TEST_P (UnsavedSettingsReport, IsShownOnceAndInABalloonWhileHidden)
{
    const bool windowShowing = GetParam();
    Profile profile;
    auto controller = profile.start();

    std::vector<std::pair<juce::String, bool>> statuses;
    juce::StringArray balloons;
    controller->onStatus = [&] (const juce::String& text, bool isError) { statuses.push_back ({ text, isError }); };
    controller->onNotify = [&] (const juce::String& title, const juce::String& text) { balloons.add (title + ": " + text); };
    controller->isWindowShowing = [&] { return windowShowing; };

    ObstacleInTheWay folder (profile.userFile(), Obstacle::folderInTheWay);
    folder.put();

    auto gate = controller->gateSettings;

    for (const auto threshold : { -20.0f, -25.0f })
    {
        gate.thresholdDb = threshold;
        controller->setGateSettings (gate);
        controller->saveSettings();
    }

    const auto text = "Your settings couldn't be saved: a folder is in the way of the file ("
                    + profile.userFile().getFullPathName() + ")";
    ASSERT_EQ (statuses.size(), 1u);
    EXPECT_EQ (statuses[0].first, text);
    EXPECT_TRUE (statuses[0].second);
    EXPECT_EQ (balloons, windowShowing ? juce::StringArray() : juce::StringArray ("Vocanta: " + text));
}

INSTANTIATE_TEST_SUITE_P (Window, UnsavedSettingsReport, testing::Values (true, false),
                          [] (const auto& info) { return std::string (info.param ? "Showing" : "Hidden"); });

#if JUCE_WINDOWS
// A file that another program holds as the program ends, and lets go of a moment later, still gets the
// changes: shutdown waits a few seconds for it rather than losing them.
TEST (UnsavedSettingsAtExit, AHoldEndingJustAfterTheExitLosesNothing)
{
    Profile profile;
    auto controller = profile.start();
    controller->saveSettings();

    ObstacleInTheWay held (profile.userFile(), Obstacle::heldByAnotherProgram);
    held.put();

    auto gate = controller->gateSettings;
    gate.enabled = true;
    controller->setGateSettings (gate);

    std::thread letGo ([&held] { juce::Thread::sleep (1500); held.remove(); });
    controller->shutdown();
    letGo.join();

    EXPECT_TRUE (Profile::readSettings (profile.userFile())->getBoolValue ("gateEnabled"));
}
#endif
