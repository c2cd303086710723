#include "Fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace vocanta::test
{
juce::File fixtureRoot()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
        .getParentDirectory()
        .getSiblingFile ("fixtures");
}

juce::File fixturePlugin (const juce::String& name, FixtureFormat format)
{
   #if JUCE_WINDOWS
    const juce::String vst2Suffix = ".dll", vst3Arch = "x86_64-win", vst3Suffix = ".vst3";
   #else
    const juce::String vst2Suffix = ".so", vst3Arch = "x86_64-linux", vst3Suffix = ".so";
   #endif
    if (format == FixtureFormat::vst2)
        return fixtureRoot().getChildFile ("vst2").getChildFile (name + vst2Suffix);
    const auto bundle = fixtureRoot().getChildFile ("vst3").getChildFile (name + ".vst3");
   #if JUCE_WINDOWS
    // On Windows JUCE 7.0.5 finds no types in the bundle folder itself, only in its inner binary.
    return bundle.getChildFile ("Contents").getChildFile (vst3Arch).getChildFile (name + vst3Suffix);
   #else
    return bundle;
   #endif
}

// Test programs run side by side (ctest -j): a folder is claimed by a create that fails when the
// folder already exists, because a look for a free name followed by a create lets two processes
// take the same one, and the first to finish then deletes the other's files.
TempFolder::TempFolder()
{
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);

    for (int number = 1; number <= 100000; ++number)
    {
        const auto candidate = temp.getChildFile ("vocanta-test-" + juce::String (number));
        std::error_code error;

        if (std::filesystem::create_directory (std::filesystem::u8path (candidate.getFullPathName().toStdString()),
                                               error))
        {
            dir = candidate;
            return;
        }

        if (error && error != std::errc::file_exists)
            break;
    }

    // Going on without a folder would put the test's files next to the system's root.
    std::fprintf (stderr, "No temporary folder could be made in %s\n", temp.getFullPathName().toRawUTF8());
    std::abort();
}

TempFolder::~TempFolder()
{
    dir.deleteRecursively();
}
} // namespace vocanta::test
