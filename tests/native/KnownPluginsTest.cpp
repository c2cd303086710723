// The known-plugin list, the scanned formats and the plugin folders as kept in the settings file.

#include "ControllerTestSupport.h"
#include "controller/KnownPlugins.h"
#include "controller/SettingsFiles.h"
#include "engine/PluginLoading.h"
#include "Fixtures.h"

#include <gtest/gtest.h>

namespace
{
using vocanta::test::fixtureRoot;
using vocanta::test::TempFolder;

// The program's formats, in its order.
struct Formats
{
    Formats()
    {
        manager.addFormat (new juce::VSTPluginFormat());
        manager.addFormat (new juce::VST3PluginFormat());
    }

    juce::AudioPluginFormat& vst()  { return *manager.getFormat (0); }
    juce::AudioPluginFormat& vst3() { return *manager.getFormat (1); }

    juce::AudioPluginFormatManager manager;
};

// The user's settings file in a folder of its own; a new object is what the next run reads.
std::unique_ptr<juce::PropertiesFile> openSettings (const TempFolder& folder)
{
    return std::make_unique<juce::PropertiesFile> (folder.dir.getChildFile ("Vocanta.settings"),
                                                   getSettingsOptions());
}

juce::StringArray describe (const juce::KnownPluginList& list)
{
    juce::StringArray lines;

    for (auto& d : list.getTypes())
        lines.add (d.pluginFormatName + " " + d.name + " " + d.fileOrIdentifier);

    return lines;
}

// Scans the fixture plugins of both formats as the Scanning dialog does, one file at a time. The
// crashing fixture is named in the crash-recovery file, as after a scan that it took down.
void scanFixtures (juce::KnownPluginList& list, Formats& formats, const juce::File& pedal)
{
    const juce::File folders[] = { fixtureRoot().getChildFile ("vst2"), fixtureRoot().getChildFile ("vst3") };
    juce::StringArray crashed;

    for (int f = 0; f < 2; ++f)
        for (auto& id : formats.manager.getFormat (f)->searchPathsForPlugins (juce::FileSearchPath (folders[f].getFullPathName()),
                                                                               true))
            if (id.contains ("Crash"))
                crashed.add (id);

    ASSERT_GE (crashed.size(), 2);
    pedal.replaceWithText (crashed.joinIntoString ("\n"));

    for (int f = 0; f < 2; ++f)
    {
        juce::PluginDirectoryScanner scanner (list, *formats.manager.getFormat (f),
                                              juce::FileSearchPath (folders[f].getFullPathName()), true, pedal);
        juce::String name;

        while (scanner.scanNextFile (true, name)) {}
    }
}

//==============================================================================
// The list comes back in its stored order after every restart, so that the first-match rules of plugin
// loading keep picking the same one of two plugins of the same name.
TEST (KnownPlugins, ScannedListSurvivesRestartsInTheSameOrder)
{
    TempFolder folder;
    Formats formats;
    const auto pedal = folder.dir.getChildFile ("ScanInProgress.txt");

    juce::KnownPluginList scanned;
    scanFixtures (scanned, formats, pedal);

    const auto scannedOrder = describe (scanned);
    ASSERT_GE (scannedOrder.size(), 6) << scannedOrder.joinIntoString ("\n");   // Gain, Gain Editor, Synth per format
    ASSERT_GE (scanned.getBlacklistedFiles().size(), 2);

    // Stored in a chain file as name and maker only, as a chain from another machine would be.
    juce::PluginDescription stored;
    stored.name = "Vocanta Test Gain";
    stored.manufacturerName = scanned.getTypes()[0].manufacturerName;
    const auto firstMatch = findKnownType (stored, scanned);
    ASSERT_NE (firstMatch, nullptr);

    {
        auto settings = openSettings (folder);
        KnownPlugins::save (scanned, *settings);
    }

    juce::String storedText;

    for (int run = 1; run <= 3; ++run)
    {
        SCOPED_TRACE ("run " + juce::String (run));
        auto settings = openSettings (folder);

        if (run == 1)
            storedText = settings->getValue ("knownPlugins");

        juce::KnownPluginList list;
        KnownPlugins::load (list, *settings);

        EXPECT_EQ (describe (list).joinIntoString ("\n"), scannedOrder.joinIntoString ("\n"));
        EXPECT_EQ (list.getBlacklistedFiles(), scanned.getBlacklistedFiles());

        const auto match = findKnownType (stored, list);
        ASSERT_NE (match, nullptr);
        EXPECT_EQ (match->pluginFormatName, firstMatch->pluginFormatName);
        EXPECT_EQ (match->fileOrIdentifier, firstMatch->fileOrIdentifier);

        // Saving what was loaded writes the same text again.
        KnownPlugins::save (list, *settings);
        EXPECT_EQ (settings->getValue ("knownPlugins"), storedText);
    }
}

// The same through the program's own restarts: scanned into the running controller (which saves on the
// list's change messages and at shutdown), with its own crash-recovery file.
TEST (KnownPlugins, ControllerKeepsTheScannedOrderOverRestarts)
{
    vocanta::test::Profile profile;
    juce::StringArray scannedOrder, blacklisted;

    {
        auto controller = profile.start();
        Formats formats;
        scanFixtures (controller->audioEngine.knownPluginList, formats, controller->getScanInProgressFile());
        vocanta::test::pumpMessages (50);

        scannedOrder = describe (controller->audioEngine.knownPluginList);
        blacklisted = controller->audioEngine.knownPluginList.getBlacklistedFiles();
        ASSERT_GE (scannedOrder.size(), 6);
        EXPECT_EQ (controller->getScanInProgressFile(), profile.vocantaFolder().getChildFile ("ScanInProgress.txt"));

        // As the program ends: the change message may still be on its way on a slow machine.
        controller->shutdown();
    }

    for (int run = 1; run <= 2; ++run)
    {
        SCOPED_TRACE ("restart " + juce::String (run));
        auto controller = profile.start();
        EXPECT_EQ (describe (controller->audioEngine.knownPluginList).joinIntoString ("\n"),
                   scannedOrder.joinIntoString ("\n"));
        EXPECT_EQ (controller->audioEngine.knownPluginList.getBlacklistedFiles(), blacklisted);
    }
}

// A scan changes the list once per plugin file, and each change message arrives before the next file.
// Saving the whole settings file for each made the bytes written grow with the square of the plugins
// found: during a scan the file is written at most once in 3 s, and once more as the scan ends, with
// everything it found.
TEST (KnownPlugins, AScanSavesAtMostOnceIn3SecondsAndAtItsEnd)
{
    vocanta::test::Profile profile;
    auto controller = profile.start();
    auto& list = controller->audioEngine.knownPluginList;
    const auto file = profile.userFile();

    // Each plugin makes the stored list longer: every write shows as a new size.
    auto lastSize = file.getSize();
    std::vector<double> writes;
    int plugins = 0;
    const auto started = juce::Time::getMillisecondCounterHiRes();

    auto findPlugin = [&]
    {
        juce::PluginDescription d;
        d.name = "Plugin " + juce::String (plugins);
        d.pluginFormatName = "VST3";
        d.fileOrIdentifier = "/plugins/Plugin" + juce::String (plugins) + ".vst3";
        d.uniqueId = ++plugins;
        list.addType (d);
    };

    // A scan of a little over 3 s, a plugin file every 10 ms or so.
    while (juce::Time::getMillisecondCounterHiRes() - started < 3300.0)
    {
        findPlugin();
        vocanta::test::pumpMessages (10);

        if (const auto size = file.getSize(); size != lastSize)
        {
            writes.push_back (juce::Time::getMillisecondCounterHiRes());
            lastSize = size;
        }
    }

    // At once after a quiet spell, then once the 3 s are over.
    EXPECT_GE (writes.size(), 2u);

    for (size_t i = 1; i < writes.size(); ++i)
        EXPECT_GE (writes[i] - writes[i - 1], 2900.0) << "write " << i;

    // The last file, and the scan's end as the Scanning dialog ends it: everything found is on disk at once.
    findPlugin();
    controller->saveKnownPlugins();
    auto stored = juce::parseXML (vocanta::test::Profile::readSettings (file)->getValue ("knownPlugins"));
    ASSERT_NE (stored, nullptr);
    EXPECT_EQ (stored->getNumChildElements(), plugins);
}

// Whatever the list held before is replaced, also by nothing when the stored value cannot be used.
TEST (KnownPlugins, UnreadableOrForeignValuesLeaveAnEmptyList)
{
    const char* values[] = { "", "not xml <", "<PLUGINS><PLUGIN name=\"x\"/></PLUGINS>" };

    for (auto* value : values)
    {
        SCOPED_TRACE (value);
        TempFolder folder;
        auto settings = openSettings (folder);
        settings->setValue ("knownPlugins", juce::String (value));

        juce::KnownPluginList list;
        juce::PluginDescription leftOver;
        leftOver.name = "Left Over";
        leftOver.pluginFormatName = "VST3";
        leftOver.fileOrIdentifier = "/plugins/LeftOver.vst3";
        ASSERT_TRUE (list.addType (leftOver));
        list.addToBlacklist ("/plugins/Broken.vst3");

        KnownPlugins::load (list, *settings);

        EXPECT_EQ (list.getNumTypes(), 0);
        EXPECT_TRUE (list.getBlacklistedFiles().isEmpty());
    }
}

//==============================================================================
struct ScanDueCase
{
    const char* label;
    int plugins;
    const char* scannedFormats;   // nullptr: the key is absent
    bool due;
};

class NeedsPluginScan : public testing::TestWithParam<ScanDueCase> {};

TEST_P (NeedsPluginScan, WhenNothingIsKnownOrAFormatIsNotScanned)
{
    const auto& c = GetParam();
    TempFolder folder;
    Formats formats;
    auto settings = openSettings (folder);

    if (c.scannedFormats != nullptr)
        settings->setValue ("scannedFormats", juce::String (c.scannedFormats));

    juce::KnownPluginList list;
    list.addToBlacklist ("/plugins/Broken.so");

    for (int i = 0; i < c.plugins; ++i)
    {
        juce::PluginDescription d;
        d.name = "Plugin " + juce::String (i);
        d.pluginFormatName = "VST3";
        d.fileOrIdentifier = "/plugins/" + d.name + ".vst3";
        d.uniqueId = d.deprecatedUid = i + 1;
        list.addType (d);
    }

    EXPECT_EQ (KnownPlugins::needsScan (list, formats.manager, *settings), c.due);
}

INSTANTIATE_TEST_SUITE_P (Table, NeedsPluginScan, testing::Values (
    ScanDueCase { "NothingStored",               0, nullptr,      true },
    ScanDueCase { "OnlyBlacklisted",             0, "VST;VST3",   true },
    ScanDueCase { "PluginsButNoFormatScanned",   2, nullptr,      true },
    ScanDueCase { "Vst2Missing",                 2, "VST3",       true },
    ScanDueCase { "Vst3Missing",                 2, "VST",        true },
    ScanDueCase { "LetterCaseCounts",            2, "vst;VST3",   true },
    ScanDueCase { "BothScanned",                 2, "VST;VST3",   false },
    ScanDueCase { "OtherOrderAndExtraNames",     2, "LV2;VST3;VST", false }),
    [] (const auto& info) { return std::string (info.param.label); });

TEST (NeedsPluginScan, NoFormatsNeedNoScanOnceSomethingIsKnown)
{
    TempFolder folder;
    auto settings = openSettings (folder);
    juce::AudioPluginFormatManager none;
    juce::KnownPluginList list;

    EXPECT_TRUE (KnownPlugins::needsScan (list, none, *settings));

    juce::PluginDescription d;
    d.name = "A";
    d.pluginFormatName = "VST3";
    d.fileOrIdentifier = "/a.vst3";
    list.addType (d);
    EXPECT_FALSE (KnownPlugins::needsScan (list, none, *settings));

    Formats formats;
    KnownPlugins::saveScannedFormats (formats.manager, *settings);
    EXPECT_EQ (openSettings (folder)->getValue ("scannedFormats"), "VST;VST3");   // saved at once
    EXPECT_FALSE (KnownPlugins::needsScan (list, formats.manager, *settings));
}

//==============================================================================
// A format's default folders as full paths. On Windows JUCE's VST format also lists the registry's
// VST folder, as an empty entry when there is none: that is no folder.
juce::FileSearchPath defaultsOf (juce::AudioPluginFormat& format)
{
    juce::FileSearchPath result;
    const auto defaults = format.getDefaultLocationsToSearch();

    for (int i = 0; i < defaults.getNumPaths(); ++i)
        if (defaults[i] != juce::File())
            result.addIfNotAlreadyThere (defaults[i]);

    return result;
}

juce::String ownFolder()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("my plugins").getFullPathName();
}

struct SyncCase
{
    const char* label;
    const char* formatsWithFolders;   // nullptr: absent
    const char* scannedFormats;       // nullptr: absent
    bool ownFolders;                  // "pluginFolders" holds ownFolder()
    const char* expectFormatsWithFolders;
    const char* expectScannedFormats;
    bool expectVst2Defaults, expectVst3Defaults;   // merged into "pluginFolders"
};

class SyncFormatsWithFolders : public testing::TestWithParam<SyncCase> {};

TEST_P (SyncFormatsWithFolders, TakesNewFormatsIntoAccountOnce)
{
    const auto& c = GetParam();
    TempFolder folder;
    Formats formats;

    {
        auto settings = openSettings (folder);

        if (c.formatsWithFolders != nullptr)
            settings->setValue ("formatsWithFolders", juce::String (c.formatsWithFolders));
        if (c.scannedFormats != nullptr)
            settings->setValue ("scannedFormats", juce::String (c.scannedFormats));
        if (c.ownFolders)
            settings->setValue ("pluginFolders", ownFolder());

        ASSERT_TRUE (settings->saveIfNeeded());
    }

    for (int run = 1; run <= 2; ++run)
    {
        SCOPED_TRACE ("start " + juce::String (run));
        auto settings = openSettings (folder);
        KnownPlugins::syncFormatsWithFolders (formats.manager, *settings);

        EXPECT_EQ (settings->getValue ("formatsWithFolders"), c.expectFormatsWithFolders);
        EXPECT_EQ (settings->getValue ("scannedFormats"), c.expectScannedFormats);

        if (! c.ownFolders)
        {
            EXPECT_FALSE (settings->containsKey ("pluginFolders"));
            EXPECT_FALSE (settings->containsKey ("lastPluginScanPath_VST"));
            EXPECT_FALSE (settings->containsKey ("lastPluginScanPath_VST3"));
            ASSERT_TRUE (settings->saveIfNeeded());
            continue;
        }

        juce::FileSearchPath expected (ownFolder());

        if (c.expectVst2Defaults)
            expected.addPath (defaultsOf (formats.vst()));
        if (c.expectVst3Defaults)
            expected.addPath (defaultsOf (formats.vst3()));

        EXPECT_EQ (settings->getValue ("pluginFolders"), expected.toString());
        EXPECT_EQ (KnownPlugins::getFolders (formats.manager, *settings).toString(), expected.toString());

        // The merged folders reached the disk at once; the per-format keys follow them.
        auto reread = openSettings (folder);
        EXPECT_EQ (reread->getValue ("pluginFolders"), expected.toString());

        const bool merged = c.expectVst2Defaults || c.expectVst3Defaults;
        EXPECT_EQ (reread->getValue ("lastPluginScanPath_VST3"), merged ? expected.toString() : juce::String());

        // The second start finds every format taken into account and changes nothing.
        ASSERT_TRUE (settings->saveIfNeeded());
    }
}

INSTANTIATE_TEST_SUITE_P (Table, SyncFormatsWithFolders, testing::Values (
    SyncCase { "FirstStart",             nullptr,    nullptr,    false, "VST;VST3", "",         false, false },
    SyncCase { "AllSeenDefaultFolders",  "VST;VST3", "VST;VST3", false, "VST;VST3", "VST;VST3", false, false },
    SyncCase { "AllSeenOwnFolders",      "VST;VST3", "VST;VST3", true,  "VST;VST3", "VST;VST3", false, false },
    SyncCase { "NewFormatDefaultFolders","VST",      "VST;VST3", false, "VST;VST3", "VST",      false, false },
    SyncCase { "NewFormatOwnFolders",    "VST",      "VST;VST3", true,  "VST;VST3", "VST",      false, true },
    SyncCase { "BothNewOwnFolders",      "",         "VST3;VST", true,  "VST;VST3", "",         true,  true },
    SyncCase { "LetterCaseCounts",       "vst;VST3", "VST;VST3", true,  "vst;VST3;VST", "VST3", true,  false }),
    [] (const auto& info) { return std::string (info.param.label); });

//==============================================================================
TEST (PluginFolders, OwnListPerFormatKeysAndDefaults)
{
    TempFolder folder;
    Formats formats;
    auto settings = openSettings (folder);

    juce::FileSearchPath defaults = defaultsOf (formats.vst());
    defaults.addPath (defaultsOf (formats.vst3()));

    // Nothing stored: the formats' defaults, each folder once.
    EXPECT_EQ (KnownPlugins::getFolders (formats.manager, *settings).toString(), defaults.toString());
    EXPECT_EQ (KnownPlugins::getDefaultFolders (formats.manager).toString(), defaults.toString());
    const auto defaultFolders = KnownPlugins::getDefaultFolders (formats.manager);

    for (int i = 0; i < defaultFolders.getNumPaths(); ++i)
        EXPECT_TRUE (defaultFolders[i] != juce::File()) << defaultFolders.toString();

    // Per-format keys without an own list: their union, in format order.
    const auto a = folder.dir.getChildFile ("a").getFullPathName();
    const auto b = folder.dir.getChildFile ("b;c").getFullPathName();
    settings->setValue ("lastPluginScanPath_VST", a);
    juce::FileSearchPath vst3Folders;
    vst3Folders.add (juce::File (b));
    vst3Folders.add (juce::File (a));
    settings->setValue ("lastPluginScanPath_VST3", vst3Folders.toString());
    juce::FileSearchPath expected;
    expected.add (juce::File (a));
    expected.add (juce::File (b));
    EXPECT_EQ (KnownPlugins::getFolders (formats.manager, *settings).toString(), expected.toString());

    // An own list wins, is saved at once and written to both per-format keys.
    KnownPlugins::setFolders (formats.manager, *settings, expected);
    {
        auto reread = openSettings (folder);
        EXPECT_EQ (reread->getValue ("pluginFolders"), expected.toString());
        EXPECT_EQ (reread->getValue ("lastPluginScanPath_VST"), expected.toString());
        EXPECT_EQ (KnownPlugins::getFolders (formats.manager, *reread).getNumPaths(), 2);
        EXPECT_EQ (KnownPlugins::getFolders (formats.manager, *reread)[1], juce::File (b));
    }

    // An empty own list removes the per-format keys, and the defaults do not come back.
    KnownPlugins::setFolders (formats.manager, *settings, {});
    {
        auto reread = openSettings (folder);
        EXPECT_TRUE (reread->containsKey ("pluginFolders"));
        EXPECT_FALSE (reread->containsKey ("lastPluginScanPath_VST"));
        EXPECT_FALSE (reread->containsKey ("lastPluginScanPath_VST3"));
        EXPECT_EQ (KnownPlugins::getFolders (formats.manager, *reread).getNumPaths(), 0);
    }

    // Without the own list the folders come from the per-format keys again (here: the defaults).
    settings->removeValue ("pluginFolders");
    EXPECT_EQ (KnownPlugins::getFolders (formats.manager, *settings).toString(), defaults.toString());
}

TEST (PluginFolders, UnionTreatsFoldersAsTheFileSystemDoes)
{
    TempFolder folder;
    Formats formats;
    auto settings = openSettings (folder);

    const auto lower = folder.dir.getChildFile ("plugins").getFullPathName();
    const auto upper = folder.dir.getChildFile ("PLUGINS").getFullPathName();
    settings->setValue ("lastPluginScanPath_VST", lower);
    settings->setValue ("lastPluginScanPath_VST3", upper);

    EXPECT_EQ (KnownPlugins::getFolders (formats.manager, *settings).getNumPaths(),
               juce::File::areFileNamesCaseSensitive() ? 2 : 1);
}
} // namespace
