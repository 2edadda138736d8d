// Default mappings for new instances, kept in the shared settings file.

#include "MidiTestSupport.h"

#include "loomkit/ui/Settings.h"
#include "tests/support/HangWatch.h"

#include <thread>

using namespace tamrel::midi;
using namespace tamrel::midi::testing;

namespace
{
// Must match the product name given to MidiLearn here and in the helper process, or the tests
// would look at a different entry.
const juce::String key = "controller.TessaronDelay.default";

// Another plug-in instance in this process.
struct Instance
{
    // Runs after learn is built, so host.modified counts only what happens from here on.
    Instance() { processor.addListener(&host); }
    ~Instance()
    {
        // Stops learn while the listener and the processor it refers to are still there.
        learn.shutdown();
        processor.removeListener(&host);
    }
    // Runs the timer callback by hand, so a test decides exactly when the first tick comes, with
    // no message loop or waiting.
    void tick() { learn.getPump()->timerCallback(); }
    // Gives an invalid tree while the instance has no controller state, which the tests use as the
    // sign that nothing was adopted.
    juce::ValueTree stored() { return processor.state.state.getChildWithName("Controller"); }

    StubProcessor processor;
    HostRecorder host;
    // Has a device backend of its own, so devices plugged into the fixture's backend do not exist
    // for this instance.
    MidiLearn learn { processor.state, processor.stateLock, "TessaronDelay", std::make_shared<FakeDeviceBackend>() };
};

struct DefaultsTest : EngineFixture
{
    // Adds the list to the fixture's live mappings and saves all of them, so mappings set before
    // the call become part of the default too. The ASSERTs leave this helper only, and the test
    // goes on.
    void saveDefault(const std::vector<Mapping>& list)
    {
        for (const auto& m : list)
            ASSERT_TRUE(learn->setMapping(m));
        ASSERT_TRUE(learn->saveDefault());
    }

    juce::String runHelper(const juce::StringArray& arguments)
    {
        juce::ChildProcess child;
        juce::StringArray command { MIDI_DEFAULTS_HELPER };
        command.addArray(arguments);
        if (!child.start(command))
            return "could not start";
        // Read to the end before waiting for the exit, because a child blocked on a full output
        // pipe would never finish.
        const auto output = child.readAllProcessOutput();
        child.waitForProcessToFinish(20000);
        // A failure comes back as text with the exit code, so the caller's comparison fails and
        // prints the reason.
        return child.getExitCode() == 0 ? output : "exit " + juce::String(child.getExitCode()) + ": " + output;
    }
};
} // namespace

TEST_F(DefaultsTest, SavingStoresTheValidMappingsAsControllerTextWithoutTheDevice)
{
    backend->plugIn("Knobs", "k-1");
    // A device is chosen so that its absence from the saved text below means something.
    learn->chooseDevice("k-1");
    EXPECT_FALSE(learn->hasDefault());
    saveDefault({ mapping("mix", 1, 2, 0.8f, 0.2f), mapping("a_time", 3, 0, 0, 1, true) });
    EXPECT_EQ(learn->status, "Default saved for new instances");
    EXPECT_TRUE(learn->hasDefault());

    const auto text = loomkit::ui::Settings().getValue(key);
    EXPECT_TRUE(text.startsWith("<?xml")) << text;
    EXPECT_TRUE(text.contains("\r\n"));
    const auto tree = juce::ValueTree::fromXml(*juce::parseXML(text));
    EXPECT_TRUE(supported(tree));
    EXPECT_FALSE(tree.hasProperty("device"));
    // The round trip must keep every field, including the range that runs backwards from 0.8 to
    // 0.2.
    EXPECT_EQ(deserialise(tree), learn->mappings());
}

TEST_F(DefaultsTest, ANewInstanceAdoptsTheDefaultOnceAtItsFirstTick)
{
    saveDefault({ mapping("mix", 1, 2), mapping("freeze", 64, 0, 0, 1, false, true) });
    backend->plugIn("Knobs", "k-1");
    learn->chooseDevice("k-1"); // chosen after saving; never part of a default anyway

    Instance fresh;
    EXPECT_FALSE(fresh.stored().isValid());
    fresh.tick();
    EXPECT_EQ(fresh.learn.mappings(), (std::vector<Mapping> { mapping("mix", 1, 2), mapping("freeze", 64, 0, 0, 1, false, true) }));
    EXPECT_EQ(fresh.learn.selectedDevice(), "");
    EXPECT_FALSE(fresh.stored().hasProperty("device"));
    // Adoption changes the project, so the host hears of it, but once for both mappings together.
    EXPECT_EQ(fresh.host.modified, 1);
    EXPECT_EQ(fresh.learn.liveMappings().size(), 2u);

    // The user removes them: the default does not come back.
    {
        // The controller state is replaced with the processor's state lock held.
        const juce::ScopedLock held(fresh.processor.stateLock);
        fresh.learn.replaceController(serialise({}), true);
    }
    // A tick and arming are the two ways a fresh instance adopts the default, so both are tried
    // again after the removal.
    fresh.tick();
    fresh.learn.arm("a_time");
    EXPECT_TRUE(fresh.learn.mappings().empty());

    // A later state load replaces adopted mappings by the project's own, for good.
    Instance another;
    another.tick();
    ASSERT_EQ(another.learn.mappings().size(), 2u);
    auto project = another.processor.state.copyState();
    // Leaves a project without any controller state, as one saved before any mapping was made.
    // Loading it must remove the adopted mappings and not count as a fresh instance again.
    project.removeChild(project.getChildWithName("Controller"), nullptr);
    another.processor.restore(project, another.learn);
    another.tick();
    another.tick();
    EXPECT_TRUE(another.learn.mappings().empty());
    EXPECT_FALSE(another.stored().isValid());
}

TEST_F(DefaultsTest, ARestoredProjectNeverReceivesTheDefault)
{
    saveDefault({ mapping("mix", 1) });

    Instance opened; // the host restores the project before the first tick
    auto project = opened.processor.state.copyState();
    opened.processor.restore(project, opened.learn);
    opened.tick();
    opened.tick();
    EXPECT_FALSE(opened.stored().isValid());
    // Opening a project must not mark it as changed.
    EXPECT_EQ(opened.host.modified, 0);
}

TEST_F(DefaultsTest, LearningOnAFreshInstanceAdoptsTheDefaultFirst)
{
    saveDefault({ mapping("mix", 1) });

    Instance fresh;
    // Armed before any tick, so arming has to bring in the default itself. The expected order, mix
    // and then a_time, shows that the learned mapping was added to the default and did not take
    // its place.
    fresh.learn.arm("a_time");
    // Only queues the message; the tick below turns it into a mapping for CC 5 on channel 1.
    fresh.learn.getDeviceInput().handleIncomingMidiMessage(nullptr, controlChange(1, 5, 1));
    fresh.tick();
    EXPECT_EQ(fresh.learn.mappings(), (std::vector<Mapping> { mapping("mix", 1), mapping("a_time", 5, 1) }));
}

TEST_F(DefaultsTest, AnEmptyDefaultIsStoredButAdoptsNothing)
{
    ASSERT_TRUE(learn->saveDefault());
    // True because a default was saved, even though it holds no mappings. A new instance then
    // stays without controller state and the host is not notified.
    EXPECT_TRUE(learn->hasDefault());
    const auto tree = juce::ValueTree::fromXml(*juce::parseXML(loomkit::ui::Settings().getValue(key)));
    EXPECT_TRUE(supported(tree));
    EXPECT_EQ(tree.getNumChildren(), 0);

    Instance fresh;
    fresh.tick();
    EXPECT_FALSE(fresh.stored().isValid());
    EXPECT_EQ(fresh.host.modified, 0);
}

TEST_F(DefaultsTest, AStoredValueIsTakenOnlyAsFarAsItIsValid)
{
    // Four mappings, one of them usable: c_time is not a parameter here, a_time is a toggle on a
    // knob, and the one appended below uses a reserved CC. Only mix on CC 2 may be adopted.
    auto edited = serialise({ mapping("c_time", 1), mapping("mix", 2), mapping("a_time", 3, 0, 0, 1, false, true) });
    edited.appendChild(juce::ValueTree("Mapping").setProperty("parameter", "a_feedback", nullptr).setProperty("cc", 6, nullptr),
                       nullptr);
    // The framework's parser spins for ever on an instruction followed by text inside an element.
    auto hanging = serialise({ mapping("mix", 2) }).toXmlString();
    hanging = hanging.replaceFirstOccurrenceOf("<Mapping ", "<?x?>y<Mapping ");
    // If the serialised text ever changed its form, the replacement would do nothing and the row
    // would pass without testing its case.
    ASSERT_TRUE(hanging.contains("<?x?>y"));
    const struct
    {
        const char* what;
        juce::String text;
        std::vector<Mapping> adopted;
    } rows[] = {
        { "an instruction followed by text inside an element", hanging, {} },
        { "parameters this product lacks, a toggle on a knob, a reserved cc", edited.toXmlString(), { mapping("mix", 2) } },
        { "not XML", "mix=1", {} },
        { "XML of another kind", "<Preset name=\"x\"/>", {} },
        { "a newer version", serialise({ mapping("mix", 2) }).setProperty("version", 2, nullptr).toXmlString(), {} },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        // Lives until the end of this pass, so storing, adopting and comparing one row all happen
        // under the watch.
        const tsn::testing::HangWatch watch(row.what);
        ASSERT_TRUE(loomkit::ui::Settings().setValue(key, row.text));
        Instance fresh;
        fresh.tick();
        EXPECT_EQ(fresh.learn.mappings(), row.adopted);
        // A value with nothing usable in it must leave no controller state behind, not an empty
        // one.
        EXPECT_EQ(fresh.stored().isValid(), !row.adopted.empty());
    }
}

TEST_F(DefaultsTest, ClearingEmptiesTheKeyAndLeavesTheMappings)
{
    saveDefault({ mapping("mix", 1) });
    ASSERT_TRUE(learn->clearDefault());
    EXPECT_EQ(learn->status, "Default cleared");
    EXPECT_FALSE(learn->hasDefault());
    EXPECT_EQ(learn->mappings().size(), 1u);

    // Reads the file itself, since the test must tell an entry that is there but empty from one
    // that is gone.
    const auto file = juce::parseXML(home.settingsFile());
    ASSERT_NE(file, nullptr);
    const auto* entry = [&]() -> juce::XmlElement* {
        for (auto* value : file->getChildIterator())
            if (value->getStringAttribute("name") == key)
                return value;
        return nullptr;
    }();
    ASSERT_NE(entry, nullptr); // the key stays, empty
    EXPECT_EQ(entry->getStringAttribute("val"), "");
    EXPECT_EQ(entry->getNumChildElements(), 0);

    Instance fresh;
    fresh.tick();
    EXPECT_FALSE(fresh.stored().isValid());
}

TEST_F(DefaultsTest, SavingAndClearingOffTheMessageThreadAreRefusedAndSaySo)
{
    ASSERT_TRUE(learn->setMapping(mapping("mix", 1)));
    // Both start as true, so the checks for false pass only if the calls really returned it.
    bool saved = true, cleared = true;
    juce::String afterSave, afterClear;
    std::thread([&] {
        saved = learn->saveDefault();
        // Copied at once, because the next call overwrites the status.
        afterSave = learn->status;
        cleared = learn->clearDefault();
        afterClear = learn->status;
    }).join();
    // The thread was joined before this point, so its results can be read without a lock.
    EXPECT_FALSE(saved);
    EXPECT_EQ(afterSave, "Could not save default - please try again");
    EXPECT_FALSE(cleared);
    EXPECT_EQ(afterClear, "Could not clear default - please try again");
    EXPECT_FALSE(learn->hasDefault());
}

// Two host processes: each adopts what the other saved, read from disk.
TEST_F(DefaultsTest, ADefaultSavedInOneProcessIsAdoptedByANewInstanceInAnother)
{
    backend->plugIn("Knobs", "k-1");
    learn->chooseDevice("k-1");
    saveDefault({ mapping("mix", 1, 2) });

    // One line for CC 1 on channel 2, then an empty device, although k-1 is chosen in this
    // process.
    EXPECT_EQ(runHelper({ "adopt" }), "mix 1 2\ndevice=\n");

    // Replaces the whole default: the helper's instance knows only its own mapping, so mix is gone
    // afterwards.
    EXPECT_EQ(runHelper({ "save", "a_feedback", "9", "3" }), "");
    EXPECT_EQ(loomkit::ui::Settings().getValue(key).contains("a_feedback"), false); // this process has not looked yet
    Instance fresh;
    // Adopting has to read the file again, as the values this process holds are still the old
    // ones.
    fresh.tick();
    EXPECT_EQ(fresh.learn.mappings(), (std::vector<Mapping> { mapping("a_feedback", 9, 3) }));
}
