#pragma once

// Shared by the parameter control tests: a small processor with a parameter
// state and an undo front, a host that records what it is told, and
// synthesised mouse, wheel and key events.

#include "loomkit/ui/FeelSpec.h"
#include "loomkit/ui/IdleEnd.h"
#include "presets/GuardedUndo.h"
#include "tests/support/DrainMessages.h"
#include "tests/support/StubProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace controltest
{

// A linear feel with the given coarse and fine steps.
inline loomkit::ui::FeelSpec linearGrid(double coarse, double fine)
{
    loomkit::ui::FeelSpec spec;
    spec.kind = loomkit::ui::FeelSpec::linearGrid;
    spec.coarse = coarse;
    spec.fine = fine;
    return spec;
}

inline juce::String oneDecimal(float v, int)
{
    return juce::String(v, 1);
}

// "level" 0..100 (default 50), "steps" 0..10 on a 0.5 grid (default 2) and
// "pan" -10..10 (default 0), all shown with one decimal.
class ControlProcessor : public testsupport::StubProcessor
{
public:
    ControlProcessor() : testsupport::StubProcessor("Controls"), state(*this, &undoManager, "Params", layout()) {}

    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        const auto attributes = juce::AudioParameterFloatAttributes().withStringFromValueFunction(oneDecimal);
        juce::AudioProcessorValueTreeState::ParameterLayout l;
        l.add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID { "level", 1 }, "Level",
                                                          juce::NormalisableRange<float>(0.0f, 100.0f), 50.0f,
                                                          attributes));
        l.add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID { "steps", 1 }, "Steps",
                                                          juce::NormalisableRange<float>(0.0f, 10.0f, 0.5f), 2.0f,
                                                          attributes));
        l.add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID { "pan", 1 }, "Pan",
                                                          juce::NormalisableRange<float>(-10.0f, 10.0f), 0.0f,
                                                          attributes));
        return l;
    }

    juce::RangedAudioParameter& parameter(const juce::String& id) { return *state.getParameter(id); }

    // Real units.
    float valueOf(const juce::String& id) { return state.getRawParameterValue(id)->load(); }

    void set(const juce::String& id, float realValue)
    {
        auto& p = parameter(id);
        p.setValueNotifyingHost(p.convertTo0to1(realValue));
    }

    // The parameter state writes parameter changes into its tree (and so into the
    // undo history) on a timer; copying the state does it at once.
    void flushToTree() { (void) state.copyState(); }


    juce::UndoManager undoManager;
    juce::CriticalSection stateLock;
    tamrel::GuardedUndo undoGuard { undoManager, stateLock };
    juce::AudioProcessorValueTreeState state;
};

// Records "begin <id>", "<id>=<value>" and "end <id>" as the host would see
// them, and every fault: a second begin, an end without begin, a value
// outside a gesture.
class HostRecorder : public juce::AudioProcessorListener
{
public:
    explicit HostRecorder(juce::AudioProcessor& p) : processor(p) { processor.addListener(this); }
    ~HostRecorder() override { processor.removeListener(this); }

    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        if (open[index])
            faults.push_back("second begin on " + id(index));
        open[index] = true;
        events.push_back("begin " + id(index));
    }

    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        if (!open[index])
            faults.push_back("end without begin on " + id(index));
        open[index] = false;
        events.push_back("end " + id(index));
    }

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float normalised) override
    {
        if (!recordValues)
            return;
        if (!open[index])
            faults.push_back("value outside a gesture on " + id(index));
        auto* p = static_cast<juce::RangedAudioParameter*>(processor.getParameters()[index]);
        events.push_back(id(index) + "=" + juce::String(p->convertFrom0to1(normalised), 2).toStdString());
    }

    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}

    bool anyOpen() const
    {
        for (const auto& [index, isOpen] : open)
            if (isOpen)
                return true;
        return false;
    }

    int count(const std::string& prefix) const
    {
        int n = 0;
        for (const auto& e : events)
            n += e.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    void clear() { events.clear(); }

    std::vector<std::string> events;
    std::vector<std::string> faults;
    std::map<int, bool> open;
    bool recordValues = true; // off while the test itself moves a parameter

private:
    std::string id(int index) const
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*>(processor.getParameters()[index]);
        return p != nullptr ? p->getParameterID().toStdString() : std::to_string(index);
    }

    juce::AudioProcessor& processor;
};

using Events = std::vector<std::string>;

inline constexpr int left = juce::ModifierKeys::leftButtonModifier;
inline constexpr int right = juce::ModifierKeys::rightButtonModifier;
inline constexpr int shift = juce::ModifierKeys::shiftModifier;
inline constexpr int ctrl = juce::ModifierKeys::ctrlModifier;
inline constexpr int alt = juce::ModifierKeys::altModifier;

// Mouse, wheel and key events delivered straight to one component, each with
// its own, increasing time (a slider drops a wheel event with the time of the
// previous one).
class Pointer
{
public:
    explicit Pointer(juce::Component& target) : c(target) {}

    void down(juce::Point<float> at, int mods = left, int clicks = 1)
    {
        downAt = at;
        downTime = next();
        c.mouseDown(event(at, mods, downTime, clicks, false));
    }

    void drag(juce::Point<float> at, int mods = left)
    {
        c.mouseDrag(event(at, mods, next(), 1, true));
    }

    void up(juce::Point<float> at, int mods = left, int clicks = 1)
    {
        c.mouseUp(event(at, mods, next(), clicks, false));
    }

    void doubleClick(juce::Point<float> at, int mods = left)
    {
        c.mouseDoubleClick(event(at, mods, next(), 2, false));
    }

    // A click of a mouse wheel: 1 notch up (positive) or down.
    void notch(float direction, int mods = 0)
    {
        juce::MouseWheelDetails w {};
        w.deltaX = 0.0f;
        w.deltaY = 0.42f * direction;
        w.isReversed = false;
        w.isSmooth = false;
        w.isInertial = false;
        c.mouseWheelMove(event({ 5.0f, 5.0f }, mods, next(), 1, false), w);
    }

    bool key(int keyCode, int mods = 0)
    {
        return c.keyPressed(juce::KeyPress(keyCode, juce::ModifierKeys(mods), 0));
    }

private:
    juce::Time next()
    {
        time += 20;
        return juce::Time(time);
    }

    juce::MouseEvent event(juce::Point<float> at, int mods, juce::Time t, int clicks, bool dragged)
    {
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys(mods),
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::MouseInputSource::defaultRotation, 0.0f, 0.0f, &c, &c, t, downAt, downTime,
                                clicks, dragged);
    }

    juce::Component& c;
    juce::int64 time = juce::Time::currentTimeMillis();
    juce::Point<float> downAt;
    juce::Time downTime;
};

// Runs every message already queued (the text editor delivers Return, Escape,
// text changes and focus loss through the queue).
using testsupport::drainMessages;

// Drives a burst's idle end on a clock of the test's own: its checks run as the
// framework's timer would make them (every interval it asked for, counted from
// when it started), without waiting for real time. Starts just before the
// millisecond counter wraps.
class BurstClock
{
public:
    explicit BurstClock(loomkit::ui::IdleEnd& watched) : idle(watched)
    {
        idle.clock = [this] { return now; };
    }

    // Runs a step (or anything that may start the checks) at the current time.
    template <typename Step>
    void step(Step&& action)
    {
        const bool wasChecking = idle.isTimerRunning();
        action();
        if (!wasChecking && idle.isTimerRunning())
            checksFrom = now;
    }

    // Moves the clock on by `ms`, one millisecond at a time, running each check
    // that falls due; stops early once `done` holds. Returns the time moved.
    std::uint32_t advance(std::uint32_t ms, const std::function<bool()>& done = {})
    {
        std::uint32_t moved = 0;
        while (moved < ms && !(done && done()))
        {
            ++now;
            ++moved;
            if (idle.isTimerRunning() && (now - checksFrom) % static_cast<std::uint32_t>(idle.getTimerInterval()) == 0)
                idle.timerCallback();
        }
        return moved;
    }

    std::uint32_t now = 0xffffffffu - 1000u;

private:
    loomkit::ui::IdleEnd& idle;
    std::uint32_t checksFrom = 0;
};

inline bool pumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto until = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (!done() && juce::Time::getMillisecondCounterHiRes() < until)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    return done();
}

} // namespace controltest
