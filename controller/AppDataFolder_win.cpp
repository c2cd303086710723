/*
 * Asks the Windows shell for the user's roaming application data folder, giving an invalid File on
 * failure.
 */
#include "SettingsFiles.h"

#include <windows.h>
#include <shlobj.h>

juce::File getUserAppDataFolder()
{
    WCHAR path[MAX_PATH + 1] = {};

    if (! SHGetSpecialFolderPathW (nullptr, path, CSIDL_APPDATA, FALSE) || path[0] == 0)
        return {};

    return juce::File (juce::String (path));
}
