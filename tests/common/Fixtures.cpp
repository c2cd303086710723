#include "Fixtures.h"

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

TempFolder::TempFolder()
    : dir (juce::File::getSpecialLocation (juce::File::tempDirectory)
               .getNonexistentChildFile ("vocanta-test", "", false))
{
    dir.createDirectory();
}

TempFolder::~TempFolder()
{
    dir.deleteRecursively();
}
} // namespace vocanta::test
