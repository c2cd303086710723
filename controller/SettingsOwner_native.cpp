#include "SettingsFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Unix owners and modes in the terms the decision reads: root is the system, other accounts are named as
// Windows names Unix users and groups; whoever a write bit lets in may change the file (or, for a folder,
// add and delete files in it).
ObjectSecurity describe (const struct stat& info, bool isFolder)
{
    using namespace AccessRights;
    const auto changes = isFolder ? writeData | deleteChild : writeData | appendData;

    ObjectSecurity security;
    security.known = true;
    security.hasAccessList = true;
    security.ownerSid = info.st_uid == 0 ? juce::String ("S-1-5-18") : "S-1-22-1-" + juce::String ((int) info.st_uid);

    if ((info.st_mode & S_IWGRP) != 0)
        security.entries.push_back ({ "S-1-22-2-" + juce::String ((int) info.st_gid), changes });

    if ((info.st_mode & S_IWOTH) != 0)
        security.entries.push_back ({ "S-1-1-0", changes });

    return security;
}
} // namespace

MachineWideSettings readMachineWideSettings (const juce::File& file)
{
    MachineWideSettings result;
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);

    if (fd < 0)
        return result;

    struct stat info {};
    struct stat folderInfo {};

    if (fstat (fd, &info) == 0 && S_ISREG (info.st_mode))
    {
        result.file = describe (info, false);

        if (stat (file.getParentDirectory().getFullPathName().toRawUTF8(), &folderInfo) == 0)
            result.folder = describe (folderInfo, true);

        juce::MemoryOutputStream data;
        char buffer[8192];
        ssize_t n = 0;

        while ((n = ::read (fd, buffer, sizeof (buffer))) > 0)
            data.write (buffer, (size_t) n);

        if (n == 0)
        {
            result.opened = true;
            result.text = juce::String::createStringFromData (data.getData(), (int) data.getDataSize());
        }
    }

    ::close (fd);
    return result;
}
