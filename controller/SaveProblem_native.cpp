#include "SettingsFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace
{
SaveProblem fromError (int error)
{
    switch (error)
    {
        case ENOSPC:  return { "the disk is full", true };
        case EDQUOT:  return { "your disk quota is used up", true };
        default:      return {};
    }
}

// Writes as many bytes as the save needs into a new file beside the settings file, then removes it.
// Returns 0, or the error the writing ran into.
int tryWritingBeside (const juce::File& file, juce::int64 bytes)
{
    const auto trial = file.getSiblingFile ("." + file.getFileName() + "-"
                                            + juce::String::toHexString (juce::Random().nextInt()) + ".tmp");
    const auto path = trial.getFullPathName();
    const int fd = open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);

    if (fd < 0)
        return errno;

    int error = 0;
    const char zeros[4096] = {};

    for (auto left = juce::jmax ((juce::int64) 1, bytes); left > 0 && error == 0;)
    {
        const auto written = write (fd, zeros, (size_t) juce::jmin (left, (juce::int64) sizeof (zeros)));

        if (written > 0)
            left -= written;
        else if (written == 0)
            error = EIO;   // no progress, and no reason given
        else if (errno != EINTR)
            error = errno;
    }

    // Some file systems find out that there is no room only when the data goes to the disk.
    if (error == 0 && fsync (fd) != 0)
        error = errno;

    if (close (fd) != 0 && error == 0)
        error = errno;

    unlink (path.toRawUTF8());
    return error;
}
} // namespace

SaveProblem findSystemSaveProblem (const juce::File& file, juce::int64 bytesToWrite)
{
    // Here a file is replaced by renaming another over it, which only its folder's permissions decide.
    if (file.getParentDirectory().isDirectory() && ! file.getParentDirectory().hasWriteAccess())
        return { "its folder can't be written to", true };

    // The new text is written into a file beside it first.
    return fromError (tryWritingBeside (file, bytesToWrite));
}
