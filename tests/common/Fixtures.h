#pragma once

#include <juce_core/juce_core.h>

// Failing comparisons of string lists show their items.
namespace juce
{
inline void PrintTo (const StringArray& lines, std::ostream* os)
{
    *os << (lines.isEmpty() ? juce::String ("{}") : "{ \"" + lines.joinIntoString ("\", \"") + "\" }");
}
} // namespace juce

namespace vocanta::test
{
// The fixture plugins built with the tests (tests/fixtures), found next to the test programs.
enum class FixtureFormat { vst2, vst3 };

juce::File fixtureRoot();
// name is the plugin's name, e.g. "Vocanta Test Gain"; the result is what JUCE's format takes as the
// plugin's file on this system.
juce::File fixturePlugin (const juce::String& name, FixtureFormat format);

// A fresh, empty folder under the system's temporary folder, removed again by its destructor.
struct TempFolder
{
    TempFolder();
    ~TempFolder();
    juce::File dir;
};
} // namespace vocanta::test
