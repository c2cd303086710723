// Saves of the settings file that fail: what is found in the way, how the tries go on, what the user is
// told, and the last tries as the program ends.

#include "ControllerTestSupport.h"

#if JUCE_WINDOWS
 #include <windows.h>
#endif

#include <optional>
#include <thread>
#include <tuple>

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
    std::function<SaveProblem (const juce::File&, juce::int64)> finder() const
    {
        if (onWindows || obstacle != Obstacle::heldByAnotherProgram)
            return findSaveProblem;

        return [] (const juce::File& f, juce::int64)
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

// A user settings file in a folder of its own (or the given file), looked at every few milliseconds
// instead of every second, with the framework's delay before saving cut to match unless another is given;
// what it told is kept.
struct SettingsUnderTest
{
    static constexpr int tick = 40;

    // The framework's delay before saving, against this tick as the program's is against its checks: its
    // own save comes before the tries, as in the program.
    static int delayAsInTheProgram()
    {
        return getSettingsOptions().millisecondsBeforeSaving * tick / SettingsFiles::defaultCheckIntervalMilliseconds;
    }

    TempFolder temp;
    juce::File file;
    SettingsFiles files;
    std::vector<SaveProblem> told;
    int asked = 0;   // how often a failed save was looked into

    explicit SettingsUnderTest (int millisecondsBeforeSaving = 100, std::optional<juce::File> userFile = {},
                                int checkInterval = tick)
        : file (userFile.value_or (temp.dir.getChildFile ("Vocanta/Vocanta.settings"))), files (checkInterval)
    {
        SettingsLocations locations;
        locations.userFile = file;
        locations.commonFile = temp.dir.getChildFile ("Common/Vocanta.settings");
        auto options = getSettingsOptions();
        options.millisecondsBeforeSaving = millisecondsBeforeSaving;
        files.open (locations, options, readMachineWideSettings);
        files.onSaveFailed = [this] (const SaveProblem& problem) { told.push_back (problem); };
        files.findProblem = [this] (const juce::File& f, juce::int64 bytes)
        {
            ++asked;
            return findSaveProblem (f, bytes);
        };
    }

    juce::PropertiesFile& settings() { return *files.getUserSettings(); }

    // What is found in the way of saving the settings as they are now.
    SaveProblem whyNotSaved() { return findSaveProblem (file, getSavedTextSize (settings())); }

    juce::String onDisk (const juce::String& key) const
    {
        return file.existsAsFile() ? Profile::readSettings (file)->getValue (key) : juce::String();
    }
};

// A folder of its own on a disk that is full (VOCANTA_FULL_DISK, which the test script sets): a file can
// still be made there, but not a byte written into it. Other tests may use the disk at the same time:
// nothing here fills or empties it, and the folder goes with what is in it.
struct FolderOnAFullDisk
{
    juce::File dir;   // invalid when there is no such disk

    FolderOnAFullDisk()
    {
        auto path = juce::SystemStats::getEnvironmentVariable ("VOCANTA_FULL_DISK", {});

       #if JUCE_WINDOWS
        // Wine shows the Linux file system as drive Z:.
        if (path.startsWithChar ('/'))
            path = "Z:" + path.replaceCharacter ('/', '\\');
       #endif

        if (path.isEmpty())
            return;

        if (! juce::File::isAbsolutePath (path))
        {
            ADD_FAILURE() << "VOCANTA_FULL_DISK is not a full path: " << path;
            return;
        }

        const auto folder = juce::File (path).getChildFile ("settings-" + juce::Uuid().toString());

        if (folder.createDirectory())
            dir = folder;
        else
            ADD_FAILURE() << "couldn't make a folder in " << path;
    }

    ~FolderOnAFullDisk()
    {
        if (dir != juce::File())
            dir.deleteRecursively();
    }
};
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
    EXPECT_EQ (s.whyNotSaved().reason, juce::String()) << "nothing in the way yet";

    ObstacleInTheWay obstacle (s.file, p.obstacle);
    obstacle.put();
    s.settings().setValue ("gateEnabled", false);
    ASSERT_FALSE (s.files.getUserSettings()->saveIfNeeded()) << "not in the way after all";

    const auto problem = s.whyNotSaved();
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
// stops the tries (each holds the program up) until a setting changes; after a change they go on. In the
// program the framework's own delayed save comes before the tries (3 s against 5 checks a second apart),
// and a save it makes counts as a success too; with its delay longer than the tries take, they come first.
enum class FirstSave { theFrameworks, theTries };

class SettingsLastingProblem : public testing::TestWithParam<std::tuple<Obstacle, FirstSave>> {};

TEST_P (SettingsLastingProblem, IsToldOnceAndStopsTheTriesUntilAChange)
{
    const auto [kind, first] = GetParam();

    if (! ObstacleInTheWay::existsHere (kind))
        GTEST_SKIP() << "not in the way here";

    const bool frameworkFirst = first == FirstSave::theFrameworks;
    SettingsUnderTest s (frameworkFirst ? SettingsUnderTest::delayAsInTheProgram() : getSettingsOptions().millisecondsBeforeSaving);
    ObstacleInTheWay obstacle (s.file, kind);
    obstacle.put();
    s.settings().setValue ("gateEnabled", true);
    EXPECT_FALSE (s.files.saveIfNeeded());
    ASSERT_EQ (s.told.size(), 1u);
    EXPECT_TRUE (s.told[0].lasting);
    EXPECT_EQ (s.told[0].reason, s.whyNotSaved().reason);

    // Taken away without a change: no try comes (after a passing problem one comes at the next check).
    obstacle.remove();
    pumpMessages (SettingsUnderTest::tick * 15);
    EXPECT_NE (s.onDisk ("gateEnabled"), "1");

    // A change while it is back: the saves after it fail again (the try too, which waits for the next
    // change then), and nothing more is told.
    obstacle.put();
    const auto askedBefore = s.asked;
    s.settings().setValue ("gateThreshold", -20.0);
    EXPECT_TRUE (pumpUntil ([&] { return s.asked > askedBefore; }, 5000));
    EXPECT_NE (s.onDisk ("gateThreshold"), "-20.0");
    EXPECT_EQ (s.told.size(), 1u);

    // Once it is gone, the next change gets everything written: by the framework's own delayed save as
    // the program times them, otherwise by the tries, well before the framework's save would.
    obstacle.remove();
    s.settings().setValue ("gateHold", 300.0);
    const auto changed = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (pumpUntil ([&] { return s.onDisk ("gateHold") == "300.0"; }, 5000));

    if (! frameworkFirst)
        EXPECT_LT (juce::Time::getMillisecondCounter() - changed, (juce::uint32) getSettingsOptions().millisecondsBeforeSaving);

    EXPECT_EQ (s.onDisk ("gateEnabled"), "1");
    EXPECT_EQ (s.onDisk ("gateThreshold"), "-20.0");

    // A new failure after a save (and the next check) is news again.
    pumpMessages (SettingsUnderTest::tick * 2);
    obstacle.put();
    s.settings().setValue ("gateHold", 400.0);
    EXPECT_FALSE (s.files.saveIfNeeded());
    EXPECT_EQ (s.told.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P (Obstacles, SettingsLastingProblem,
                          testing::Combine (testing::Values (Obstacle::folderInTheWay, Obstacle::fileForItsFolder, Obstacle::readOnlyFile),
                                            testing::Values (FirstSave::theFrameworks, FirstSave::theTries)),
                          [] (const auto& info)
                          {
                              const auto kind = std::get<0> (info.param);
                              return std::string (kind == Obstacle::folderInTheWay ? "FolderInTheWay"
                                                  : kind == Obstacle::fileForItsFolder ? "FileForItsFolder"
                                                                                       : "ReadOnlyFile")
                                   + (std::get<1> (info.param) == FirstSave::theFrameworks ? "_TimedAsInTheProgram"
                                                                                          : "_TriesFirst");
                          });

// The framework's own delayed save can write the file between two checks, and the user change a setting
// before the next: a failure after that is news all the same.
TEST (SettingsLastingProblem, IsNewsAgainOnceTheFrameworksOwnSaveWroteTheFile)
{
    SettingsUnderTest s (50, {}, 60 * 1000);
    ObstacleInTheWay obstacle (s.file, Obstacle::folderInTheWay);
    obstacle.put();
    s.settings().setValue ("gateEnabled", true);
    EXPECT_FALSE (s.files.saveIfNeeded());
    ASSERT_EQ (s.told.size(), 1u);

    obstacle.remove();
    s.settings().setValue ("gateHold", 300.0);
    ASSERT_TRUE (pumpUntil ([&] { return s.onDisk ("gateHold") == "300.0"; }, 5000));

    obstacle.put();
    s.settings().setValue ("gateHold", 400.0);
    EXPECT_FALSE (s.files.saveIfNeeded());
    EXPECT_EQ (s.told.size(), 2u);
}

//==============================================================================
// A full disk still lets an empty file be made; only writing fails. It lasts until somebody makes room:
// it is told at once with its reason, stops the tries until a setting changes, and is not waited for as
// the program ends.
TEST (SettingsOnAFullDisk, AreToldAtOnceWithTheReasonAndNotTriedUntilAChange)
{
    FolderOnAFullDisk disk;

    if (disk.dir == juce::File())
        GTEST_SKIP() << "VOCANTA_FULL_DISK names no full disk to save on";

    SettingsUnderTest s (SettingsUnderTest::delayAsInTheProgram(), disk.dir.getChildFile ("Vocanta/Vocanta.settings"));
    s.settings().setValue ("gateEnabled", true);
    ASSERT_FALSE (s.files.saveIfNeeded()) << "the disk at VOCANTA_FULL_DISK has room";
    ASSERT_EQ (s.told.size(), 1u);
    EXPECT_EQ (s.told[0].reason, "the disk is full");
    EXPECT_TRUE (s.told[0].lasting);

    pumpMessages (SettingsUnderTest::tick * 15);
    EXPECT_EQ (s.asked, 1) << "tried again without a change";

    // The framework's own save after a change fails, then one try; nothing more is told.
    s.settings().setValue ("gateThreshold", -20.0);
    pumpMessages (SettingsUnderTest::tick * (SettingsFiles::ticksBeforeRetrying + 5));
    EXPECT_EQ (s.asked, 2);
    EXPECT_EQ (s.told.size(), 1u);

    const auto started = juce::Time::getMillisecondCounter();
    EXPECT_FALSE (s.files.saveBeforeExit (10000));
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 5000u) << "waited at the end for a full disk";

    // Neither the framework's temporary file nor the trial is left behind.
    EXPECT_EQ (s.file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

//==============================================================================
// A settings file that is never written (it could not be set aside at start, or there is no folder for it)
// was reported as it was opened: its changes get no tries and no second report that they couldn't be saved.
enum class NeverWritten { folderUnknown, notSetAside };

class SettingsNeverWritten : public testing::TestWithParam<NeverWritten> {};

TEST_P (SettingsNeverWritten, GetNoTriesAndNoReport)
{
    const bool notSetAside = GetParam() == NeverWritten::notSetAside;
    TempFolder temp;
    std::optional<juce::File> file = juce::File();
    const juce::String unreadable = "not settings";

   #if JUCE_WINDOWS
    HANDLE held = INVALID_HANDLE_VALUE;
   #endif

    if (notSetAside)
    {
        // An unreadable file that can't be moved: on Windows another program has it open without letting it
        // be moved; elsewhere (the tests may run as root, whom no permission stops) the name it would be
        // moved to is longer than a file name may be.
        file = temp.dir.getChildFile ((onWindows ? juce::String ("Vocanta") : juce::String::repeatedString ("v", 240)) + ".settings");
        ASSERT_TRUE (file->appendText (unreadable));   // written in place: a temporary name would be too long too
       #if JUCE_WINDOWS
        held = CreateFileW (file->getFullPathName().toWideCharPointer(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE (held, INVALID_HANDLE_VALUE);
       #endif
    }

    {
        SettingsUnderTest s (SettingsUnderTest::delayAsInTheProgram(), file);
        EXPECT_EQ (s.files.setAsideFailed, notSetAside);

        s.settings().setValue ("gateEnabled", true);
        EXPECT_FALSE (s.files.saveIfNeeded());
        pumpMessages (SettingsUnderTest::tick * (SettingsFiles::ticksBeforeRetrying + 10));
        EXPECT_FALSE (s.files.saveBeforeExit());

        EXPECT_EQ (s.asked, 0) << "a save was tried";
        EXPECT_TRUE (s.told.empty()) << s.told[0].reason;
    }

   #if JUCE_WINDOWS
    if (held != INVALID_HANDLE_VALUE)
        CloseHandle (held);
   #endif

    if (notSetAside)
        EXPECT_EQ (file->loadFileAsString(), unreadable);
}

INSTANTIATE_TEST_SUITE_P (Cases, SettingsNeverWritten, testing::Values (NeverWritten::folderUnknown, NeverWritten::notSetAside),
                          [] (const auto& info)
                          { return std::string (info.param == NeverWritten::folderUnknown ? "FolderUnknown" : "NotSetAside"); });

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
        s.files.findProblem = [&held, inner = held.finder()] (const juce::File& f, juce::int64 bytes)
        {
            const auto problem = inner (f, bytes);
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
