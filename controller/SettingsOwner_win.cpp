#include "SettingsFiles.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

juce::String getFileOwnerSid (const juce::File& file)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;

    if (GetNamedSecurityInfoW (file.getFullPathName().toWideCharPointer(), SE_FILE_OBJECT,
                               OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, &descriptor)
        != ERROR_SUCCESS)
        return {};

    juce::String result;
    LPWSTR text = nullptr;

    if (owner != nullptr && ConvertSidToStringSidW (owner, &text))
    {
        result = juce::String (text);
        LocalFree (text);
    }

    LocalFree (descriptor);
    return result;
}

bool isOwnedByAdministrators (const juce::File& file)
{
    return file.existsAsFile() && isAdministratorsSid (getFileOwnerSid (file));
}
