// A settings write reaches storage before it replaces the file, and the rename is synced
// too: a crash just after a write loses nothing. fsync is replaced for this executable to
// see which files and folders are synced.
#include "loomkit/ui/Settings.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <mutex>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace
{
std::mutex syncedLock;
bool recording = false;
std::vector<std::string> synced;
} // namespace

extern "C" int fsync(int fd)
{
    {
        const std::lock_guard held(syncedLock);
        if (recording)
        {
            char target[PATH_MAX] = {};
            const auto link = "/proc/self/fd/" + std::to_string(fd);
            const auto length = ::readlink(link.c_str(), target, sizeof(target) - 1);
            synced.emplace_back(length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string());
        }
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

TEST(SettingsSync, AWriteSyncsTheNewFileAndItsFolder)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const uitest::TemporaryHome temp;
    loomkit::ui::Settings settings;
    ASSERT_TRUE(settings.setValue("checkForUpdates", false)); // the folder exists from here on

    {
        const std::lock_guard held(syncedLock);
        synced.clear();
        recording = true;
    }
    const bool written = settings.setValue("showTooltips", false);
    {
        const std::lock_guard held(syncedLock);
        recording = false;
    }
    ASSERT_TRUE(written);
    EXPECT_EQ(temp.stored("showTooltips"), juce::String("0"));

    const auto folder = temp.settingsFile().getParentDirectory().getFullPathName().toStdString();
    bool fileSynced = false, folderSynced = false;
    for (const auto& path : synced)
    {
        fileSynced = fileSynced || (path.rfind(folder + "/", 0) == 0 && path.find('/', folder.size() + 1) == std::string::npos);
        folderSynced = folderSynced || path == folder;
    }
    EXPECT_TRUE(fileSynced) << "the new content was not synced before the rename";
    EXPECT_TRUE(folderSynced) << "the folder was not synced after the rename";
}
