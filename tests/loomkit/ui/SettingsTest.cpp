/*
 * Checks a settings store that several handles, threads and processes share through one XML file.
 * Most tests write through a handle, then read the file with a separate parser or through a second
 * handle, so memory and disk are checked apart. A small helper program plays the other process: it
 * sets values, writes in bursts or holds the lock. The rules tested are that a write merges with
 * what is on disk, that a failed write leaves both file and memory as they were, and that UI keys
 * are written only from the message thread. Damaged or unreadable files give defaults, and the
 * next write replaces them.
 */
#include "loomkit/ui/Settings.h"

#include "UiTestSupport.h"
#include "tests/support/HangWatch.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <sys/resource.h>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using loomkit::ui::Settings;

namespace
{

using uitest::heightKey;
using uitest::TemporaryHome;
using uitest::widthKey;

// The values the file on disk holds, or nothing when it is not a valid
// settings document.
std::optional<std::map<juce::String, juce::String>> valuesOnDisk(const juce::File& file)
{
    // Null for a missing file, broken XML or another root tag, which keeps an invalid file apart
    // from a valid one that holds no values.
    auto xml = juce::parseXMLIfTagMatches(file, "PROPERTIES");
    if (xml == nullptr)
        return std::nullopt;
    std::map<juce::String, juce::String> values;
    for (auto* e : xml->getChildWithTagNameIterator("VALUE"))
        values[e->getStringAttribute("name")] = e->getStringAttribute("val");
    return values;
}

// The two marker strings let a single comparison tell a broken file, a missing key and a stored
// value apart, and they show up in the failure message.
juce::String valueOnDisk(const juce::File& file, const juce::String& key)
{
    const auto values = valuesOnDisk(file);
    if (!values)
        return "<invalid file>";
    const auto it = values->find(key);
    return it != values->end() ? it->second : "<absent>";
}

void writeBytes(const juce::File& file, const void* data, size_t size)
{
    file.getParentDirectory().createDirectory();
    // Whatever stood at the path goes first, so the new bytes do not depend on it.
    file.deleteFile();
    // ASSERT_TRUE leaves only this helper, not the test that called it.
    ASSERT_TRUE(file.replaceWithData(data, size));
}

void writeText(const juce::File& file, const std::string& text)
{
    writeBytes(file, text.data(), text.size());
}

// Another process using the same settings file (see SettingsWriter.cpp).
class Writer
{
public:
    explicit Writer(const juce::StringArray& args)
    {
        juce::StringArray command { LOOMKIT_SETTINGS_WRITER };
        command.addArray(args);
        // With stream flags 0 no output is captured, so the child cannot stall on a pipe that
        // nobody reads.
        started = process.start(command, 0);
    }

    // False as well for a process that never started, so a loop waiting for the writers still
    // ends.
    bool isRunning() { return started && process.isRunning(); }

    // Exit code, or -1 when it could not be started or did not finish in time.
    int finish(int timeoutMs = 60000)
    {
        if (!started || !process.waitForProcessToFinish(timeoutMs))
            return -1;
        return static_cast<int>(process.getExitCode());
    }

private:
    juce::ChildProcess process;
    bool started = false;
};

int runWriter(const juce::StringArray& args)
{
    return Writer(args).finish();
}

bool waitForFile(const juce::File& file, int timeoutMs)
{
    // Counts only the 5 ms sleeps, so the limit is approximate and the real wait can be a little
    // longer.
    for (int waited = 0; !file.exists(); waited += 5)
    {
        if (waited > timeoutMs)
            return false;
        juce::Thread::sleep(5);
    }
    return true;
}

class SettingsTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui; // this thread is the message thread
    TemporaryHome temp;
};

} // namespace

TEST_F(SettingsTest, FileLivesInTheXdgConfigFolder)
{
    struct Case
    {
        const char* name;
        // Functions rather than values: each is called only when its case runs.
        std::function<juce::String()> configHome; // value of XDG_CONFIG_HOME
        std::function<juce::File()> expectedFolder;
    };
    // An empty or relative XDG_CONFIG_HOME counts as not set, and the folder falls back to .config
    // in the home folder.
    const std::vector<Case> cases = {
        { "XDG_CONFIG_HOME set", [&] { return temp.config.getFullPathName(); }, [&] { return temp.config; } },
        { "XDG_CONFIG_HOME empty", [] { return juce::String(); }, [&] { return temp.home.getChildFile(".config"); } },
        { "XDG_CONFIG_HOME relative", [] { return juce::String("relative/config"); },
          [&] { return temp.home.getChildFile(".config"); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Set before the handle below is made, because the handle settles which file is used.
        TemporaryHome::setConfigHome(c.configHome());
        const auto file = c.expectedFolder().getChildFile("Tamrel Audio").getChildFile("TamrelUI.settings");
        {
            // The inner block closes this handle before the next case moves the folder; a handle
            // still open would keep the old file shared.
            Settings settings;
            EXPECT_EQ(settings.file().settingsFile(), file);
            EXPECT_TRUE(settings.setValue("showTooltips", false));
            EXPECT_TRUE(settings.setEditorSize("TessaronDelay", { 1300, 880 }));
        }
        // Values are stored as text: a bool as "1" or "0", an integer in decimal.
        EXPECT_EQ(valueOnDisk(file, "showTooltips"), "0");
        EXPECT_EQ(valueOnDisk(file, widthKey), "1300");
        EXPECT_EQ(valueOnDisk(file, heightKey), "880");
        EXPECT_TRUE(file.getSiblingFile("TamrelUI.settings.lock").existsAsFile());
        // The last two cases use the same folder, so values left behind by one could make the next
        // pass.
        file.getParentDirectory().deleteRecursively();
    }
    EXPECT_FALSE(temp.home.getChildFile("Tamrel Audio").exists()); // not JUCE's own Linux location
}

TEST_F(SettingsTest, HandlesShareOneFileAndALaterHandleReadsItAgain)
{
    {
        Settings a;
        Settings b;
        // Same address, so both handles work on one object, and b sees a's write below without a
        // refresh.
        EXPECT_EQ(&a.file(), &b.file());
        EXPECT_TRUE(a.getBoolValue("showTooltips", true));
        EXPECT_EQ(b.getIntValue(widthKey, 1240), 1240);
        ASSERT_TRUE(a.setEditorSize("TessaronDelay", { 1400, 950 }));
        EXPECT_EQ(b.getIntValue(widthKey, 1240), 1400);
    }
    // Changed behind the back of a process that holds no handle any more.
    ASSERT_EQ(runWriter({ "set", "showTooltips", "0" }), 0);

    Settings later;
    // The other process wrote while no handle was open, so the new handle must read the file again
    // and not reuse what was loaded before.
    EXPECT_FALSE(later.getBoolValue("showTooltips", true));
    EXPECT_EQ(later.getIntValue(heightKey, 840), 950);
}

TEST_F(SettingsTest, WritingTheStoredValueDoesNotRewriteTheFile)
{
    Settings settings;
    ASSERT_TRUE(settings.setValue("reduceVisualEffects", true));

    // Same values, laid out by hand: a rewrite would show in the bytes.
    const std::string handWritten = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- by hand -->\n"
                                    "<PROPERTIES><VALUE name=\"reduceVisualEffects\" val=\"1\"/></PROPERTIES>\n";
    // Put in place after the handle has loaded its values; only the comment and the layout differ
    // from what a save would produce.
    writeText(temp.settingsFile(), handWritten);

    EXPECT_TRUE(settings.setValue("reduceVisualEffects", true));
    // The comment survives only if nothing was written. The next write, with a different value,
    // does replace the file.
    EXPECT_EQ(temp.settingsFile().loadFileAsString().toStdString(), handWritten);

    EXPECT_TRUE(settings.setValue("reduceVisualEffects", false));
    EXPECT_EQ(valueOnDisk(temp.settingsFile(), "reduceVisualEffects"), "0");
}

TEST_F(SettingsTest, EmptyKeyIsIgnored)
{
    Settings settings;
    juce::NamedValueSet changes;
    // An empty key next to a valid one: the empty one is skipped and the other is still saved.
    changes.set(juce::Identifier(), 7);
    changes.set("showTooltips", false);
    EXPECT_TRUE(settings.file().update(changes));
    EXPECT_TRUE(settings.setValue("", 3)); // nothing to write is not a failure

    const auto values = valuesOnDisk(temp.settingsFile());
    ASSERT_TRUE(values);
    EXPECT_EQ(*values, (std::map<juce::String, juce::String> { { "showTooltips", "0" } }));
}

TEST_F(SettingsTest, UiKeysAreRefusedOffTheMessageThread)
{
    Settings settings;
    ASSERT_TRUE(settings.setValue("showTooltips", true));

    // Each flag starts as the opposite of what is expected, so a step that never ran fails the
    // test.
    bool sizeWritten = true, mixedWritten = true, controllerWritten = true, updatesWritten = false;
    std::thread worker([&] {
        Settings own;
        sizeWritten = own.setEditorSize("TessaronDelay", { 1300, 900 });
        juce::NamedValueSet mixed;
        mixed.set("updates.Zd4k.latest", "9.9.9");
        mixed.set(juce::Identifier(widthKey), 1300);
        // One UI key is enough to refuse the whole update: the update check's own value in the
        // same set must not reach the file either.
        mixedWritten = own.file().update(mixed);
        controllerWritten = own.setValue("controller.TessaronDelay.default", "<Controller/>");
        // The update check's keys may be written from its worker thread.
        if (!sizeWritten && !mixedWritten && !controllerWritten)
            updatesWritten = own.setValue("updates.Zd4k.checkedAt", "1700000000000");
    });
    // The flags are plain bools; the join is what makes it correct to read them here.
    worker.join();

    EXPECT_FALSE(sizeWritten);
    EXPECT_FALSE(mixedWritten);
    EXPECT_FALSE(controllerWritten);
    EXPECT_TRUE(updatesWritten);
    const auto values = valuesOnDisk(temp.settingsFile());
    ASSERT_TRUE(values);
    EXPECT_EQ(*values, (std::map<juce::String, juce::String> { { "showTooltips", "1" },
                                                                { "updates.Zd4k.checkedAt", "1700000000000" } }));
    // The refused size must not show up in memory either, so the default comes back.
    EXPECT_EQ(settings.getIntValue(widthKey, 1240), 1240);
}

TEST(SettingsWithoutMessageLoop, UiKeysAreRefused)
{
    // An earlier test that left a message manager behind would make the rest of this one
    // meaningless.
    ASSERT_EQ(juce::MessageManager::getInstanceWithoutCreating(), nullptr);
    TemporaryHome temp;
    {
        Settings settings;
        // With no message manager no thread counts as the message thread, so UI keys are refused,
        // while the update check's keys still go through.
        EXPECT_FALSE(settings.setEditorSize("TessaronDelay", { 1300, 900 }));
        EXPECT_TRUE(settings.setValue("updates.Zd4k.dismissed", "1.2.0"));
        settings.refresh(); // message thread only: does nothing here
    }
    EXPECT_EQ(valueOnDisk(temp.settingsFile(), widthKey), "<absent>");
    EXPECT_EQ(valueOnDisk(temp.settingsFile(), "updates.Zd4k.dismissed"), "1.2.0");
}

TEST_F(SettingsTest, AnotherProcessesWritesAreMergedNotOverwritten)
{
    Settings settings;
    ASSERT_TRUE(settings.setValue("tooltipsOffHintShown", 1));
    EXPECT_TRUE(settings.getBoolValue("showTooltips", true)); // loaded here

    // Changes the file after this handle has loaded it, so the handle now holds an old value for
    // showTooltips.
    ASSERT_EQ(runWriter({ "set", "showTooltips", "0" }), 0);
    // The write takes in the file as it stands and adds its own key. Saving the old copy from
    // memory would undo the other process's change.
    ASSERT_TRUE(settings.setValue("reduceVisualEffects", true));

    EXPECT_EQ(valueOnDisk(temp.settingsFile(), "showTooltips"), "0");
    EXPECT_EQ(valueOnDisk(temp.settingsFile(), "reduceVisualEffects"), "1");
    EXPECT_EQ(valueOnDisk(temp.settingsFile(), "tooltipsOffHintShown"), "1");
    // The merge also updated memory, with no refresh asked for.
    EXPECT_FALSE(settings.getBoolValue("showTooltips", true));

    // Readers see other processes' values after a refresh.
    ASSERT_EQ(runWriter({ "set", "checkForUpdates", "0" }), 0);
    // No write has happened since, so the handle still answers with the default until it is
    // refreshed.
    EXPECT_TRUE(settings.getBoolValue("checkForUpdates", true));
    settings.refresh();
    EXPECT_FALSE(settings.getBoolValue("checkForUpdates", true));
}

TEST_F(SettingsTest, ManyProcessesWritingAtOnceLoseNothing)
{
    constexpr int children = 4;
    constexpr int writesEach = 100;
    Settings settings;

    std::vector<std::unique_ptr<Writer>> writers;
    for (int i = 0; i < children; ++i)
        writers.push_back(std::make_unique<Writer>(juce::StringArray { "burst", juce::String(i), juce::String(writesEach) }));

    // This process writes its own key all the while, retrying while the lock
    // is busy, as the window-size model would.
    int parentValue = 0;
    // One failure is a write refused 100 times in a row; a single refusal because of a busy lock
    // is expected and retried.
    int parentFailures = 0;
    const auto anyRunning = [&] {
        return std::any_of(writers.begin(), writers.end(), [](auto& w) { return w->isRunning(); });
    };
    while (anyRunning() && parentFailures == 0)
    {
        bool written = false;
        // Tries the next number and counts it only once written, so parentValue always equals the
        // last value that reached the file.
        for (int attempt = 0; attempt < 100 && !written; ++attempt)
            written = settings.setValue("parent.value", parentValue + 1);
        if (written)
            ++parentValue;
        else
            ++parentFailures;
    }

    for (int i = 0; i < children; ++i)
        EXPECT_EQ(writers[(size_t) i]->finish(), 0) << "child " << i;

    const auto values = valuesOnDisk(temp.settingsFile());
    ASSERT_TRUE(values) << "not a valid settings file";
    // The complete contents, so a lost key and a stray one both fail. Each child ends at 100,
    // which makes its last width 100 and its last height 1100.
    std::map<juce::String, juce::String> expected { { "parent.value", juce::String(parentValue) } };
    for (int i = 0; i < children; ++i)
    {
        const auto id = juce::String(i);
        expected["child." + id + ".value"] = juce::String(writesEach);
        expected["editor.Child" + id + ".width"] = juce::String(writesEach);
        expected["editor.Child" + id + ".height"] = juce::String(1000 + writesEach);
    }
    EXPECT_EQ(*values, expected);
    EXPECT_EQ(parentFailures, 0);
    // Makes sure this process did write while the children were running.
    EXPECT_GT(parentValue, 0);
}

TEST_F(SettingsTest, LockHeldByAnotherProcessFailsTheWriteAndChangesNothing)
{
    Settings settings;
    ASSERT_TRUE(settings.setValue("showTooltips", true));
    const auto before = temp.settingsFile().loadFileAsString();

    const auto locked = temp.root.getChildFile("locked");
    const auto release = temp.root.getChildFile("release");
    // The helper creates the first file once it has the lock and lets go when the second one
    // appears, so the test decides how long the lock is held.
    Writer holder({ "hold", temp.lockFile().getFullPathName(), locked.getFullPathName(), release.getFullPathName() });
    // Without this wait the write below could get in before the lock is taken, and succeed.
    ASSERT_TRUE(waitForFile(locked, 10000));

    const auto started = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE(settings.setValue("showTooltips", false));
    // Only a lower bound: a loaded machine may take longer, but an immediate refusal would fail
    // here.
    EXPECT_GE(juce::Time::getMillisecondCounterHiRes() - started, 145.0); // it waited for the lock
    EXPECT_FALSE(settings.setEditorSize("TessaronDelay", { 1300, 900 }));
    settings.refresh(); // keeps what it has

    // Compared as text, so even a rewrite with the same values in another layout would be noticed.
    EXPECT_EQ(temp.settingsFile().loadFileAsString(), before);
    EXPECT_TRUE(settings.getBoolValue("showTooltips", false));
    EXPECT_EQ(settings.getIntValue(widthKey, 1240), 1240);

    release.create();
    EXPECT_EQ(holder.finish(), 0);
    // The same handle can write again once the lock is free, with nothing to reset.
    EXPECT_TRUE(settings.setValue("showTooltips", false));
    EXPECT_EQ(valueOnDisk(temp.settingsFile(), "showTooltips"), "0");
}

TEST_F(SettingsTest, FailedSaveRollsBackToTheFileOnDisk)
{
    Settings settings;
    ASSERT_TRUE(settings.setValue("showTooltips", false));
    // A value this handle has not loaded yet; finding it in memory after the failed saves shows
    // that the file was read again.
    ASSERT_EQ(runWriter({ "set", "reduceVisualEffects", "1" }), 0);
    const auto onDisk = temp.settingsFile().loadFileAsString();

    {
        // Every file write beyond a few bytes fails (for root too).
        struct FileSizeLimit
        {
            rlimit old {};
            void (*oldHandler)(int) = nullptr;
            FileSizeLimit()
            {
                getrlimit(RLIMIT_FSIZE, &old);
                // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored,
                // it leaves the write to fail with an error that the code can handle.
                oldHandler = std::signal(SIGXFSZ, SIG_IGN);
                rlimit tiny = old;
                // Lowers only the soft limit; the hard one stays, so the destructor may raise it
                // again without special rights.
                tiny.rlim_cur = 16;
                setrlimit(RLIMIT_FSIZE, &tiny);
            }
            ~FileSizeLimit()
            {
                // Limit first, handler second: the other order would leave a moment where a write
                // over the limit kills the process.
                setrlimit(RLIMIT_FSIZE, &old);
                std::signal(SIGXFSZ, oldHandler);
            }
        } limit;

        EXPECT_FALSE(settings.setEditorSize("TessaronDelay", { 1300, 900 }));
        EXPECT_FALSE(settings.setValue("showTooltips", true));
    }

    EXPECT_EQ(temp.settingsFile().loadFileAsString(), onDisk);
    // Memory holds the file as re-read, not the values that failed.
    EXPECT_FALSE(settings.getBoolValue("showTooltips", true));
    // Written by the other process before the failures, and read in by the rollback.
    EXPECT_TRUE(settings.getBoolValue("reduceVisualEffects", false));
    EXPECT_EQ(settings.getIntValue(widthKey, 1240), 1240);
    EXPECT_EQ(settings.getIntValue(heightKey, 840), 840);

    // Nothing retries by itself, and the failed values do not ride along later.
    ASSERT_TRUE(settings.setValue("checkForUpdates", false));
    // The save just above succeeded, and would have carried the failed width along if it had still
    // been waiting in memory.
    EXPECT_EQ(valueOnDisk(temp.settingsFile(), widthKey), "<absent>");
    EXPECT_EQ(valueOnDisk(temp.settingsFile(), "showTooltips"), "0");
    ASSERT_TRUE(settings.setEditorSize("TessaronDelay", { 1300, 900 }));
    EXPECT_EQ(valueOnDisk(temp.settingsFile(), widthKey), "1300");
    EXPECT_EQ(valueOnDisk(temp.settingsFile(), heightKey), "900");
}

TEST_F(SettingsTest, FolderThatCannotBeCreatedGivesDefaultsAndRefusesWrites)
{
    // A plain file where a parent folder is needed makes creating the folder fail for root too,
    // which permissions would not.
    const auto blocker = temp.root.getChildFile("blocker");
    ASSERT_TRUE(blocker.replaceWithText("a file where a folder should be"));
    TemporaryHome::setConfigHome(blocker.getChildFile("config").getFullPathName());

    Settings settings;
    settings.refresh();
    EXPECT_TRUE(settings.getBoolValue("showTooltips", true));
    EXPECT_EQ(settings.getIntValue("tooltipsOffHintShown", 0), 0);
    EXPECT_FALSE(settings.setValue("showTooltips", false));
    EXPECT_FALSE(settings.setEditorSize("TessaronDelay", { 1300, 900 }));
    // The refused write must not linger in memory, or this would now be false.
    EXPECT_TRUE(settings.getBoolValue("showTooltips", true));
    EXPECT_TRUE(blocker.existsAsFile());
}

namespace
{

// JUCE 7.0.5's parser spins for ever on "<?x?>y" inside an element.
const std::string hangingSettings = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n"
                                    "<PROPERTIES><?x?>y<VALUE name=\"showTooltips\" val=\"0\"/></PROPERTIES>\n";

// One way to spoil the settings file: the function puts it on disk, and the name serves as test
// name and failure text.
struct UnusableFile
{
    const char* name;
    std::function<void(const juce::File&)> make;
    bool needsNonRoot = false; // file permissions do not stop root
};

// Found by GoogleTest when it prints the parameter; without it a failure would show the struct as
// raw bytes.
void PrintTo(const UnusableFile& f, std::ostream* os) { *os << f.name; }

// Several of these store showTooltips as 0 where the test expects the default, true, so values
// picked out of a damaged file would be noticed. The truncated one has a complete entry before the
// break, and even that must not be used.
const UnusableFile unusableFiles[] = {
    { "truncated XML",
      [](const juce::File& f) {
          writeText(f, "<?xml version=\"1.0\"?>\n<PROPERTIES>\n  <VALUE name=\"showTooltips\" val=\"0\"/>\n  <VALUE name=");
      } },
    { "empty", [](const juce::File& f) { writeText(f, ""); } },
    { "an instruction followed by text inside the document",
      [](const juce::File& f) { writeText(f, hangingSettings); } },
    { "not XML", [](const juce::File& f) { writeText(f, "showTooltips = 0\ncheckForUpdates = 0\n"); } },
    { "XML of another kind",
      [](const juce::File& f) { writeText(f, "<SETTINGS><VALUE name=\"showTooltips\" val=\"0\"/></SETTINGS>"); } },
    { "binary garbage",
      [](const juce::File& f) {
          juce::MemoryBlock bytes;
          // A fixed seed, so each run gets the same bytes.
          juce::Random random(42);
          for (int i = 0; i < 4096; ++i)
          {
              const auto byte = static_cast<juce::uint8>(random.nextInt(256));
              bytes.append(&byte, 1);
          }
          writeBytes(f, bytes.getData(), bytes.getSize());
      } },
    { "a link to itself",
      [](const juce::File& f) {
          f.getParentDirectory().createDirectory();
          // The link names itself, so opening it fails although something exists at the path.
          ASSERT_EQ(::symlink(f.getFileName().toRawUTF8(), f.getFullPathName().toRawUTF8()), 0);
      } },
    { "no read permission",
      [](const juce::File& f) {
          writeText(f, "<PROPERTIES><VALUE name=\"showTooltips\" val=\"0\"/></PROPERTIES>");
          ASSERT_EQ(::chmod(f.getFullPathName().toRawUTF8(), 0), 0);
      },
      true },
};

class UnusableSettingsFile : public ::testing::TestWithParam<UnusableFile>
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
    TemporaryHome temp;
};

} // namespace

TEST_P(UnusableSettingsFile, GivesDefaultsAndTheNextWriteRepairsIt)
{
    // Root would read the file and find 0, where the test expects the default.
    if (GetParam().needsNonRoot && ::geteuid() == 0)
        GTEST_SKIP() << "root reads files without read permission";

    GetParam().make(temp.settingsFile());
    {
        // Guards the whole block, because the case with the instruction would otherwise block the
        // test run inside the parser.
        const tsn::testing::HangWatch watch(GetParam().name);
        Settings settings;
        settings.refresh();
        EXPECT_TRUE(settings.getBoolValue("showTooltips", true));
        EXPECT_TRUE(settings.getBoolValue("checkForUpdates", true));
        EXPECT_EQ(settings.getIntValue("tooltipsOffHintShown", 0), 0);

        // The first write has to replace the damaged file, and the second then works on a valid
        // one.
        EXPECT_TRUE(settings.setValue("reduceVisualEffects", true));
        EXPECT_TRUE(settings.setEditorSize("TessaronDelay", { 1300, 900 }));
    }

    const auto values = valuesOnDisk(temp.settingsFile());
    ASSERT_TRUE(values) << "still not a settings file";
    // Exactly the three new values: nothing is rescued from the damaged file.
    EXPECT_EQ(*values, (std::map<juce::String, juce::String> {
                           { "reduceVisualEffects", "1" }, { widthKey, "1300" }, { heightKey, "900" } }));

    Settings later;
    EXPECT_TRUE(later.getBoolValue("reduceVisualEffects", false));
}

INSTANTIATE_TEST_SUITE_P(Settings, UnusableSettingsFile, ::testing::ValuesIn(unusableFiles),
                         [](const auto& info) {
                             // Test names may not contain spaces, so only the letters stay:
                             // "truncated XML" becomes truncatedXML.
                             return juce::String(info.param.name).retainCharacters(
                                        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ").toStdString();
                         });

TEST_F(SettingsTest, AFileTheParserWouldHangOnKeepsTheValuesReadBefore)
{
    writeText(temp.settingsFile(), "<PROPERTIES><VALUE name=\"showTooltips\" val=\"1\"/></PROPERTIES>");
    Settings settings;
    // Loads the file now, with a default that differs from the stored value, so there is something
    // to keep when the next read fails.
    ASSERT_TRUE(settings.getBoolValue("showTooltips", false));

    writeText(temp.settingsFile(), hangingSettings);
    {
        const tsn::testing::HangWatch watch("reading the settings again");
        settings.refresh();
        // On a first read this file would give defaults; here the value loaded before stays.
        EXPECT_TRUE(settings.getBoolValue("showTooltips", false));
    }

    writeText(temp.settingsFile(), "<PROPERTIES><VALUE name=\"showTooltips\" val=\"0\"/></PROPERTIES>");
    settings.refresh();
    // A refused file does not stop later reads: the next valid one is taken up as usual.
    EXPECT_FALSE(settings.getBoolValue("showTooltips", true));
}

// The update checker reads settings on its worker thread while the message thread re-reads
// the file; both sides take the properties' lock (the thread sanitizer run shows it).
TEST_F(SettingsTest, AReaderOnAnotherThreadWhileTheFileIsReread)
{
    Settings settings;
    ASSERT_TRUE(settings.setValue("checkForUpdates", false));

    std::atomic<bool> stop { false };
    std::atomic<int> reads { 0 };
    std::thread reader([&] {
        Settings own;
        while (!stop.load())
        {
            // The result is not checked, since either value can be current at this moment; what
            // counts is that the read runs beside the refresh.
            own.getBoolValue("checkForUpdates", true);
            own.getValue("showTooltips", "1");
            reads.fetch_add(1);
        }
    });
    // Waits for the first read, so the loop below really overlaps with the reader and does not
    // finish before it starts.
    while (reads.load() == 0)
        std::this_thread::yield();
    for (int i = 0; i < 50; ++i)
    {
        // Changes both values on every round, so each refresh has something new to store while the
        // reader looks at the same keys.
        temp.write({ { "checkForUpdates", i % 2 == 0 ? "1" : "0" }, { "showTooltips", juce::String(i) } });
        settings.refresh();
    }
    stop.store(true);
    reader.join();
    // The last round, with i at 49, wrote this value, so the final refresh was not lost.
    EXPECT_EQ(settings.getValue("showTooltips"), "49");
}
