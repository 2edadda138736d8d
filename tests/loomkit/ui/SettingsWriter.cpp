// Child process for the settings tests: another "host" touching the same
// per-user settings file. The parent points HOME and XDG_CONFIG_HOME at its
// temporary folders; this process inherits them.
//
//   SettingsWriter set <key> <value>
//   SettingsWriter burst <id> <count>      writes its own keys <count> times
//   SettingsWriter hold <lockFile> <lockedMarker> <releaseMarker>
//
// Exit code 0 on success.

#include "loomkit/ui/PreferencesLock.h"
#include "loomkit/ui/Settings.h"

#include <juce_events/juce_events.h>

namespace
{

// A busy lock file makes a write fail; a real caller retries later.
template <typename Write>
bool retried(Write write)
{
    for (int attempt = 0; attempt < 100; ++attempt)
        if (write())
            return true;
    return false;
}

int burst(const juce::String& id, int count)
{
    loomkit::ui::Settings settings;
    for (int i = 1; i <= count; ++i)
    {
        if (!retried([&] { return settings.setValue("child." + id + ".value", i); }))
            return 2;
        if (!retried([&] { return settings.setEditorSize("Child" + id, { i, 1000 + i }); }))
            return 3;
    }
    return 0;
}

int hold(const juce::File& lockFile, const juce::File& lockedMarker, const juce::File& releaseMarker)
{
    loomkit::ui::detail::PreferencesLock lock(lockFile);
    if (!lock.enter(5000))
        return 4;
    lockedMarker.create();
    for (int waited = 0; !releaseMarker.exists(); waited += 5)
    {
        if (waited > 20000)
            return 5;
        juce::Thread::sleep(5);
    }
    lock.exit();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));

    // This thread is the message thread, as the UI's would be.
    juce::MessageManager::getInstance();
    int result = 1;

    if (args.size() == 3 && args[0] == "set")
        result = loomkit::ui::Settings().setValue(args[1], args[2]) ? 0 : 2;
    else if (args.size() == 3 && args[0] == "burst")
        result = burst(args[1], args[2].getIntValue());
    else if (args.size() == 4 && args[0] == "hold")
        result = hold(juce::File(args[1]), juce::File(args[2]), juce::File(args[3]));

    juce::MessageManager::deleteInstance();
    return result;
}
