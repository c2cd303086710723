#include "SettingsFiles.h"

#include <sys/stat.h>

bool isOwnedByAdministrators (const juce::File& file)
{
    struct stat info {};

    return file.existsAsFile() && stat (file.getFullPathName().toRawUTF8(), &info) == 0 && info.st_uid == 0;
}
