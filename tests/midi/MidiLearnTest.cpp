// The learn engine: the input ring, the pump, learning and applying values.

#include "MidiTestSupport.h"
#include "tests/support/DrainMessages.h"

#include <atomic>
#include <thread>

using namespace tamrel::midi;
using namespace tamrel::midi::testing;
using testsupport::drainMessages;

namespace
{
struct LearnTest : EngineFixture
{
    // ASSERT_TRUE needs a function returning void, and a failure leaves this helper, not the test
    // that called it.
    void map(const Mapping& m) { ASSERT_TRUE(learn->setMapping(m)); }
    // Both numbers are converted before the division, as 64 / 127 in integers would be 0.
    float near(int numerator, int denominator) { return static_cast<float>(numerator) / static_cast<float>(denominator); }
};
} // namespace

// Pins down the state before any tick: no mapping is live, nothing is accepted, and no parameter
// has a listener until ensureGestures() or a later step makes one.
TEST_F(LearnTest, StartsIdleWithItsPumpBuiltButStopped)
{
    EXPECT_EQ(learn->status, "Nothing received");
    EXPECT_TRUE(learn->armedParameter.isEmpty());
    EXPECT_EQ(learn->getPublished(), 0u);
    EXPECT_EQ(learn->generation, 0u);
    EXPECT_FALSE(learn->defaultChecked);
    EXPECT_EQ(learn->resyncRequests, 0u);
    ASSERT_NE(learn->getPump(), nullptr);
    EXPECT_FALSE(learn->getPump()->isTimerRunning());
    EXPECT_FALSE(learn->getPump()->watching);
    EXPECT_EQ(learn->gestureFor(parameter("a_time")), nullptr); // no listener yet
    EXPECT_TRUE(learn->getOpenDevice().isEmpty());
}

TEST_F(LearnTest, GestureListenersAreMadeOnceAndTrackUserGestures)
{
    learn->ensureGestures();
    auto* time = learn->gestureFor(parameter("a_time"));
    ASSERT_NE(time, nullptr);
    EXPECT_NE(learn->gestureFor(parameter("meter")), nullptr); // every ranged parameter
    // Calling it again must keep the same object, since a second listener on the parameter would
    // count a gesture twice.
    learn->ensureGestures();
    EXPECT_EQ(learn->gestureFor(parameter("a_time")), time);

    parameter("a_time").beginChangeGesture();
    EXPECT_TRUE(time->userGesture.load());
    // The stamp goes up at the beginning and again at the end, so a hold that began and ended
    // between two looks still shows as a changed stamp, though the flag is false again.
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

    // A gesture on another thread is the user's, even while the engine applies here.
    std::thread([&] { parameter("a_time").beginChangeGesture(); }).join();
    EXPECT_TRUE(time->userGesture.load());
    time->applyingThread = nullptr;
}

TEST_F(LearnTest, QueuesOnlyControlChangesAndOnlyWhileAccepting)
{
    send(1, 7, 100);
    EXPECT_EQ(learn->queuedEvents(), 0u); // nothing published yet

    tick(); // a new instance without a "Controller" child publishes nothing
    send(1, 7, 100);
    EXPECT_EQ(learn->queuedEvents(), 0u);

    learn->arm("a_time");
    // Tests the low bit alone, which tells whether input is accepted; the rest of the value can
    // differ from one publication to the next.
    EXPECT_EQ(learn->getPublished() & 1u, 1u);
    // Feeds the engine's input directly, so message kinds that the control change helper cannot
    // make reach the same callback.
    const auto input = [&](const juce::MidiMessage& m) { learn->getDeviceInput().handleIncomingMidiMessage(nullptr, m); };
    input(juce::MidiMessage::noteOn(1, 60, 0.5f));
    input(juce::MidiMessage::pitchWheel(1, 300));
    input(juce::MidiMessage::programChange(1, 3));
    input(juce::MidiMessage::channelPressureChange(1, 20));
    input(juce::MidiMessage::midiClock());
    // Given without the start and end bytes of the message, which createSysExMessage() adds
    // itself.
    const juce::uint8 sysex[] = { 0x7e, 0x7f, 0x06, 0x01 };
    input(juce::MidiMessage::createSysExMessage(sysex, 4));
    EXPECT_EQ(learn->queuedEvents(), 0u);

    send(16, 7, 100);
    // The same input takes a control change while still armed, so the zero above comes from the
    // kind of message and not from a closed input.
    EXPECT_EQ(learn->queuedEvents(), 1u);
    tick();
    EXPECT_EQ(learn->status, "Bound: CC 7, channel 16");
}

TEST_F(LearnTest, AFullRingDropsTheNewestAndTheNextTickHandlesTheRest)
{
    backend->plugIn("Knobs", "k-1");
    learn->chooseDevice("k-1");
    map(mapping("mix", 1));

    std::vector<juce::MidiMessage> burst;
    // The values run from 0 to 126 and start again, so neighbours differ and the last value
    // applied tells which event it came from.
    for (int i = 0; i < 1030; ++i)
        burst.push_back(controlChange(1, 1, i % 127));
    // The backend counts what it handed to the callback, so it reports 1030; the engine drops the
    // last 6 when it finds its ring full.
    EXPECT_EQ(backend->send("k-1", burst), 1030);
    EXPECT_EQ(learn->queuedEvents(), 1024u);

    tick();
    EXPECT_EQ(learn->queuedEvents(), 0u);
    // Events for a 7-bit mapping are not merged: 1024 queued events give 1024 gestures, each with
    // a beginning and an end.
    EXPECT_EQ(host.count('b', index("mix")), 1024);
    EXPECT_EQ(host.count('e', index("mix")), 1024);
    // 1023 % 127 is 7, while the last event sent has 1029 % 127, which is 13; the expected 7/127
    // shows that the older events were kept.
    EXPECT_NEAR(value("mix"), near(1023 % 127, 127), 1e-6); // the 1024th, not the 1030th
    EXPECT_TRUE(host.balanced());

    tick();
    EXPECT_EQ(host.count('b', index("mix")), 1024); // the 6 are gone for good
}

TEST_F(LearnTest, EventsOfAnOldGenerationAreDropped)
{
    map(mapping("mix", 1));
    send(1, 1, 100);
    send(1, 1, 101);
    // The copy holds the same mapping, so the two queued events would still find a match after the
    // load. They are dropped because they were accepted before it.
    const auto tree = processor.state.copyState();
    processor.restore(tree, *learn); // the host loads a state with the same mappings
    send(1, 1, 102);                 // refused at once: the load stopped accepting
    EXPECT_EQ(learn->queuedEvents(), 2u);

    tick();
    EXPECT_EQ(learn->queuedEvents(), 0u);
    EXPECT_TRUE(host.values(index("mix")).empty());
    EXPECT_EQ(learn->getPublished() & 1u, 1u); // rebuilt from the loaded state: accepting again

    // Sent after the tick has published again, so unlike the three before it this event belongs to
    // the current generation and is applied.
    send(1, 1, 127);
    tick();
    EXPECT_EQ(value("mix"), 1.0f);
    EXPECT_EQ(learn->status, "Receiving: CC 1");
}

TEST_F(LearnTest, LearningBindsTheControllerOnItsOwnChannel)
{
    learn->arm("a_feedback");
    EXPECT_EQ(learn->status, "Listening: move a controller");
    EXPECT_EQ(learn->armedParameter, "a_feedback");

    send(3, 7, 10);
    // The first event binds the controller, and that changes what is published. The second matches
    // the new mapping but was accepted before it existed, so it must not move the parameter.
    send(3, 7, 90); // same tick, after the binding: stale
    tick();

    ASSERT_EQ(learn->mappings().size(), 1u);
    EXPECT_EQ(learn->mappings().front(), mapping("a_feedback", 7, 3, 0.0f, 1.0f, false, false));
    EXPECT_EQ(learn->status, "Bound: CC 7, channel 3");
    EXPECT_TRUE(learn->armedParameter.isEmpty());
    EXPECT_TRUE(host.values(index("a_feedback")).empty());
    EXPECT_GE(host.modified, 1);

    send(3, 7, 127);
    // Value 0 would pull the parameter back to 0 if the mapping took any channel, so the 1.0 below
    // proves that the channel is compared.
    send(4, 7, 0); // another channel: not this mapping
    tick();
    EXPECT_EQ(value("a_feedback"), 1.0f);
    EXPECT_TRUE(host.balanced());
}

TEST_F(LearnTest, ReservedControllersWhileLearningAreRefusedAndLearningGoesOn)
{
    learn->arm("a_time");
    for (int reserved : { 99, 120, 6, 38, 96, 101, 127 })
    {
        SCOPED_TRACE(reserved);
        // Cleared so that the message has to be set again for this number; otherwise the text from
        // the previous round would satisfy the check.
        learn->status = "";
        send(1, reserved, 1);
        tick();
        EXPECT_EQ(learn->status, "RPN/NRPN and channel-mode commands are not supported; send a CC");
        EXPECT_EQ(learn->armedParameter, "a_time");
        EXPECT_TRUE(learn->mappings().empty());
    }
    // Still armed after seven refusals: no second arm() is needed for a usable controller to be
    // bound.
    send(2, 102, 1); // the first number after the selectors
    tick();
    EXPECT_EQ(learn->status, "Bound: CC 102, channel 2");
}

TEST_F(LearnTest, ArmingAndCancelling)
{
    learn->arm("c_time");
    // Neither id can be mapped here, and such an arm() changes nothing: no status, no armed id, no
    // input accepted.
    learn->arm("meter"); // not automatable
    EXPECT_TRUE(learn->armedParameter.isEmpty());
    EXPECT_EQ(learn->status, "Nothing received");
    EXPECT_EQ(learn->getPublished() & 1u, 0u);

    learn->arm("a_time");
    learn->arm("mix"); // arming again replaces the id
    EXPECT_EQ(learn->armedParameter, "mix");
    // Queued while listening, then overtaken by the cancel. The tick below must throw it away, as
    // it would otherwise bind a controller after the user gave up.
    send(1, 5, 1);
    learn->cancelLearn();
    EXPECT_TRUE(learn->armedParameter.isEmpty());
    EXPECT_EQ(learn->status, "Nothing received");
    EXPECT_EQ(learn->getPublished() & 1u, 0u); // no mappings: nothing is taken any more
    tick();
    EXPECT_TRUE(learn->mappings().empty()); // the queued event was stale

    // A state load while learning ends learning at the next tick.
    learn->arm("a_time");
    // The load does not end the learning by itself; the armed id is cleared when the pump next
    // runs and notices it.
    processor.restore(processor.state.copyState(), *learn);
    tick();
    EXPECT_TRUE(learn->armedParameter.isEmpty());
    EXPECT_EQ(learn->status, "Nothing received");
}

TEST_F(LearnTest, SevenBitValuesFollowTheRangeInEitherDirection)
{
    // The range runs backwards: the value is min + v / 127 * (max - min), so 0 gives 0.8 and 127
    // gives 0.2.
    map(mapping("mix", 1, 0, 0.8f, 0.2f));
    map(mapping("a_feedback", 2));

    const struct
    {
        int cc, value;
        const char* id;
        float expected;
    } rows[] = {
        { 1, 0, "mix", 0.8f },
        { 1, 127, "mix", 0.2f },
        { 1, 127 / 2 + 1, "mix", 0.8f + near(64, 127) * (0.2f - 0.8f) },
        { 2, 64, "a_feedback", near(64, 127) },
        { 2, 0, "a_feedback", 0.0f },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(::testing::Message() << "cc " << row.cc << " value " << row.value);
        send(1, row.cc, row.value);
        tick();
        EXPECT_NEAR(value(row.id), row.expected, 1e-6);
        EXPECT_EQ(learn->status, "Receiving: CC " + juce::String(row.cc));
    }
    EXPECT_TRUE(host.balanced());

    // The engine's own gestures do not count as the user's.
    auto* gesture = learn->gestureFor(parameter("mix"));
    EXPECT_FALSE(gesture->userGesture.load());
    // The values above were applied inside gestures of the engine's own, and the stamp is still 0.
    // Had they counted as a user's, later input would be taken for input during a hold.
    EXPECT_EQ(gesture->stamp.load(), 0);
}

TEST_F(LearnTest, FourteenBitPairsCombineOnePerTick)
{
    // The coarse half is cc 1 and the fine half cc 33, that is 1 + 32. The position is coarse *
    // 128 + fine, out of 16383.
    map(mapping("a_time", 1, 0, 0.0f, 1.0f, true));

    send(1, 1, 64); // a coarse half alone changes nothing
    tick();
    EXPECT_TRUE(host.values(index("a_time")).empty());
    // This writes the mappings and makes a new live list. The coarse 64 has to survive it, or the
    // fine half below would find no partner and change nothing.
    map(mapping("mix", 9)); // editing another mapping keeps what this one received

    send(1, 33, 0);
    tick();
    EXPECT_NEAR(value("a_time"), near(8192, 16383), 1e-6);
    EXPECT_EQ(learn->status, "Receiving: CC 33");

    // The stored coarse half is still 64: 64 * 128 + 127 = 8319.
    send(1, 33, 127); // a later fine half alone pairs with the last coarse one
    tick();
    EXPECT_NEAR(value("a_time"), near(8319, 16383), 1e-6);

    // Several halves in one tick: one change, the last position.
    const auto before = host.count('b', index("a_time"));
    // The last coarse half is 20 and the fine one stays 5, because a new coarse half does not
    // reset it: 20 * 128 + 5 = 2565. One gesture, not three, shows that the halves are gathered
    // until the tick ends.
    send(1, 1, 10);
    send(1, 33, 5);
    send(1, 1, 20);
    tick();
    EXPECT_EQ(host.count('b', index("a_time")), before + 1);
    EXPECT_NEAR(value("a_time"), near(20 * 128 + 5, 16383), 1e-6);
    // The status names the half that arrived last, not the mapping's own number by rule: after cc
    // 33 it said 33.
    EXPECT_EQ(learn->status, "Receiving: CC 1");

    // Halves are kept per channel: a fine half on another channel has no coarse partner.
    send(2, 33, 3);
    tick();
    EXPECT_EQ(host.count('b', index("a_time")), before + 1);
    EXPECT_TRUE(host.balanced());
}

TEST_F(LearnTest, TogglesFlipOnRisingEdgesAndNotDuringAUserHold)
{
    map(mapping("freeze", 64, 0, 0, 1, false, true));
    // The first 127 switches on, the second finds the latch set and does nothing, 0 releases the
    // latch, and the last 127 switches off. Hence two changes, 1 then 0.
    for (int v : { 127, 127, 0, 127 })
        send(1, 64, v);
    tick();
    EXPECT_EQ(host.values(index("freeze")), (std::vector<float> { 1.0f, 0.0f }));

    send(1, 64, 0);
    tick();
    parameter("freeze").beginChangeGesture(); // the user holds the key
    send(1, 64, 127);                         // sets the latch, does not flip
    // Ticks while the gesture is still open, so the press is handled during the hold. It has to
    // set the latch all the same, or the repeated 127 after the hold would look like a new press
    // and flip the switch.
    tick();
    parameter("freeze").endChangeGesture();
    send(1, 64, 127); // still latched
    tick();
    EXPECT_EQ(value("freeze"), 0.0f);
    // A release and a press in one tick still count as a rising edge, because toggles go through
    // the events one by one.
    send(1, 64, 0);
    send(1, 64, 127);
    tick();
    EXPECT_EQ(value("freeze"), 1.0f);
    EXPECT_TRUE(host.balanced());
}

TEST_F(LearnTest, ChoiceStepAndBooleanParametersGetLegalValues)
{
    // Parameters with steps must not be left between two of them: the value is rounded to the
    // nearest step before it is applied.
    map(mapping("routing", 2));
    map(mapping("a_division", 3));
    map(mapping("a_reverse", 4));

    const struct
    {
        int cc, value;
        const char* id;
        float expected;
    } rows[] = {
        { 2, 64, "routing", 2.0f / 3.0f }, // 0.504 of four choices: index 2
        { 2, 20, "routing", 0.0f },
        { 2, 127, "routing", 1.0f },
        { 3, 64, "a_division", 0.5f }, // index 10 of 0..20
        { 3, 3, "a_division", 0.0f },
        { 4, 70, "a_reverse", 1.0f },
        { 4, 60, "a_reverse", 0.0f },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(::testing::Message() << row.id << " " << row.value);
        send(1, row.cc, row.value);
        tick();
        EXPECT_NEAR(value(row.id), row.expected, 1e-6);
    }
}

TEST_F(LearnTest, AUserHoldSilencesOnlyThatParameterAndWhatArrivedDuringIt)
{
    map(mapping("a_time", 1));
    // Both mappings listen to the same controller, so one event shows the held parameter left
    // alone and the other one moved.
    map(mapping("mix", 1));

    parameter("a_time").beginChangeGesture();
    send(1, 1, 50);
    tick();
    EXPECT_NEAR(value("mix"), near(50, 127), 1e-6);
    EXPECT_TRUE(host.values(index("a_time")).empty());

    send(1, 1, 60); // queued during the hold, handled after it
    // The hold is over before the tick, so the flag alone would let the 60 through to a_time. The
    // event must be judged by what was going on when it arrived.
    parameter("a_time").endChangeGesture();
    tick();
    EXPECT_NEAR(value("mix"), near(60, 127), 1e-6);
    EXPECT_TRUE(host.values(index("a_time")).empty());

    send(1, 1, 70);
    tick();
    EXPECT_NEAR(value("a_time"), near(70, 127), 1e-5);
    EXPECT_TRUE(host.balanced());
}

TEST_F(LearnTest, AStateLoadDuringTheHostsGestureStopsTheValueButKeepsGesturesBalanced)
{
    struct LoadingHost : juce::AudioProcessorListener
    {
        std::function<void()> onBegin;
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int) override
        {
            // The hook is taken out before it runs, so the state is loaded once, inside the first
            // gesture, even if more gestures begin later.
            if (auto hook = std::exchange(onBegin, nullptr))
                hook();
        }
    } loading;
    processor.addListener(&loading);

    // a_time is mapped first and so its gesture is the first to begin. The load happens between
    // that beginning and the setting of the value.
    map(mapping("a_time", 1));
    map(mapping("mix", 1));
    loading.onBegin = [&] { processor.restore(processor.state.copyState(), *learn); };
    send(1, 1, 127);
    tick();

    EXPECT_TRUE(host.values(index("a_time")).empty()); // refused inside its gesture
    // The beginning has already reached the host, so the end has to follow even though the value
    // is given up.
    EXPECT_EQ(host.count('b', index("a_time")), 1);
    EXPECT_EQ(host.count('b', index("mix")), 0); // the event's other mappings are skipped
    EXPECT_TRUE(host.balanced());
    EXPECT_EQ(learn->status, "Nothing received");
    // The listener is a local object and the processor outlives it, so it must be taken off before
    // the test returns.
    processor.removeListener(&loading);
}

// The device thread streams while the pump ticks and a host thread touches a mapped
// parameter: nothing is lost while the ring has room, and the order holds.
TEST_F(LearnTest, TheMidiThreadThePumpAndAHostThreadRunSideBySide)
{
    processor.removeListener(&host); // it records from one thread only
    backend->plugIn("Knobs", "k-1");
    learn->chooseDevice("k-1");
    map(mapping("mix", 1));
    map(mapping("a_time", 3));

    struct Counter : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged(int, float) override { ++changes; }
        void parameterGestureChanged(int, bool) override {}
        int changes = 0; // message thread only
    } mixChanges;
    parameter("mix").addListener(&mixChanges);

    constexpr int total = 3000;
    std::vector<juce::MidiMessage> stream;
    for (int i = 0; i < total; ++i)
    {
        // Neighbouring values differ for both controllers, and the mix value follows the position
        // in the stream, so its final value also checks the order.
        stream.push_back(controlChange(1, 1, i % 128));
        stream.push_back(controlChange(1, 3, (i * 7) % 128));
    }

    std::atomic<bool> sent { false };
    std::thread device([&] {
        // Paced like a real controller: never faster than the ring drains.
        for (size_t i = 0; i < stream.size(); i += 64)
        {
            // Waits until at least 64 places are free. This thread is the sole source of input and
            // sends 64 messages at most before it looks again, so the ring cannot overflow.
            while (learn->queuedEvents() > MidiLearn::ringSize - 64)
                std::this_thread::yield();
            const auto end = std::min(stream.size(), i + 64);
            // Returns when its own sending thread has ended, so one batch is in the ring before
            // the next begins and the order is kept across batches.
            backend->send("k-1", std::vector<juce::MidiMessage>(stream.begin() + static_cast<long>(i),
                                                                stream.begin() + static_cast<long>(end)));
        }
        // Set after the last batch is delivered; from then on the queue can only shrink, and the
        // loop below ends when it is empty.
        sent = true;
    });
    // Opens and closes gestures on a_time for as long as the stream runs. What a_time receives
    // depends on timing, so the results are checked on mix alone.
    std::thread automation([&] {
        while (!sent)
        {
            parameter("a_time").beginChangeGesture();
            std::this_thread::yield();
            parameter("a_time").endChangeGesture();
        }
    });

    while (!sent || learn->queuedEvents() > 0)
        tick();
    device.join();
    automation.join();
    tick();

    EXPECT_EQ(mixChanges.changes, total);
    // 2999 % 128 is 55, so the last value is 55/127.
    EXPECT_NEAR(value("mix"), static_cast<float>((total - 1) % 128) / 127.0f, 1e-6);
    parameter("mix").removeListener(&mixChanges);
    processor.addListener(&host);
}

TEST(LearnLimit, ALearnRefusedAtTheLimitEndsLearningAndSaysSo)
{
    StubProcessor processor(520);
    MidiLearn learn(processor.state, processor.stateLock, "TessaronDelay", std::make_shared<FakeDeviceBackend>());
    mapToTheLimit(processor, learn);

    // Arming works at the limit; the refusal comes when a controller arrives and is about to be
    // bound.
    learn.arm("p512");
    const auto armed = learn.getPublished();
    auto& input = learn.getDeviceInput();
    input.handleIncomingMidiMessage(nullptr, controlChange(1, 5, 1));
    // Accepted under the same publication as the event before it. That one ends the learning and
    // causes a new publication, which makes this one stale within the same tick.
    input.handleIncomingMidiMessage(nullptr, controlChange(1, 1, 127)); // queued for the learn
    learn.getPump()->timerCallback();

    EXPECT_TRUE(learn.armedParameter.isEmpty());
    EXPECT_EQ(learn.status, "Learning stopped: 512 controls are mapped already; remove one first");
    EXPECT_EQ(learn.mappings().size(), 512u);
    EXPECT_NE(learn.getPublished(), armed);
    EXPECT_EQ(processor.parameter("p0").getValue(), 0.0f); // the rest of the learn's input was dropped
}

TEST_F(LearnTest, ThePumpOnlyTriesTheStateLock)
{
    // Put into the state without the engine, so it can become live through a tick and in no other
    // way.
    processor.state.state.appendChild(serialise({ mapping("mix", 1) }), nullptr);
    {
        // A juce::CriticalSection is re-entrant, so the pump's try would succeed on a thread that
        // already owns it; it fails just while another thread has the lock. If the pump waited
        // instead, the tick would not return.
        const LockHolder busy(processor.stateLock);
        tick(); // busy: the tick is skipped
        EXPECT_EQ(learn->getPublished(), 0u);
        EXPECT_FALSE(learn->defaultChecked);
    }
    // The skipped tick left its work undone, so the next one picks up the mapping without a new
    // trigger.
    tick();
    EXPECT_EQ(learn->getPublished() & 1u, 1u);
    EXPECT_TRUE(learn->defaultChecked);
}

TEST_F(LearnTest, ShutdownStopsInputDetachesListenersAndIsHarmlessTwice)
{
    backend->plugIn("Knobs", "k-1");
    learn->chooseDevice("k-1");
    map(mapping("mix", 1));
    ASSERT_TRUE(backend->isStarted("k-1"));

    learn->shutdown();
    EXPECT_EQ(learn->getPump(), nullptr);
    EXPECT_EQ(learn->getPublished(), 0u);
    EXPECT_TRUE(learn->status.isEmpty());
    EXPECT_FALSE(backend->isOpen("k-1"));
    EXPECT_TRUE(learn->getOpenDevice().isEmpty());
    EXPECT_EQ(learn->gestureFor(parameter("a_time")), nullptr);
    // The input object still exists after the shutdown and may be called, but with 0 published it
    // queues nothing.
    send(1, 1, 1);
    EXPECT_EQ(learn->queuedEvents(), 0u);

    // The second call finds the pump and the device gone already. Destroying the engine then has
    // to cope with a shutdown that is done.
    learn->shutdown();
    learn.reset();
    // Run after the engine is destroyed: a listener still attached would be called on a dead
    // object here.
    parameter("a_time").beginChangeGesture(); // no listener of the engine is left behind
    parameter("a_time").endChangeGesture();
}

TEST_F(LearnTest, ShutdownOffTheMessageThreadPostsThePumpsDeletion)
{
    // Started by hand so that the shutdown meets a running timer rather than an idle one.
    learn->getPump()->startTimerHz(100);
    std::thread([this] { learn->shutdown(); }).join();
    // The pump is out of the engine's hands at once, while its deletion waits as a message.
    // Draining the queue runs it on this thread, and the count of at least 1 shows that something
    // was posted.
    EXPECT_EQ(learn->getPump(), nullptr);
    EXPECT_GE(drainMessages(), 1);
}
