#include "SettingsFiles.h"

#include <windows.h>

// MinGW's headers lack it.
#ifndef ERROR_DISK_QUOTA_EXCEEDED
 #define ERROR_DISK_QUOTA_EXCEEDED 1295L
#endif

namespace
{
SaveProblem fromError (DWORD error, const juce::String& what)
{
    switch (error)
    {
        // Another program has the file open without letting it be replaced; it lets go by itself.
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:      return { "another program has the file open", false };
        case ERROR_ACCESS_DENIED:       return { "Windows denies access to " + what, true };
        case ERROR_WRITE_PROTECT:       return { "the disk is write-protected", true };
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:    return { "the disk is full", true };
        case ERROR_DISK_QUOTA_EXCEEDED: return { "your disk quota is used up", true };
        default:                        return {};
    }
}
} // namespace

SaveProblem findSystemSaveProblem (const juce::File& file, juce::int64 bytesToWrite)
{
    const auto path = file.getFullPathName();
    const auto attributes = GetFileAttributesW (path.toWideCharPointer());

    if (attributes != INVALID_FILE_ATTRIBUTES)
    {
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
            return { "the file is read-only", true };

        // Opened for what replacing it needs while sharing everything: only another program's handle
        // or the file's permissions refuse.
        const auto handle = CreateFileW (path.toWideCharPointer(), GENERIC_WRITE | DELETE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);

        if (handle == INVALID_HANDLE_VALUE)
        {
            if (auto problem = fromError (GetLastError(), "the file"); problem.reason.isNotEmpty())
                return problem;
        }
        else
        {
            CloseHandle (handle);
        }
    }

    // The new text is written into a file beside it first. A full disk still lets the file be made: only
    // writing as many bytes as the save needs shows it.
    const auto trial = file.getParentDirectory()
                           .getChildFile ("." + file.getFileName() + "-" + juce::String::toHexString (juce::Random().nextInt()) + ".tmp");
    const auto handle = CreateFileW (trial.getFullPathName().toWideCharPointer(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);

    if (handle == INVALID_HANDLE_VALUE)
        return fromError (GetLastError(), "its folder");

    DWORD error = ERROR_SUCCESS;
    const char zeros[4096] = {};

    for (auto left = juce::jmax ((juce::int64) 1, bytesToWrite); left > 0 && error == ERROR_SUCCESS;)
    {
        DWORD written = 0;

        if (! WriteFile (handle, zeros, (DWORD) juce::jmin (left, (juce::int64) sizeof (zeros)), &written, nullptr))
            error = GetLastError();
        else if (written == 0)
            error = ERROR_WRITE_FAULT;   // no progress, and no reason given
        else
            left -= written;
    }

    if (error == ERROR_SUCCESS && ! FlushFileBuffers (handle))
        error = GetLastError();

    CloseHandle (handle);
    return error == ERROR_SUCCESS ? SaveProblem() : fromError (error, "its folder");
}
