/*
 * Checks that bursts of steps reach the host as one well-formed gesture: a begin, the values, then
 * an end. A step goes from the coalescer to a real JUCE parameter, whose listener calls land in
 * HostLog as readable text, and the tests compare that text with the expected sequence. HostLog
 * also notes faults against the gesture rules as they happen, and the fixture reports them at
 * teardown. The later tests make the host or the hook call back, rebind or destroy the coalescer
 * in the middle of a step, where the order of calls matters most.
 */
#include "loomkit/ui/GestureCoalescer.h"
#include "tests/support/StubProcessor.h"

#include "ParameterControlTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using loomkit::ui::FeelSpec;
using loomkit::ui::GestureCoalescer;
using controltest::linearGrid;

namespace
{

// Stands in for the plug-in the host talks to: two parameters, one linear and
// one skewed.
class HostedProcessor : public testsupport::StubProcessor
{
public:
    // addParameter hands ownership to the processor, so the raw pointers stay valid as long as it
    // lives. The order of the calls sets the indices the listener receives: 0 for level, 1 for
    // freq.
    HostedProcessor() : testsupport::StubProcessor("Hosted")
    {
        addParameter(level = new juce::AudioParameterFloat(juce::ParameterID { "level", 1 }, "Level",
                                                           juce::NormalisableRange<float>(0.0f, 100.0f), 12.0f));
        addParameter(freq = new juce::AudioParameterFloat(juce::ParameterID { "freq", 1 }, "Freq",
                                                          juce::NormalisableRange<float>(20.0f, 20000.0f, 0.0f, 0.3f),
                                                          1000.0f));
    }


    juce::AudioParameterFloat* level = nullptr;
    juce::AudioParameterFloat* freq = nullptr;
};

// Records what the host sees and checks that gestures stay balanced: no end
// without a begin, no second begin, no value outside a gesture, and no call
// made from inside another.
class HostLog : public juce::AudioProcessorListener
{
public:
    explicit HostLog(HostedProcessor& p) : processor(p) { processor.addListener(this); }
    ~HostLog() override { processor.removeListener(this); }

    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        // The lookup creates a false entry for an index not seen before, so a parameter counts as
        // closed until its first begin.
        if (open[index])
            faults.push_back("second begin on " + name(index));
        open[index] = true;
        record("begin " + name(index), index);
    }

    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        if (!open[index])
            faults.push_back("end without begin on " + name(index));
        open[index] = false;
        record("end " + name(index), index);
    }

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float normalised) override
    {
        if (!open[index])
            faults.push_back("value outside a gesture on " + name(index));
        // Events carry the value in the parameter's own units with two decimals, so a normalised
        // 0.15 on Level reads "Level=15.00" and small float errors don't upset the comparison.
        auto* p = static_cast<juce::RangedAudioParameter*>(processor.getParameters()[index]);
        record(name(index) + "=" + juce::String(p->convertFrom0to1(normalised), 2).toStdString(), index);
    }

    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}

    // True only if no gesture is open now and no rule was broken earlier. A stray end, for
    // example, leaves nothing open but still fails here through its fault.
    bool balanced() const
    {
        for (const auto& [index, isOpen] : open)
            if (isOpen)
                return false;
        return faults.empty();
    }

    std::vector<std::string> events;
    std::vector<std::string> faults;
    std::map<int, bool> open;
    std::function<void(const std::string&)> onEvent; // the host calling back into the plug-in

private:
    std::string name(int index) const
    {
        return processor.getParameters()[index]->getName(32).toStdString();
    }

    void record(const std::string& event, int)
    {
        // The plug-in must not call the host again while the host is still
        // inside one of its calls; such requests wait until the call returns.
        if (insideCall)
            faults.push_back("\"" + event + "\" sent from inside \"" + events.back() + "\"");
        // Stored before onEvent runs, so that during the callback events.back() names the call the
        // host is still inside.
        events.push_back(event);
        if (onEvent)
        {
            insideCall = true;
            onEvent(event);
            insideCall = false;
        }
    }

    bool insideCall = false;

    HostedProcessor& processor;
};

using Events = std::vector<std::string>;

class GestureCoalescerTest : public ::testing::Test
{
protected:
    GestureCoalescerTest()
    {
        coalescer->bind(processor.level);
    }

    ~GestureCoalescerTest() override
    {
        // Destroyed first, while the log is still listening, so that an end sent by the destructor
        // is counted before the balance is checked.
        coalescer.reset();
        EXPECT_TRUE(log.balanced()) << "host gestures left unbalanced";
        for (const auto& fault : log.faults)
            ADD_FAILURE() << fault;
    }

public:
    void pumpFor(int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }

    // Members are built in this order and destroyed in reverse. JUCE is therefore running before
    // the processor and the coalescer exist, and the processor outlives the log that unregisters
    // from it.
    juce::ScopedJuceInitialiser_GUI gui;
    HostedProcessor processor;
    HostLog log { processor };
    std::unique_ptr<GestureCoalescer> coalescer = std::make_unique<GestureCoalescer>();
    const FeelSpec grid5 = linearGrid(5.0, 1.0);
};

} // namespace

TEST_F(GestureCoalescerTest, StepsMoveOnTheGridInsideOneGesture)
{
    coalescer->stepBy(+1, grid5, false); // 12 -> 15
    coalescer->stepBy(+3, grid5, false); // -> 30, one value for the three steps
    coalescer->stepBy(-2, grid5, false); // -> 20
    coalescer->stepBy(+1, grid5, true);  // fine -> 21
    coalescer->stepBy(+100, grid5, false); // limited to the range
    coalescer->stepBy(0, grid5, false);    // nothing
    EXPECT_TRUE(coalescer->isGestureOpen());
    coalescer->endNow();

    EXPECT_EQ(log.events, (Events { "begin Level", "Level=15.00", "Level=30.00", "Level=20.00", "Level=21.00",
                                    "Level=100.00", "end Level" }));
}

TEST_F(GestureCoalescerTest, ZeroStepSizeStillOpensTheGestureAndSendsTheValue)
{
    // A step of 0 leaves the value at 12, yet the host still sees a complete gesture with that
    // value in it.
    coalescer->stepBy(+1, linearGrid(0.0, 0.0), false);
    coalescer->endNow();
    EXPECT_EQ(log.events, (Events { "begin Level", "Level=12.00", "end Level" }));
}

TEST_F(GestureCoalescerTest, FractionOfRangeStepsFollowTheParameterSkew)
{
    juce::RangedAudioParameter* freq = processor.freq;
    freq->setValueNotifyingHost(0.52f);
    // Setting the parameter directly sends a value outside a gesture, which the log records as a
    // fault, so both lists are emptied before the real test begins.
    log.events.clear();
    log.faults.clear();
    coalescer->bind(freq);

    FeelSpec fraction; // fraction of range, 0.05 coarse
    // The steps are taken on the normalised value: 0.52 goes up to 0.55, and two steps down from
    // there give 0.45.
    coalescer->stepBy(+1, fraction, false);
    EXPECT_NEAR(freq->getValue(), 0.55f, 1e-5f);
    const float afterUp = processor.freq->get();
    coalescer->stepBy(-2, fraction, false);
    EXPECT_NEAR(freq->getValue(), 0.45f, 1e-5f);
    coalescer->endNow();

    // On the skewed mapping 0.55 is far from 55 % of the linear range.
    EXPECT_NEAR(afterUp, freq->convertFrom0to1(0.55f), 0.01f);
    // With a skew of 0.3, 0.55 maps to about 2740, while 55 % of the linear range would be about
    // 11009. The wide margin shows which of the two mappings was used.
    EXPECT_GT(std::abs(afterUp - (20.0f + 0.55f * 19980.0f)), 1000.0f);
    EXPECT_EQ(log.events.front(), "begin Freq");
    EXPECT_EQ(log.events.back(), "end Freq");
}

TEST_F(GestureCoalescerTest, BurstIsOneGestureEndingAfterTheIdleTime)
{
    // When it ends is checked with the other burst users (IdleEndTest).
    controltest::BurstClock clock { coalescer->idleEnd() };
    // The steps span 400 ms or more in total, but each gap is only 100 ms, so the idle time starts
    // afresh with every step and the gesture stays open.
    for (int i = 0; i < 5; ++i)
    {
        clock.advance(100);
        clock.step([&] { coalescer->stepBy(+1, grid5, false); });
    }
    EXPECT_TRUE(coalescer->isGestureOpen());
    clock.advance(1000, [&] { return !coalescer->isGestureOpen(); });
    EXPECT_FALSE(coalescer->isGestureOpen());

    EXPECT_EQ(log.events, (Events { "begin Level", "Level=15.00", "Level=20.00", "Level=25.00", "Level=30.00",
                                    "Level=35.00", "end Level" }));
}

TEST_F(GestureCoalescerTest, KeepAliveHoldsTheGestureOpen)
{
    controltest::BurstClock clock { coalescer->idleEnd() };
    clock.step([&] { coalescer->stepBy(+1, grid5, false); });
    clock.advance(300);
    coalescer->keepAlive();
    clock.advance(300); // 600 ms after the only step, but 300 ms after the keep-alive
    EXPECT_TRUE(coalescer->isGestureOpen());
    clock.advance(1000, [&] { return !coalescer->isGestureOpen(); });
    EXPECT_FALSE(coalescer->isGestureOpen());
    EXPECT_EQ(log.events, (Events { "begin Level", "Level=15.00", "end Level" }));

    coalescer->keepAlive(); // no gesture: nothing opens
    EXPECT_FALSE(coalescer->isGestureOpen());
}

TEST_F(GestureCoalescerTest, RebindEndsTheGestureOnTheOldParameter)
{
    coalescer->stepBy(+1, grid5, false);
    coalescer->bind(processor.level); // same parameter: nothing happens
    EXPECT_TRUE(coalescer->isGestureOpen());
    coalescer->bind(processor.freq);
    EXPECT_FALSE(coalescer->isGestureOpen());
    // Freq starts at 1000, which is already a grid point, so the step moves a whole 1000 to 2000.
    coalescer->stepBy(+1, linearGrid(1000.0, 100.0), false);
    coalescer->endNow();

    EXPECT_EQ(log.events, (Events { "begin Level", "Level=15.00", "end Level", "begin Freq", "Freq=2000.00",
                                    "end Freq" }));
}

TEST_F(GestureCoalescerTest, EndNowDuringTheHookVoidsThatStep)
{
    int hookCalls = 0;
    // The hook runs before the begin is sent. An endNow at that moment finds no open gesture, but
    // it must still cancel the step that is waiting, or the host would get a begin after the
    // caller had asked to stop.
    coalescer->setBeforeGesture([&] {
        if (++hookCalls == 1)
            coalescer->endNow();
    });
    coalescer->stepBy(+1, grid5, false);
    EXPECT_TRUE(log.events.empty());
    EXPECT_FALSE(coalescer->isGestureOpen());

    coalescer->stepBy(+1, grid5, false);
    coalescer->stepBy(+1, grid5, false); // the hook runs only before a new gesture
    coalescer->endNow();
    // One call for the cancelled step and one for the step that opened the gesture; the third step
    // joined the open gesture.
    EXPECT_EQ(hookCalls, 2);
    EXPECT_EQ(log.events, (Events { "begin Level", "Level=15.00", "Level=20.00", "end Level" }));
}

// Requests made from inside a host call must wait until that call returns, or the log records a
// nested call as a fault. An end is carried out late, a step is dropped, and a rebind closes the
// old gesture without sending a value.
TEST_F(GestureCoalescerTest, HostCallsBackIntoTheCoalescer)
{
    struct Case
    {
        std::string name;
        std::string trigger; // host event on which the host calls back
        std::function<void(GestureCoalescerTest&)> callback;
        Events expected;
    };
    const std::vector<Case> cases = {
        { "end asked for inside begin", "begin Level", [](auto& t) { t.coalescer->endNow(); },
          { "begin Level", "end Level" } },
        { "end asked for inside set value", "Level=15.00", [](auto& t) { t.coalescer->endNow(); },
          { "begin Level", "Level=15.00", "end Level" } },
        { "a step from inside set value is dropped", "Level=15.00",
          [](auto& t) { t.coalescer->stepBy(+1, t.grid5, false); },
          { "begin Level", "Level=15.00", "end Level" } },
        { "rebind inside begin", "begin Level", [](auto& t) { t.coalescer->bind(t.processor.freq); },
          { "begin Level", "end Level" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        coalescer = std::make_unique<GestureCoalescer>();
        coalescer->bind(processor.level);
        // Puts Level back to 12 so that each case steps to 15. It comes before the clearing
        // because it is itself logged as a value outside a gesture.
        processor.level->setValueNotifyingHost(processor.level->convertTo0to1(12.0f));
        log.events.clear();
        log.faults.clear();
        log.onEvent = [&](const std::string& event) {
            if (event == c.trigger)
                c.callback(*this);
        };
        coalescer->stepBy(+1, grid5, false);
        log.onEvent = nullptr;
        // Needed by the dropped-step case, where the gesture is still open here and this call
        // sends its end. In the other cases the end has already gone out, and a second one would
        // show up as a fault.
        coalescer->endNow();
        EXPECT_EQ(log.events, c.expected);
        EXPECT_EQ(log.faults, Events {});
        EXPECT_TRUE(log.balanced());
    }
}

// The coalescer may be deleted by code that stepBy itself calls. If the host has seen a begin, its
// end must still follow, but only after the current host call has returned, when the object is
// already gone. Deleted inside the hook, it must send nothing.
TEST_F(GestureCoalescerTest, DestroyedMidGestureLeavesTheHostBalanced)
{
    struct Case
    {
        std::string name;
        std::string trigger; // empty: destroyed between steps
        Events expected;
    };
    const std::vector<Case> cases = {
        { "between steps", "", { "begin Level", "Level=15.00", "end Level" } },
        { "inside begin", "begin Level", { "begin Level", "end Level" } },
        { "inside set value", "Level=15.00", { "begin Level", "Level=15.00", "end Level" } },
        { "inside the hook", "hook", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        coalescer = std::make_unique<GestureCoalescer>();
        coalescer->bind(processor.level);
        coalescer->setBeforeGesture([&] {
            if (c.trigger == "hook")
                coalescer.reset();
        });
        processor.level->setValueNotifyingHost(processor.level->convertTo0to1(12.0f));
        log.events.clear();
        log.faults.clear();
        log.onEvent = [&](const std::string& event) {
            if (event == c.trigger)
                coalescer.reset();
        };

        coalescer->stepBy(+1, grid5, false);
        if (c.trigger.empty())
            coalescer.reset();
        // Guards against a case passing for the wrong reason: if the trigger text never matched,
        // the coalescer would still be alive.
        EXPECT_EQ(coalescer, nullptr);
        log.onEvent = nullptr;

        // This runs the real message loop, for longer than the 400 ms idle time that IdleEndTest
        // expects by default.
        pumpFor(600); // a timer left behind would fire now
        EXPECT_EQ(log.events, c.expected);
        EXPECT_EQ(log.faults, Events {});
        EXPECT_TRUE(log.balanced());
    }
}
