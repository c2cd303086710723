#include "SettingsFiles.h"

SaveProblem findSystemSaveProblem (const juce::File& file)
{
    // Here a file is replaced by renaming another over it, which only its folder's permissions decide.
    if (file.getParentDirectory().isDirectory() && ! file.getParentDirectory().hasWriteAccess())
        return { "its folder can't be written to", true };

    return {};
}
