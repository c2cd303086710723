#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

// Chain names and the library of chain files under the chains folder.
//
// A chain name is a path relative to the chains folder with "/" between folder levels
// ("Games/Loud" lives at <chains folder>/Games/Loud.vocantachain). Every function that touches
// the disk takes the chains folder as its first argument and sanitises the name it is given.

// Cleans a typed name part by part, so that it can only ever name a file inside the chains folder
// on Windows: parts are split at "/" and backslash, lose the characters Windows forbids, surrounding
// white space and trailing dots, and a part that is a Windows device name (CON, NUL, COM1...) gets an
// underscore after the device word. Empty parts are dropped; the result may be empty.
juce::String sanitiseChainName (const juce::String& name);

// The text after the last "/", or the whole name.
juce::String getChainNameLeaf (const juce::String& name);

// The text before the last "/", or empty.
juce::String getChainNameParent (const juce::String& name);

// The leaf alone when the folder part is empty, else folder part + "/" + leaf.
juce::String joinChainName (const juce::String& folderPart, const juce::String& leaf);

// Display order: top-level chains first, then chains grouped by folder, each in case-blind natural
// order. Names that this order holds equal are ordered by their exact text, so it is a strict
// weak ordering (usable with std::sort) for any names.
bool chainNameLess (const juce::String& a, const juce::String& b);

// The chain's file path; always inside the chains folder.
juce::File getChainFile (const juce::File& chainsFolder, const juce::String& name);

// True when the chain's file exists as a file.
bool chainExists (const juce::File& chainsFolder, const juce::String& name);

// The sanitised name with every level that exists on disk, the chain file included, spelt as it is
// there: Windows finds "games/loud" in "Games/Loud.vocantachain", and listChains shows the spelling on
// disk. Letter case is ignored, the exact spelling preferred; levels that do not exist stay as given.
juce::String spellChainNameAsOnDisk (const juce::File& chainsFolder, const juce::String& name);

// A sanitised name ("Chain" when nothing usable is left) with nothing on disk at its path yet,
// trying "Loud", "Loud 2", "Loud 3"... A folder counts as taken, and names are compared without
// regard to letter case, as Windows does. Folder levels that exist already take their spelling
// on disk (spellChainNameAsOnDisk), so the name matches what listChains will show.
juce::String makeUniqueChainName (const juce::File& chainsFolder, const juce::String& wantedName);

// Every chain file under the chains folder, in display order. Files whose name would not survive
// sanitising unchanged (hand-placed ones such as " Loud.vocantachain") are left out, since no other
// operation could reach them under the listed name.
juce::StringArray listChains (const juce::File& chainsFolder);

// The parsed VocantaChain element of the chain's file, or nullptr.
std::unique_ptr<juce::XmlElement> readChain (const juce::File& chainsFolder, const juce::String& name);

// Writes the chain file unless it already holds exactly the element's text; creates missing
// folders. False when the file could not be replaced; the old file is then left as it was.
bool writeChain (const juce::File& chainsFolder, const juce::String& name, const juce::XmlElement& chain);

// The file operations a rename uses: the framework's own unless a test puts others in (ones that fail,
// or that behave as another system's do).
struct ChainFileOperations
{
    std::function<bool (const juce::File& from, const juce::File& to)> move =
        [] (const juce::File& from, const juce::File& to) { return from.moveFileTo (to); };
    std::function<bool (const juce::File& from, const juce::File& to)> copy =
        [] (const juce::File& from, const juce::File& to) { return from.copyFileTo (to); };
    std::function<bool (const juce::File& file)> remove = [] (const juce::File& file) { return file.deleteFile(); };
};

// The chain file other than the one of `name` that answers to `newName` with letter case ignored, as
// Windows finds it (and removes it before a move onto that name), named as listChains shows it; empty
// when there is none. Folders that exist are taken as they are spelt on disk.
juce::String findOtherChainAnsweringTo (const juce::File& chainsFolder, const juce::String& name,
                                        const juce::String& newName);

// Moves a chain file to a name that is still free (no file or folder at its path, letter case
// ignored), into the new name's folders as they are spelt on disk where they exist. False when the
// target is taken, the old chain file is missing, or a move fails. A new name that differs from the
// file's only in letter case gives the one file its new spelling (false when only its folders would
// change), and is refused while another entry of the folder answers to it. After a false result the
// file is where it was, unless a change of letter case could move it back from its temporary name
// neither: then no chain of the old name exists until restoreInterruptedRenames has run. When it was
// copied back instead and the temporary copy could not be removed, temporaryCopyLeft names that copy.
bool renameChain (const juce::File& chainsFolder, const juce::String& oldName, const juce::String& newName,
                  const ChainFileOperations& operations = {}, juce::File* temporaryCopyLeft = nullptr);

// Brings back the chain files that a change of letter case left under its temporary name (the program
// ended halfway, or the file could be moved neither on nor back): each under the name it had before,
// which the remembered chain and the session's unsaved edits still use. Never over a chain file: a
// temporary copy with the same content is removed, any other is brought back under a free name beside
// it. Returns every chain brought back: the name it should have had with the name it got (the same name
// unless that was taken).
juce::StringPairArray restoreInterruptedRenames (const juce::File& chainsFolder);

// Moves the chain's file to the Recycle Bin, or deletes it when that fails. Only a file is ever
// touched; true when no chain file is left at the path.
bool deleteChain (const juce::File& chainsFolder, const juce::String& name);

// Why the chain's file cannot be written, moved or deleted, as the end of a sentence for the user: a
// folder at its path, a file where one of its folders should be, a read-only file; else otherwise.
juce::String describeChainFileProblem (const juce::File& chainsFolder, const juce::String& name,
                                      const juce::String& otherwise);

// The text form of chain and session files: XML declaration, default layout, "\r\n" line ends.
juce::String getXmlFileText (const juce::XmlElement& element);

// Replaces a file's content with the text in UTF-8 (no byte-order mark, written byte for byte)
// through a hidden temporary file beside it, which is only moved over the file once it has been
// written, flushed and checked completely. On failure the file keeps its old content and the
// temporary file is removed. The temporary file's name ends in ".tmp", so a left-over one never
// looks like a chain or session file.
bool replaceFileWithText (const juce::File& file, const juce::String& text);
