#pragma once

#include "controller/ChainFiles.h"

#include <set>

// The file operations of a chain rename over real files, made to fail one at a time or to behave as
// they do under Wine.
namespace vocanta::test
{
// A move as the framework makes it on Windows and Wine carries it out on its Linux file system. Between
// two spellings of one name, Wine finds the file itself at the new name: it reports the move as done and
// changes nothing. Onto a name that another entry answers to with letter case ignored, the framework
// first removes the target, and Wine resolves that to the other entry.
inline bool moveAsUnderWine (const juce::File& from, const juce::File& to)
{
    const auto folder = to.getParentDirectory();

    if (! from.exists())
        return false;

    if (from.getParentDirectory().getFullPathName() == folder.getFullPathName()
        && from.getFileName().equalsIgnoreCase (to.getFileName()))
        return true;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
    {
        const auto found = entry.getFile();

        if (found.getFileName().equalsIgnoreCase (to.getFileName()) && found.getFullPathName() != from.getFullPathName())
        {
            if (! found.deleteFile())
                return false;

            break;
        }
    }

    return from.moveFileTo (to);
}

struct ScriptedFileOperations
{
    bool asUnderWine = false;
    std::set<int> failingMoves;   // numbered from 1 in the order they are asked for
    bool copyFails = false;
    bool removeFails = false;     // as when something holds the file

    int moves = 0;
    juce::StringArray calls;      // what was asked, for the messages of failed checks

    ChainFileOperations make()
    {
        ChainFileOperations operations;

        operations.move = [this] (const juce::File& from, const juce::File& to)
        {
            calls.add ("move " + from.getFileName() + " -> " + to.getFileName());

            if (failingMoves.count (++moves) != 0)
                return false;

            return asUnderWine ? moveAsUnderWine (from, to) : from.moveFileTo (to);
        };

        operations.copy = [this] (const juce::File& from, const juce::File& to)
        {
            calls.add ("copy " + from.getFileName() + " -> " + to.getFileName());
            return ! copyFails && from.copyFileTo (to);
        };

        operations.remove = [this] (const juce::File& file)
        {
            calls.add ("remove " + file.getFileName());
            return ! removeFails && file.deleteFile();
        };

        return operations;
    }
};

// A folder holds two entries whose names differ only in letter case where the file system keeps them
// apart (Linux; on Windows only in folders made case sensitive).
inline bool keepsNamesApartByLetterCase (const juce::File& folder)
{
    const auto probe = folder.getChildFile ("letter-case-probe");
    const auto other = folder.getChildFile ("LETTER-CASE-PROBE");
    const auto apart = probe.replaceWithText ("a") && other.replaceWithText ("b") && probe.loadFileAsString() == "a";
    probe.deleteFile();
    other.deleteFile();
    return apart;
}
} // namespace vocanta::test
