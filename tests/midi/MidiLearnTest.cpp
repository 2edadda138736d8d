#include "midi/MidiLearn.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

using tamrel::midi::MidiLearn;

namespace
{
int drainMessages()
{
    int n = 0;
    while (n < 1000 && juce::dispatchNextMessageOnSystemQueue(true))
        ++n;
    return n;
}

// A processor with three parameters and nothing else.
struct StubProcessor : juce::AudioProcessor
{
    StubProcessor() : state(*this, nullptr, "PARAMETERS", layout()) {}

    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout result;
        result.add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID { "a_time", 1 }, "A Time",
                                                               juce::NormalisableRange<float>(1, 4000), 500.0f));
        result.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID { "freeze", 1 }, "Freeze", false));
        result.add(std::make_unique<juce::AudioParameterChoice>(juce::ParameterID { "routing", 1 }, "Routing",
                                                                juce::StringArray { "Dual", "Serial" }, 0));
        return result;
    }

    const juce::String getName() const override { return "Stub"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

    juce::AudioProcessorValueTreeState state;
};

struct MidiLearnTest : testing::Test
{
    juce::RangedAudioParameter& parameter(const char* id) { return *processor.state.getParameter(id); }

    void send(const juce::MidiMessage& message) { learn->getDeviceInput().handleIncomingMidiMessage(nullptr, message); }

    StubProcessor processor;
    juce::CriticalSection stateLock;
    std::unique_ptr<MidiLearn> learn = std::make_unique<MidiLearn>(processor.state, stateLock, "TessaronDelay");
};
} // namespace

TEST_F(MidiLearnTest, StartsIdleWithItsPumpBuiltButStopped)
{
    EXPECT_EQ(learn->status, "Nothing received");
    EXPECT_TRUE(learn->armedParameter.isEmpty());
    EXPECT_EQ(learn->getPublished(), 0u);
    EXPECT_EQ(learn->generation, 0u);
    EXPECT_FALSE(learn->defaultChecked);
    EXPECT_EQ(learn->resyncRequests, 0u);
    ASSERT_NE(learn->getPump(), nullptr);
    EXPECT_FALSE(learn->getPump()->isTimerRunning());
    EXPECT_EQ(learn->gestureFor(parameter("a_time")), nullptr); // no listener yet
}

TEST_F(MidiLearnTest, GestureListenersAreMadeOnceAndTrackUserGestures)
{
    learn->ensureGestures();
    auto* time = learn->gestureFor(parameter("a_time"));
    ASSERT_NE(time, nullptr);
    EXPECT_NE(learn->gestureFor(parameter("routing")), nullptr);
    learn->ensureGestures();
    EXPECT_EQ(learn->gestureFor(parameter("a_time")), time);

    parameter("a_time").beginChangeGesture();
    EXPECT_TRUE(time->userGesture.load());
    EXPECT_EQ(time->stamp.load(), 1);
    parameter("a_time").endChangeGesture();
    EXPECT_FALSE(time->userGesture.load());
    EXPECT_EQ(time->stamp.load(), 2);

    // The engine's own gestures are recognised by the applying thread and ignored.
    time->applyingThread = juce::Thread::getCurrentThreadId();
    parameter("a_time").beginChangeGesture();
    parameter("a_time").endChangeGesture();
    EXPECT_FALSE(time->userGesture.load());
    EXPECT_EQ(time->stamp.load(), 2);
}

TEST_F(MidiLearnTest, QueuesControlChangesOnlyWhileAccepting)
{
    send(juce::MidiMessage::controllerEvent(16, 7, 100));
    EXPECT_EQ(learn->queuedEvents(), 0u); // nothing published: nothing queued

    learn->advanceGeneration();
    learn->publish(true);
    send(juce::MidiMessage::controllerEvent(16, 7, 100));
    send(juce::MidiMessage::noteOn(1, 60, 0.5f));
    send(juce::MidiMessage::pitchWheel(1, 300));
    EXPECT_EQ(learn->queuedEvents(), 1u); // control changes only

    // A full ring drops what does not fit.
    for (int i = 0; i < 1030; ++i)
        send(juce::MidiMessage::controllerEvent(1, 1, i % 128));
    EXPECT_EQ(learn->queuedEvents(), MidiLearn::ringSize);

    learn->publish(false);
    EXPECT_EQ(learn->getPublished() & 1u, 0u);
}

TEST_F(MidiLearnTest, GenerationsMoveByTwoAndNeverReturnToZero)
{
    EXPECT_EQ(learn->advanceGeneration(), 2u);
    learn->generation = 0xFFFFFFFEu; // the step would give 0
    EXPECT_EQ(learn->advanceGeneration(), 2u);
    learn->publish(true);
    EXPECT_EQ(learn->getPublished(), 3u);
}

TEST_F(MidiLearnTest, SynchronisesOnlyWhenTheControllerStateChanged)
{
    learn->synchronise();
    EXPECT_EQ(learn->getPublished(), 0u); // a new instance without mappings publishes nothing

    processor.state.state.appendChild(juce::ValueTree("Controller").setProperty("version", 1, nullptr), nullptr);
    learn->synchronise();
    const auto first = learn->getPublished();
    EXPECT_NE(first, 0u);
    EXPECT_EQ(first & 1u, 0u); // no mapping, nothing armed: not accepting
    learn->synchronise();
    EXPECT_EQ(learn->getPublished(), first);

    // A registered state load ends learning and resets the status.
    learn->armedParameter = "a_time";
    learn->status = "Listening: move a controller";
    learn->resyncRequests += 1;
    learn->synchronise();
    EXPECT_TRUE(learn->armedParameter.isEmpty());
    EXPECT_EQ(learn->status, "Nothing received");
    EXPECT_NE(learn->getPublished(), first);
}

TEST_F(MidiLearnTest, DealsWithTheDefaultsOnce)
{
    learn->initialiseDefault();
    EXPECT_TRUE(learn->defaultChecked);
    learn->defaultChecked = false;
    processor.state.state.appendChild(juce::ValueTree("Controller"), nullptr);
    learn->initialiseDefault();
    EXPECT_TRUE(learn->defaultChecked);
}

TEST_F(MidiLearnTest, ThePumpOnlyTriesTheStateLock)
{
    processor.state.state.appendChild(juce::ValueTree("Controller").setProperty("version", 1, nullptr), nullptr);
    auto* pump = learn->getPump();
    {
        std::atomic<bool> held { false }, done { false };
        std::thread holder([&] {
            const juce::ScopedLock lock(stateLock);
            held = true;
            while (!done)
                std::this_thread::yield();
        });
        while (!held)
            std::this_thread::yield();
        pump->timerCallback(); // busy: the tick is skipped
        EXPECT_EQ(learn->getPublished(), 0u);
        done = true;
        holder.join();
    }
    pump->timerCallback();
    EXPECT_NE(learn->getPublished(), 0u);
    EXPECT_TRUE(learn->defaultChecked);
}

TEST_F(MidiLearnTest, ShutdownStopsInputDetachesListenersAndIsHarmlessTwice)
{
    learn->ensureGestures();
    learn->advanceGeneration();
    learn->publish(true);

    learn->shutdown();
    EXPECT_EQ(learn->getPump(), nullptr);
    EXPECT_EQ(learn->getPublished(), 0u);
    EXPECT_TRUE(learn->status.isEmpty());
    EXPECT_EQ(learn->gestureFor(parameter("a_time")), nullptr);
    send(juce::MidiMessage::controllerEvent(1, 7, 1));
    EXPECT_EQ(learn->queuedEvents(), 0u);

    learn->shutdown();
    learn.reset();
    parameter("a_time").beginChangeGesture(); // no listener of the engine is left behind
    parameter("a_time").endChangeGesture();
}

TEST_F(MidiLearnTest, ShutdownOffTheMessageThreadPostsThePumpsDeletion)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    learn->getPump()->startTimerHz(100);
    std::thread([this] { learn->shutdown(); }).join();
    EXPECT_EQ(learn->getPump(), nullptr);
    EXPECT_GE(drainMessages(), 1);
}
