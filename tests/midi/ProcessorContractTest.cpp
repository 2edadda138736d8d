// MIDI learn inside the real processor: built, attached, saved with the project and shut down.

#include "MidiTestSupport.h"

#include "core/TessaronDelayAudioProcessor.h"

using namespace tamrel::midi;
using namespace tamrel::midi::testing;

namespace
{
void tick(TessaronDelayAudioProcessor& processor)
{
    processor.midiLearn.getPump()->timerCallback();
}

void send(TessaronDelayAudioProcessor& processor, int channel, int cc, int value)
{
    processor.midiLearn.getDeviceInput().handleIncomingMidiMessage(nullptr, controlChange(channel, cc, value));
}
} // namespace

TEST(ProcessorContract, TheProcessorsEngineWatchesEveryParameterLearnsAndShutsDown)
{
    ScopedSettingsHome home;
    auto processor = std::make_unique<TessaronDelayAudioProcessor>();
    auto& learn = processor->midiLearn;
    ASSERT_NE(learn.getPump(), nullptr);
    EXPECT_TRUE(learn.getPump()->isTimerRunning()); // a message loop exists
    EXPECT_EQ(processor->getParameters().size(), 55);
    for (auto* parameter : processor->getParameters())
        EXPECT_NE(learn.gestureFor(*parameter), nullptr);

    // Arming comes first: the next controller message binds the parameter once a pump tick has
    // processed it. Value 0 on CC 21 makes the binding, and 127 on the same controller then gives
    // the full normalised value, 127 / 127 = 1.0.
    learn.arm("a_feedback");
    send(*processor, 2, 21, 0);
    tick(*processor);
    EXPECT_EQ(learn.status, "Bound: CC 21, channel 2");
    send(*processor, 2, 21, 127);
    tick(*processor);
    EXPECT_EQ(processor->parameters.getParameter("a_feedback")->getValue(), 1.0f);
    processor.reset(); // MIDI learn goes first, with its listeners and pump
}

TEST(ProcessorContract, MappingsAndTheDeviceTravelWithTheProjectAndTheDefaultStaysOut)
{
    ScopedSettingsHome home;
    juce::MemoryBlock project;
    {
        TessaronDelayAudioProcessor saved;
        ASSERT_TRUE(saved.midiLearn.setMapping(mapping("mix", 7, 1, 0.2f, 0.9f)));
        ASSERT_TRUE(saved.midiLearn.setMapping(mapping("freeze", 64, 0, 0, 1, false, true)));
        saved.midiLearn.chooseDevice("dev-absent");
        // The project is captured before the mappings are replaced below, so it holds mix and
        // freeze while the saved default holds a_time.
        saved.getStateInformation(project);

        // A default that differs from the project's mappings.
        const juce::ScopedLock held(saved.stateLock);
        saved.midiLearn.replaceController(serialise({ mapping("a_time", 3) }), false);
        ASSERT_TRUE(saved.midiLearn.saveDefault());
    }

    TessaronDelayAudioProcessor reopened; // the host restores before the first tick
    reopened.setStateInformation(project.getData(), static_cast<int>(project.getSize()));
    // A first tick can load the default, as it does for the fresh processor below. The restored
    // project has to win here, so a_time must not appear.
    tick(reopened);
    EXPECT_EQ(reopened.midiLearn.mappings(),
              (std::vector<Mapping> { mapping("mix", 7, 1, 0.2f, 0.9f), mapping("freeze", 64, 0, 0, 1, false, true) }));
    // The chosen identifier survives although no such device is connected, and the status reports
    // it as unavailable.
    EXPECT_EQ(reopened.midiLearn.selectedDevice(), "dev-absent");
    EXPECT_EQ(reopened.midiLearn.status, "Device unavailable: choose a device or rescan");

    // Nothing is restored here, so the first tick applies the default from the temporary settings
    // folder. That default was saved while dev-absent was chosen, yet no device is selected: a
    // default carries mappings, not the device.
    TessaronDelayAudioProcessor fresh;
    tick(fresh);
    EXPECT_EQ(fresh.midiLearn.mappings(), (std::vector<Mapping> { mapping("a_time", 3) }));
    EXPECT_EQ(fresh.midiLearn.selectedDevice(), "");
}
