#include "ChainFiles.h"

#include <algorithm>

namespace
{
constexpr const char* chainFileExtension = ".vocantachain";

// Windows refuses these in file names; control characters included.
bool isForbiddenInName (juce::juce_wchar c)
{
    return c < 32 || juce::String (":*?\"<>|").containsChar (c);
}

// "CON", "nul.txt", "COM1 .x": Windows opens the device instead of a file for any of these, so
// the device word gets an underscore after it.
juce::String avoidDeviceName (const juce::String& part)
{
    const auto base = part.upToFirstOccurrenceOf (".", false, false).trimEnd();

    auto isDevice = [&base]
    {
        for (auto* word : { "CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$" })
            if (base.equalsIgnoreCase (word))
                return true;

        if (base.length() != 4 || ! (base.startsWithIgnoreCase ("COM") || base.startsWithIgnoreCase ("LPT")))
            return false;

        const auto digit = base[3];
        return (digit >= '0' && digit <= '9') || digit == 0xb9 || digit == 0xb2 || digit == 0xb3;
    };

    if (! isDevice())
        return part;

    return part.substring (0, base.length()) + "_" + part.substring (base.length());
}

juce::String sanitisePart (const juce::String& part)
{
    juce::String kept;

    for (auto p = part.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (! isForbiddenInName (c))
            kept += juce::String::charToString (c);
    }

    // Trimming trailing dots can uncover white space (and the other way round): repeat until stable.
    for (;;)
    {
        auto trimmed = kept.trim().trimCharactersAtEnd (". ");

        if (trimmed == kept)
            break;

        kept = trimmed;
    }

    return kept.isEmpty() ? kept : avoidDeviceName (kept);
}

juce::File childOf (const juce::File& folder, const juce::String& relativePath)
{
    // Not getChildFile: it would take a relative path starting with "~" for the home folder.
    return juce::File (juce::File::addTrailingSeparator (folder.getFullPathName()) + relativePath);
}

// The entry called `name` in `folder`, letter case ignored (the exact spelling preferred), or an
// invalid File when there is none.
juce::File findChildIgnoringCase (const juce::File& folder, const juce::String& name)
{
    juce::File sameButCase;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
    {
        const auto found = entry.getFile();

        if (found.getFileName() == name)
            return found;

        if (sameButCase == juce::File() && found.getFileName().equalsIgnoreCase (name))
            sameButCase = found;
    }

    if (sameButCase != juce::File())
        return sameButCase;

    // Windows can also reach an entry by its short 8.3 alias.
    const auto direct = childOf (folder, name);
    return direct.exists() ? direct : juce::File();
}

// An entry of the folder other than `own` whose name is `name` with letter case ignored, or an invalid
// File when there is none.
juce::File findOtherEntryIgnoringCase (const juce::File& folder, const juce::String& name, const juce::File& own)
{
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
    {
        const auto found = entry.getFile();

        // Exact paths: Windows compares File objects without regard to letter case.
        if (found.getFileName().equalsIgnoreCase (name) && found.getFullPathName() != own.getFullPathName())
            return found;
    }

    return {};
}

// The sanitised name with each level that exists on disk spelt as it is there (letter case ignored, the
// exact spelling preferred), and whatever lies at its chain file's path: an invalid File when nothing does.
struct ChainPathOnDisk
{
    juce::String name;
    juce::File entry;
};

ChainPathOnDisk findChainPathOnDisk (const juce::File& chainsFolder, const juce::String& sanitisedName)
{
    juce::StringArray levels;
    levels.addTokens (sanitisedName, "/", {});

    if (levels.isEmpty() || chainsFolder == juce::File())
        return { sanitisedName, {} };

    auto folder = chainsFolder;
    const auto leafIndex = levels.size() - 1;

    for (int i = 0; i < leafIndex; ++i)
    {
        const auto found = findChildIgnoringCase (folder, levels[i]);

        if (! found.isDirectory())
            return { levels.joinIntoString ("/"), {} };

        levels.set (i, found.getFileName());
        folder = found;
    }

    const auto entry = findChildIgnoringCase (folder, levels[leafIndex] + chainFileExtension);

    if (entry.existsAsFile())
        levels.set (leafIndex, entry.getFileName().dropLastCharacters ((int) juce::String (chainFileExtension).length()));

    return { levels.joinIntoString ("/"), entry };
}

// Whether anything, a folder included, lies at the sanitised name's chain path, letter case ignored.
bool isChainPathTaken (const juce::File& chainsFolder, const juce::String& name)
{
    return findChainPathOnDisk (chainsFolder, name).entry != juce::File();
}

// A chain file's temporary name during a change of its letter case: recognisable as ours, with the
// name the file had, so that start-up can bring it back (restoreInterruptedRenames).
constexpr const char* respellMarker = "-rename";
constexpr const char* temporarySuffix = ".tmp";

juce::File makeRespellTemporary (const juce::File& file)
{
    return file.getParentDirectory().getNonexistentChildFile ("." + file.getFileName() + respellMarker,
                                                              temporarySuffix, false);
}

// The file name a rename's temporary file stands for ("Loud.vocantachain"), or empty for any other file.
juce::String getRespelledFileName (const juce::String& temporaryName)
{
    if (! temporaryName.startsWithChar ('.') || ! temporaryName.endsWith (temporarySuffix))
        return {};

    const auto body = temporaryName.substring (1, temporaryName.length() - juce::String (temporarySuffix).length());
    const auto marker = body.lastIndexOf (respellMarker);

    if (marker <= 0 || ! body.substring (marker + juce::String (respellMarker).length()).containsOnly ("0123456789"))
        return {};

    const auto original = body.substring (0, marker);
    return original.endsWith (chainFileExtension) ? original : juce::String();
}

bool haveSameContent (const juce::File& a, const juce::File& b)
{
    return a.existsAsFile() && b.existsAsFile() && a.getSize() == b.getSize()
        && a.loadFileAsString() == b.loadFileAsString();
}

// Gives a file a new spelling of its name in the same folder. On Windows one move renames it in place;
// Wine reports that move as done but keeps the old spelling on its Linux file system, and only then the
// file goes through a free temporary name. Every step is checked: false leaves the file under its old
// name, unless it could be neither moved on nor brought back from the temporary name.
bool respellFile (const juce::File& file, const juce::File& respelt, const ChainFileOperations& operations,
                  juce::File* temporaryCopyLeft)
{
    const auto folder = file.getParentDirectory();
    auto spellingOnDisk = [&] { return findChildIgnoringCase (folder, respelt.getFileName()).getFileName(); };

    if (! operations.move (file, respelt))
        return false;

    if (spellingOnDisk() == respelt.getFileName())
        return true;

    if (spellingOnDisk() != file.getFileName())   // neither spelling: nothing more to do
        return false;

    const auto temporary = makeRespellTemporary (file);

    if (! operations.move (file, temporary))
        return false;

    if (operations.move (temporary, respelt))
        return true;

    // Back under the old name, or a copy there when something holds the temporary file. The copy left
    // behind goes once it can: start-up would bring it back as the chain even after the user has deleted
    // or renamed it. When neither works the file waits under the temporary name, and no chain of the old
    // name exists until start-up brings it back.
    if (operations.move (temporary, file))
        return false;

    if (operations.copy (temporary, file) && haveSameContent (temporary, file) && ! operations.remove (temporary)
        && temporaryCopyLeft != nullptr)
        *temporaryCopyLeft = temporary;

    return false;
}

bool holdsExactly (const juce::File& file, const juce::String& text)
{
    const auto numBytes = text.getNumBytesAsUTF8();

    if (! file.existsAsFile() || file.getSize() != (juce::int64) numBytes)
        return false;

    juce::MemoryBlock content;
    return file.loadFileAsData (content) && content == juce::MemoryBlock (text.toRawUTF8(), numBytes);
}
} // namespace

juce::String sanitiseChainName (const juce::String& name)
{
    juce::StringArray parts;
    parts.addTokens (name, "/\\", {});

    juce::StringArray kept;

    for (const auto& part : parts)
        if (auto clean = sanitisePart (part); clean.isNotEmpty())
            kept.add (clean);

    return kept.joinIntoString ("/");
}

juce::String getChainNameLeaf (const juce::String& name)
{
    return name.fromLastOccurrenceOf ("/", false, false);
}

juce::String getChainNameParent (const juce::String& name)
{
    return name.containsChar ('/') ? name.upToLastOccurrenceOf ("/", false, false) : juce::String();
}

juce::String joinChainName (const juce::String& folderPart, const juce::String& leaf)
{
    return folderPart.isEmpty() ? leaf : folderPart + "/" + leaf;
}

bool chainNameLess (const juce::String& a, const juce::String& b)
{
    const auto parentA = getChainNameParent (a);
    const auto parentB = getChainNameParent (b);

    if (parentA.isEmpty() != parentB.isEmpty())
        return parentA.isEmpty();

    // Natural order first, then the exact text, so names that read alike still have one order.
    if (const auto c = parentA.compareNatural (parentB, false); c != 0)
        return c < 0;

    if (const auto c = parentA.compare (parentB); c != 0)
        return c < 0;

    const auto leafA = getChainNameLeaf (a);
    const auto leafB = getChainNameLeaf (b);

    if (const auto c = leafA.compareNatural (leafB, false); c != 0)
        return c < 0;

    return leafA.compare (leafB) < 0;
}

juce::File getChainFile (const juce::File& chainsFolder, const juce::String& name)
{
    // Without a chains folder a name would resolve against the drive's root.
    if (chainsFolder == juce::File())
        return {};

    const auto relative = sanitiseChainName (name).replaceCharacter ('/', juce::File::getSeparatorChar());
    return childOf (chainsFolder, relative + chainFileExtension);
}

bool chainExists (const juce::File& chainsFolder, const juce::String& name)
{
    return sanitiseChainName (name).isNotEmpty() && getChainFile (chainsFolder, name).existsAsFile();
}

juce::String spellChainNameAsOnDisk (const juce::File& chainsFolder, const juce::String& name)
{
    return findChainPathOnDisk (chainsFolder, sanitiseChainName (name)).name;
}

juce::String makeUniqueChainName (const juce::File& chainsFolder, const juce::String& wantedName)
{
    const auto clean = sanitiseChainName (wantedName);
    const auto folderPart = getChainNameParent (spellChainNameAsOnDisk (chainsFolder, clean));
    auto leaf = getChainNameLeaf (clean);

    if (leaf.isEmpty())
        leaf = "Chain";

    auto candidate = joinChainName (folderPart, leaf);

    for (int counter = 2; isChainPathTaken (chainsFolder, candidate); ++counter)
        candidate = joinChainName (folderPart, leaf + " " + juce::String (counter));

    return candidate;
}

juce::StringArray listChains (const juce::File& chainsFolder)
{
    juce::StringArray names;

    if (chainsFolder == juce::File())
        return names;

    const auto extensionLength = (int) juce::String (chainFileExtension).length();

    for (const auto& file : chainsFolder.findChildFiles (juce::File::findFiles, true, juce::String ("*") + chainFileExtension,
                                                         juce::File::FollowSymlinks::noCycles))
    {
        const auto name = file.getRelativePathFrom (chainsFolder)
                              .dropLastCharacters (extensionLength)
                              .replaceCharacter (juce::File::getSeparatorChar(), '/');

        // A name that sanitising changes would be saved, renamed and deleted as another file.
        if (name.isNotEmpty() && sanitiseChainName (name) == name)
            names.add (name);
    }

    std::sort (names.begin(), names.end(), chainNameLess);
    return names;
}

std::unique_ptr<juce::XmlElement> readChain (const juce::File& chainsFolder, const juce::String& name)
{
    if (! chainExists (chainsFolder, name))
        return {};

    auto xml = juce::parseXML (getChainFile (chainsFolder, name));

    if (xml == nullptr || ! xml->hasTagName ("VocantaChain"))
        return {};

    return xml;
}

bool writeChain (const juce::File& chainsFolder, const juce::String& name, const juce::XmlElement& chain)
{
    if (sanitiseChainName (name).isEmpty() || chainsFolder == juce::File())
        return false;

    const auto file = getChainFile (chainsFolder, name);
    const auto text = getXmlFileText (chain);

    if (holdsExactly (file, text))
        return true;

    file.getParentDirectory().createDirectory();
    return replaceFileWithText (file, text);
}

juce::String findOtherChainAnsweringTo (const juce::File& chainsFolder, const juce::String& name,
                                        const juce::String& newName)
{
    const auto newClean = sanitiseChainName (newName);

    if (newClean.isEmpty() || chainsFolder == juce::File())
        return {};

    const auto own = findChainPathOnDisk (chainsFolder, sanitiseChainName (name)).entry;
    const auto folderPart = getChainNameParent (spellChainNameAsOnDisk (chainsFolder, newClean));
    const auto target = getChainFile (chainsFolder, joinChainName (folderPart, getChainNameLeaf (newClean)));
    const auto other = findOtherEntryIgnoringCase (target.getParentDirectory(), target.getFileName(), own);

    if (! other.existsAsFile())
        return {};

    return joinChainName (folderPart, other.getFileName().dropLastCharacters ((int) juce::String (chainFileExtension).length()));
}

bool renameChain (const juce::File& chainsFolder, const juce::String& oldName, const juce::String& newName,
                  const ChainFileOperations& operations, juce::File* temporaryCopyLeft)
{
    if (temporaryCopyLeft != nullptr)
        *temporaryCopyLeft = juce::File();

    const auto newClean = sanitiseChainName (newName);

    if (newClean.isEmpty() || ! chainExists (chainsFolder, oldName))
        return false;

    const auto old = findChainPathOnDisk (chainsFolder, sanitiseChainName (oldName));

    // Folders that exist keep their spelling on disk, as a new chain's do: Windows finds "games" in
    // "Games" anyway, and where letter case counts a second folder would split the chains.
    const auto target = joinChainName (getChainNameParent (spellChainNameAsOnDisk (chainsFolder, newClean)),
                                       getChainNameLeaf (newClean));
    const auto targetFile = getChainFile (chainsFolder, target);

    // A move onto a name that another entry answers to would first remove that entry on Windows.
    if (findOtherEntryIgnoringCase (targetFile.getParentDirectory(), targetFile.getFileName(), old.entry) != juce::File())
        return false;

    // "loud" to "Loud": Windows finds the chain's own file at the new name. Only the file's own name
    // takes the new spelling.
    if (getChainNameParent (target) == getChainNameParent (old.name)
        && getChainNameLeaf (target).equalsIgnoreCase (getChainNameLeaf (old.name)))
    {
        const auto respelt = old.entry.getSiblingFile (targetFile.getFileName());

        return respelt.getFileName() != old.entry.getFileName()
            && respellFile (old.entry, respelt, operations, temporaryCopyLeft);
    }

    if (isChainPathTaken (chainsFolder, target))
        return false;

    targetFile.getParentDirectory().createDirectory();
    return operations.move (old.entry, targetFile);
}

bool deleteChain (const juce::File& chainsFolder, const juce::String& name)
{
    // Only a chain file: a folder at the path (from a chain named "X.vocantachain/Y") is not ours.
    if (! chainExists (chainsFolder, name))
        return true;

    const auto file = getChainFile (chainsFolder, name);
    return file.moveToTrash() || file.deleteFile();
}

juce::StringPairArray restoreInterruptedRenames (const juce::File& chainsFolder)
{
    juce::StringPairArray renamed;

    if (chainsFolder == juce::File() || ! chainsFolder.isDirectory())
        return renamed;

    const auto pattern = juce::String ("*") + chainFileExtension + respellMarker + "*" + temporarySuffix;

    for (const auto& temporary : chainsFolder.findChildFiles (juce::File::findFiles, true, pattern,
                                                               juce::File::FollowSymlinks::noCycles))
    {
        const auto fileName = getRespelledFileName (temporary.getFileName());

        if (fileName.isEmpty())
            continue;

        const auto folderPart = temporary.getParentDirectory() == chainsFolder
                                    ? juce::String()
                                    : temporary.getParentDirectory().getRelativePathFrom (chainsFolder)
                                                                    .replaceCharacter (juce::File::getSeparatorChar(), '/');
        const auto name = joinChainName (folderPart,
                                         fileName.dropLastCharacters ((int) juce::String (chainFileExtension).length()));

        if (sanitiseChainName (name) != name)
            continue;

        // Never over a chain file: one with the same content makes the temporary copy redundant, any
        // other keeps it under a free name beside it.
        auto restoredName = name;

        if (const auto existing = findChainPathOnDisk (chainsFolder, name).entry; existing != juce::File())
        {
            if (haveSameContent (existing, temporary))
            {
                temporary.deleteFile();
                continue;
            }

            restoredName = makeUniqueChainName (chainsFolder, name);
        }

        if (temporary.moveFileTo (getChainFile (chainsFolder, restoredName)))
            renamed.set (name, restoredName);
    }

    return renamed;
}

juce::String describeChainFileProblem (const juce::File& chainsFolder, const juce::String& name,
                                      const juce::String& otherwise)
{
    if (sanitiseChainName (name).isEmpty() || chainsFolder == juce::File())
        return otherwise;

    const auto file = getChainFile (chainsFolder, name);

    if (file.isDirectory())
        return "a folder of that name is in the way.";

    for (auto folder = file.getParentDirectory(); folder.isAChildOf (chainsFolder); folder = folder.getParentDirectory())
        if (folder.existsAsFile())
            return "there's a file called \"" + folder.getFileName() + "\" where its folder should be.";

    if (file.existsAsFile() && ! file.hasWriteAccess())
        return "the file is read-only.";

    return otherwise;
}

juce::String getXmlFileText (const juce::XmlElement& element)
{
    return element.toString (juce::XmlElement::TextFormat());
}

bool replaceFileWithText (const juce::File& file, const juce::String& text)
{
    const auto folder = file.getParentDirectory();

    if (file.isDirectory() || ! folder.isDirectory())
        return false;

    const auto temporaryFile = folder.getNonexistentChildFile ("." + file.getFileName() + "-"
                                                                   + juce::String::toHexString (juce::Random().nextInt()),
                                                               ".tmp", false);
    const juce::TemporaryFile temporary (file, temporaryFile); // removes the temporary file on every path

    const auto numBytes = text.getNumBytesAsUTF8();

    {
        // Unbuffered, so that a short write (a full disk) shows in write()'s result rather than
        // being lost in the flush of the destructor.
        juce::FileOutputStream out (temporaryFile, 0);

        if (! out.openedOk() || out.getPosition() != 0)
            return false;

        if (numBytes > 0 && ! out.write (text.toRawUTF8(), numBytes))
            return false;

        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    if (temporaryFile.getSize() != (juce::int64) numBytes)
        return false;

    return temporary.overwriteTargetFileWithTemporary();
}
