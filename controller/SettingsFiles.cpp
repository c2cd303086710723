#include "SettingsFiles.h"

juce::File getVocantaFolder (const juce::File& appDataFolder)
{
    // An invalid base would make "Vocanta" a path on the current drive.
    if (appDataFolder == juce::File())
        return {};

    return appDataFolder.getChildFile ("Vocanta");
}

juce::PropertiesFile::Options getSettingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Vocanta";
    options.filenameSuffix = ".settings";
    options.folderName = "Vocanta";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

SettingsLocations SettingsLocations::forAppDataFolder (const juce::File& appDataFolder)
{
    auto options = getSettingsOptions();
    SettingsLocations locations;

    if (auto folder = getVocantaFolder (appDataFolder); folder != juce::File())
        locations.userFile = folder.getChildFile (options.applicationName).withFileExtension (options.filenameSuffix);

    options.commonToAllUsers = true;
    locations.commonFile = options.getDefaultFile();
    return locations;
}

juce::File setAsideUnreadableSettingsFile (const juce::File& file)
{
    // A missing or empty file holds nothing to lose.
    if (file == juce::File() || ! file.existsAsFile() || file.getSize() == 0)
        return {};

    auto options = getSettingsOptions();
    options.doNotSave = true;

    if (juce::PropertiesFile (file, options).isValidFile())
        return {};

    const auto aside = moveUnreadableFileAside (file);
    return aside != juce::File() ? aside : file;
}

juce::File moveUnreadableFileAside (const juce::File& file)
{
    const auto aside = file.getSiblingFile (file.getFileNameWithoutExtension() + " (unreadable)"
                                              + file.getFileExtension())
                           .getNonexistentSibling (false);

    return file.moveFileTo (aside) ? aside : juce::File();
}

bool isAdministratorsSid (const juce::String& sid)
{
    return sid == "S-1-5-32-544" || sid == "S-1-5-18";
}

bool namesCodeToLoad (const juce::String& key)
{
    return key == "knownPlugins" || key == "pluginFolders" || key.startsWith ("lastPluginScanPath_");
}

void SettingsFiles::open (const SettingsLocations& locations, juce::PropertiesFile::Options options,
                          const std::function<bool (const juce::File&)>& isTrusted)
{
    setAsideFile = setAsideUnreadableSettingsFile (locations.userFile);
    setAsideFailed = setAsideFile == locations.userFile && setAsideFile != juce::File();

    // The common file is only ever read.
    auto commonOptions = options;
    commonOptions.commonToAllUsers = true;
    commonOptions.doNotSave = true;
    commonOptions.millisecondsBeforeSaving = -1;
    commonProps = std::make_unique<juce::PropertiesFile> (locations.commonFile, commonOptions);

    const auto& commonValues = commonProps->getAllProperties();

    if (commonValues.size() > 0 && ! (isTrusted != nullptr && isTrusted (locations.commonFile)))
    {
        juce::StringArray codeKeys;

        for (auto& key : commonValues.getAllKeys())
            if (namesCodeToLoad (key))
                codeKeys.add (key);

        for (auto& key : codeKeys)
            commonProps->removeValue (key);
    }

    // A file that could not be moved aside must not be overwritten; an unknown folder gets nothing.
    auto userOptions = options;
    userOptions.commonToAllUsers = false;
    userOptions.doNotSave = options.doNotSave || setAsideFailed || locations.userFile == juce::File();
    userProps = std::make_unique<juce::PropertiesFile> (locations.userFile, userOptions);
    userProps->setFallbackPropertySet (commonProps.get());
}

bool SettingsFiles::saveIfNeeded()
{
    return userProps == nullptr || userProps->saveIfNeeded();
}
