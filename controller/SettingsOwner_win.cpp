/*
 * Reads the machine-wide settings file on Windows through one open handle, so that its text and
 * the owner and access entries of the file and its folder all describe the same object.
 * readMachineWideSettings opens the file while letting others only read it, reads the file's
 * security through that handle, finds the folder from the handle's own path and reads its
 * security, then reads the whole text. readSecurityDescriptor turns a descriptor into the owner
 * and entries that whyItMayNotNameCodeToLoad judges. Any step that fails leaves its part unknown
 * or the file not opened, and those count as refusals.
 */
#include "SettingsFiles.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

// The shared decision code tests rights as plain numbers, so each constant must equal its Windows
// value; a mismatch stops the build.
static_assert (AccessRights::writeData == FILE_WRITE_DATA && AccessRights::writeData == FILE_ADD_FILE
               && AccessRights::appendData == FILE_APPEND_DATA && AccessRights::deleteChild == FILE_DELETE_CHILD
               && AccessRights::deleteObject == DELETE && AccessRights::writeDac == WRITE_DAC
               && AccessRights::writeOwner == WRITE_OWNER && AccessRights::fullControl == FILE_ALL_ACCESS
               && AccessRights::genericAll == GENERIC_ALL
               && AccessRights::genericWrite == GENERIC_WRITE);

namespace
{
// Returns an empty string for a null, invalid or unconvertible SID, which the decision treats as
// an unknown account; LocalFree releases the text that ConvertSidToStringSidW allocated.
juce::String sidText (PSID sid)
{
    juce::String result;
    LPWSTR text = nullptr;

    if (sid != nullptr && IsValidSid (sid) && ConvertSidToStringSidW (sid, &text))
    {
        result = juce::String (text);
        LocalFree (text);
    }

    return result;
}
} // namespace

ObjectSecurity readSecurityDescriptor (void* descriptor)
{
    ObjectSecurity security;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    BOOL ownerDefaulted = FALSE, daclPresent = FALSE, daclDefaulted = FALSE;

    // On any failure known stays false, which is reported as permissions that couldn't be read.
    if (descriptor == nullptr || ! IsValidSecurityDescriptor (descriptor)
        || ! GetSecurityDescriptorOwner (descriptor, &owner, &ownerDefaulted)
        || ! GetSecurityDescriptorDacl (descriptor, &daclPresent, &dacl, &daclDefaulted))
        return security;

    security.known = true;
    security.ownerSid = sidText (owner);

    // Without an access list (none at all, or an empty pointer) everybody may do everything.
    if (! daclPresent)
        dacl = nullptr;

    security.hasAccessList = dacl != nullptr;

    for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i)
    {
        void* ace = nullptr;

        // A failed GetAce marks the whole object unknown, so that a partial list can't hide an
        // entry that grants something.
        if (! GetAce (dacl, i, &ace))
        {
            security.known = false;
            break;
        }

        const auto* header = static_cast<const ACE_HEADER*> (ace);
        AccessEntry entry;
        // Inherit-only entries are kept, but findOtherAccountThatMay skips them.
        entry.inheritOnly = (header->AceFlags & INHERIT_ONLY_ACE) != 0;

        switch (header->AceType)
        {
            case ACCESS_ALLOWED_ACE_TYPE:
            case ACCESS_DENIED_ACE_TYPE:
            case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:
            case ACCESS_DENIED_CALLBACK_ACE_TYPE:
            {
                // These share one layout: the header, the rights, then the account.
                const auto* simple = static_cast<const ACCESS_ALLOWED_ACE*> (ace);
                entry.rights = simple->Mask;
                entry.sid = sidText ((PSID) &simple->SidStart);
                // Deny entries are kept with allows false and never count as a grant.
                entry.allows = header->AceType == ACCESS_ALLOWED_ACE_TYPE || header->AceType == ACCESS_ALLOWED_CALLBACK_ACE_TYPE;
                break;
            }

            // The sid stays empty here, so whoElseMay reports an entry it can't read instead of
            // naming an account.
            default:
                // An entry of a kind not read here might grant anything to anyone.
                entry.rights = 0xffffffff;
                break;
        }

        security.entries.push_back (entry);
    }

    return security;
}

namespace
{
ObjectSecurity readSecurity (HANDLE handle)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;

    // Only the owner and the access list are asked for; a failure returns an ObjectSecurity whose
    // known is false.
    if (GetSecurityInfo (handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                         nullptr, nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return {};

    auto security = readSecurityDescriptor (descriptor);
    LocalFree (descriptor);
    return security;
}

// The folder the open file is in, as the file system names it now (not the path it was asked by).
juce::String getFolderOfOpenFile (HANDLE file)
{
    std::vector<wchar_t> path (1024);

    for (;;)
    {
        // When the buffer is too small, the returned length is the size needed, so the buffer
        // grows and the call repeats; a length below the buffer size means the whole path fit.
        const auto length = GetFinalPathNameByHandleW (file, path.data(), (DWORD) path.size(), FILE_NAME_NORMALIZED);

        if (length == 0)
            return {};

        if (length < path.size())
            break;

        path.resize (length + 1);
    }

    const auto full = juce::String (path.data());
    return full.upToLastOccurrenceOf ("\\", false, false);
}
} // namespace

MachineWideSettings readMachineWideSettings (const juce::File& file)
{
    MachineWideSettings result;

    // Nobody may write, rename or delete the file while it is open here.
    const auto handle = CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_READ | READ_CONTROL,
                                     FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);

    if (handle == INVALID_HANDLE_VALUE)
        return result;

    result.file = readSecurity (handle);

    if (const auto folderPath = getFolderOfOpenFile (handle); folderPath.isNotEmpty())
    {
        // READ_CONTROL is enough to read the folder's security, and FILE_FLAG_BACKUP_SEMANTICS is
        // needed to open a folder at all; if this fails, folder stays unknown and the file may not
        // name code to load.
        const auto folder = CreateFileW (folderPath.toWideCharPointer(), READ_CONTROL,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);

        if (folder != INVALID_HANDLE_VALUE)
        {
            result.folder = readSecurity (folder);
            CloseHandle (folder);
        }
    }

    // A settings file is small: anything past this is not one.
    constexpr LONGLONG maximumSize = 64 * 1024 * 1024;
    LARGE_INTEGER size {};

    // If the size query fails or the file is over 67,108,864 bytes, opened stays false.
    if (GetFileSizeEx (handle, &size) && size.QuadPart <= maximumSize)
    {
        juce::MemoryBlock data ((size_t) size.QuadPart);
        DWORD total = 0;

        // ReadFile may return fewer bytes than asked, so reading goes on until the buffer is full,
        // an error occurs or zero bytes come back.
        while (total < (DWORD) data.getSize())
        {
            DWORD read = 0;

            if (! ReadFile (handle, static_cast<char*> (data.getData()) + total, (DWORD) data.getSize() - total, &read, nullptr)
                || read == 0)
                break;

            total += read;
        }

        // A short read leaves opened false, so open() takes no keys from the file.
        if (total == (DWORD) data.getSize())
        {
            result.opened = true;
            result.text = juce::String::createStringFromData (data.getData(), (int) data.getSize());
        }
    }

    // The handle is closed only now, so the file stayed locked against writes, renames and deletes
    // through both checks and the read.
    CloseHandle (handle);
    return result;
}
