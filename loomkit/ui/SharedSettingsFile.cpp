#include "loomkit/ui/SharedSettingsFile.h"

#include "loomkit/ui/PropertiesXml.h"

namespace loomkit::ui::detail
{

namespace
{

constexpr int lockFileWaitMs = 150;

juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options o;
    o.applicationName = "TamrelUI";
    o.filenameSuffix = ".settings";
    o.folderName = "Tamrel Audio";
    o.osxLibrarySubFolder = "Application Support";
    o.commonToAllUsers = false;
    o.ignoreCaseOfKeyNames = false;
    o.doNotSave = false;
    o.millisecondsBeforeSaving = -1; // every change is saved explicitly
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    o.processLock = nullptr;         // the lock file does that job
    return o;
}

// JUCE would put the file in a folder straight under the home folder on
// Linux; users there expect it under $XDG_CONFIG_HOME (default ~/.config).
juce::File settingsFileFor(const juce::PropertiesFile::Options& o)
{
#if JUCE_LINUX || JUCE_BSD
    const auto xdg = juce::SystemStats::getEnvironmentVariable("XDG_CONFIG_HOME", {});
    const auto config = juce::File::isAbsolutePath(xdg)
                            ? juce::File(xdg)
                            : juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".config");
    return config.getChildFile(o.folderName).getChildFile(o.applicationName + o.filenameSuffix);
#else
    return o.getDefaultFile();
#endif
}

class ScopedMutex
{
public:
    explicit ScopedMutex(pthread_mutex_t& m) : mutex(m) { pthread_mutex_lock(&mutex); }
    ~ScopedMutex() { pthread_mutex_unlock(&mutex); }

private:
    pthread_mutex_t& mutex;
    JUCE_DECLARE_NON_COPYABLE(ScopedMutex)
};

bool isMessageThreadOnlyKey(const juce::String& key)
{
    return key.startsWith("editor.") || key.startsWith("controller.");
}

} // namespace

SharedSettingsFile::SharedSettingsFile()
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
    pthread_mutex_init(&lock, &attributes);
    pthread_mutexattr_destroy(&attributes);

    options = settingsOptions();
    file = settingsFileFor(options);

    const auto folder = file.getParentDirectory();
    if (file != juce::File() && !folder.isDirectory())
        folder.createDirectory();

    preferencesLock = file != juce::File() && folder.isDirectory()
                          ? std::make_unique<PreferencesLock>(file.getSiblingFile(file.getFileName() + ".lock"))
                          : std::make_unique<PreferencesLock>();
}

SharedSettingsFile::~SharedSettingsFile()
{
    tooltipsListenerList.clear();
    preferencesLock.reset();
    properties.reset();
    pthread_mutex_destroy(&lock);
}

juce::PropertiesFile* SharedSettingsFile::userSettingsLocked()
{
    // Opening reads the file once; a missing, empty or unreadable file simply
    // leaves the settings empty, so every reader gets its defaults. The properties
    // object only holds the values: it is given no file, so it never parses or saves one.
    if (properties == nullptr && file != juce::File())
    {
        auto inMemory = options;
        inMemory.doNotSave = true;
        properties = std::make_unique<juce::PropertiesFile>(juce::File(), inMemory);
        loadPropertiesXml(*properties, file);
    }
    return properties.get();
}

juce::PropertiesFile* SharedSettingsFile::userSettings()
{
    const ScopedMutex held(lock);
    return userSettingsLocked();
}

void SharedSettingsFile::refresh()
{
    if (!juce::MessageManager::existsAndIsCurrentThread())
        return;

    const ScopedMutex held(lock);
    auto* settings = userSettingsLocked();
    if (settings == nullptr)
        return;
    if (!preferencesLock->enter(lockFileWaitMs))
        return; // keep what was read before

    struct Release
    {
        PreferencesLock& fileLock;
        ~Release() { fileLock.exit(); }
    } release { *preferencesLock };

    // Readers on other threads take the properties' lock; a reload changes the values.
    const juce::ScopedLock propertiesHeld(settings->getLock());
    loadPropertiesXml(*settings, file);
}

bool SharedSettingsFile::update(const juce::NamedValueSet& changes)
{
    // The window size and MIDI defaults are only ever written by the UI; a
    // background caller with such a key is a bug, and nothing is touched.
    for (const auto& change : changes)
        if (isMessageThreadOnlyKey(change.name.toString()) && !juce::MessageManager::existsAndIsCurrentThread())
            return false;

    const ScopedMutex held(lock);
    auto* settings = userSettingsLocked();
    if (settings == nullptr)
        return false;
    if (!preferencesLock->enter(lockFileWaitMs))
        return false;

    struct Release
    {
        PreferencesLock& fileLock;
        ~Release() { fileLock.exit(); }
    } release { *preferencesLock };

    const juce::ScopedLock propertiesHeld(settings->getLock());

    // Merge what other processes saved since we last looked. A file that
    // cannot be read as settings (corrupt, empty, not XML, unreadable) keeps
    // the values already in memory and is rewritten whole by this save.
    loadPropertiesXml(*settings, file);

    auto& stored = settings->getAllProperties();
    const auto before = stored;
    bool changed = false;

    for (const auto& change : changes)
    {
        const auto key = change.name.toString();
        if (key.isEmpty())
            continue;
        const auto text = change.value.toString();
        if (!stored.containsKey(key) || stored[key] != text)
        {
            stored.set(key, text);
            changed = true;
        }
    }

    if (!changed)
        return true;
    if (savePropertiesXml(*settings, file))
    {
        settings->setNeedsToBeSaved(false);
        return true;
    }

    // Memory must keep matching the file on disk, so a later write does not
    // quietly save a value the caller was told had failed.
    stored = before;
    settings->setNeedsToBeSaved(false);
    return false;
}

} // namespace loomkit::ui::detail
