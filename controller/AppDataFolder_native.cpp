/*
 * Returns the user's application data folder through the framework's own lookup.
 */
#include "SettingsFiles.h"

juce::File getUserAppDataFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
}
