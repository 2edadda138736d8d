/*
 * Lets tests work the interface without a window: they build mouse and wheel events, call a
 * component's handlers directly, then read parameter values or the recorded host notifications.
 * The processor fixture owns the processor and fills the published slots by hand, since nothing
 * here runs audio. The stage fixture builds a display on top of it and remembers the press point,
 * so a press has to come before its drags and release. Teardown runs in reverse order, dropping
 * whatever was built on the processor before the processor itself.
 */
#pragma once

// A real processor with an echo stage of the editor's size, the values the render thread
// would publish, synthetic pointer events and a host that records gestures.

#include "core/TessaronDelayAudioProcessor.h"
#include "stage/EchoStageDisplay.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace stagetest
{

using Published = tsn::TessaronEngine::Published;
using Kind = EchoStageDisplay::HitKind;

// What a host sees: begin, value and end per parameter id, in order.
class HostRecorder : public juce::AudioProcessorListener
{
public:
    struct Event
    {
        char what; // 'b' begin, 'v' value, 'e' end
        juce::String id;
        float value;
    };

    // Registers with the processor and leaves it in the destructor, so the recorder has to be
    // destroyed before the processor.
    explicit HostRecorder(TessaronDelayAudioProcessor& p) : processor(p) { processor.addListener(this); }
    ~HostRecorder() override { processor.removeListener(this); }

    // The value arrives normalised to 0..1, not in the parameter's own units such as milliseconds.
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
    {
        events.push_back({ 'v', idOf(index), value });
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        events.push_back({ 'b', idOf(index), 0.0f });
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        events.push_back({ 'e', idOf(index), 0.0f });
    }

    // Ids with a begin (or an end) event, in order.
    std::vector<juce::String> ids(char what) const
    {
        std::vector<juce::String> out;
        for (const auto& e : events)
            if (e.what == what)
                out.push_back(e.id);
        return out;
    }
    int count(char what, const juce::String& id) const
    {
        int n = 0;
        for (const auto& e : events)
            n += e.what == what && e.id == id ? 1 : 0;
        return n;
    }
    // Every begun gesture has ended exactly once, none ended without a begin.
    bool balanced() const
    {
        std::map<juce::String, int> open;
        for (const auto& e : events)
        {
            // The old count must be 0, so a second begin on the same id fails at once. The end
            // below must bring the count back to exactly 0, so an end without a begin gives -1 and
            // fails. Value events touch neither count.
            if (e.what == 'b' && open[e.id]++ != 0)
                return false;
            if (e.what == 'e' && --open[e.id] != 0)
                return false;
        }
        for (const auto& [id, n] : open)
            if (n != 0)
                return false;
        return true;
    }
    // A sum over all ids: a stray end on one id can hide an open gesture on another, which
    // balanced() would catch.
    int openGestures() const
    {
        int n = 0;
        for (const auto& e : events)
            n += e.what == 'b' ? 1 : e.what == 'e' ? -1 : 0;
        return n;
    }

    // Tests clear this between steps. Clearing it while a gesture is open makes balanced() see an
    // end without a begin.
    std::vector<Event> events;

private:
    juce::String idOf(int index) const
    {
        // An index out of range gives a null pointer and a parameter without an id fails the cast;
        // both yield an empty id.
        if (auto* p = dynamic_cast<juce::AudioProcessorParameterWithID*>(processor.getParameters()[index]))
            return p->paramID;
        return {};
    }

    TessaronDelayAudioProcessor& processor;
};

inline juce::ModifierKeys mods(int flags = 0)
{
    return juce::ModifierKeys(flags);
}
inline constexpr int left = juce::ModifierKeys::leftButtonModifier;
inline constexpr int right = juce::ModifierKeys::rightButtonModifier;
inline constexpr int shift = juce::ModifierKeys::shiftModifier;
inline constexpr int alt = juce::ModifierKeys::altModifier;
inline constexpr int ctrl = juce::ModifierKeys::ctrlModifier;

// downAt defaults to the origin, not to the event's place, so drags must pass the press point for
// distances to come out right. The one time serves as both event and press time, so a press seems
// to last 0 ms.
inline juce::MouseEvent event(juce::Component& c, juce::Point<float> at, int flags, juce::int64 timeMs = 1000,
                              juce::Point<float> downAt = {}, int clicks = 1)
{
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, mods(flags),
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::MouseInputSource::defaultRotation, 0.0f, 0.0f, &c, &c,
                            juce::Time(timeMs), downAt, juce::Time(timeMs), clicks, false);
}

inline juce::MouseWheelDetails wheel(float dy, bool smooth = false, float dx = 0.0f, bool reversed = false)
{
    juce::MouseWheelDetails w;
    w.deltaX = dx;
    w.deltaY = dy;
    w.isReversed = reversed;
    w.isSmooth = smooth;
    w.isInertial = false;
    return w;
}

// The whole stage painted into a fresh image at a display scale, as a window at that scale would.
inline juce::Image paintWhole(EchoStageDisplay& s, float scale)
{
    // Sizes are cut to whole pixels: 1206 x 402 at 1.25 gives 1507 x 502. Only the display's own
    // paint runs below, so child components do not appear.
    juce::Image image(juce::Image::ARGB, static_cast<int>(static_cast<float>(s.getWidth()) * scale),
                      static_cast<int>(static_cast<float>(s.getHeight()) * scale), true, juce::SoftwareImageType());
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::scale(scale));
    s.paint(g);
    return image;
}

// A real processor with the values the render thread would publish, and its parameters.
class ProcessorFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor = std::make_unique<TessaronDelayAudioProcessor>();
        publish(Published::delayMsA, 500.0f);
        publish(Published::delayMsB, 500.0f);
        publish(Published::activityA, 0.0f);
        publish(Published::activityB, 0.0f);
        // A gain of 1 leaves the level alone, and 120 bpm below makes a quarter note 500 ms, the
        // same as both published delay times.
        publish(Published::duckGain, 1.0f);
        publish(Published::inputPeak, 0.0f);
        publish(Published::freeze, 0.0f);
        publish(Published::tempo, 120.0f);
        publish(Published::shortModeA, 0.0f);
        publish(Published::shortModeB, 0.0f);
    }

    void TearDown() override { processor.reset(); }

    void publish(Published slot, float value)
    {
        const_cast<tsn::TessaronEngine&>(processor->getEngine()).setPublished(slot, value);
    }

    // The id must exist, since an unknown one gives a null pointer that is dereferenced here.
    juce::RangedAudioParameter& param(const juce::String& id) { return *processor->parameters.getParameter(id); }
    // Reads in the parameter's own units, whereas getValue() on the parameter gives 0..1.
    float raw(const juce::String& id) { return processor->parameters.getRawParameterValue(id)->load(); }
    void set(const juce::String& id, float value)
    {
        auto& p = param(id);
        // The host call takes 0..1, hence the conversion. It also notifies listeners, so an
        // attached HostRecorder logs a value event with no gesture around it.
        p.setValueNotifyingHost(p.convertTo0to1(value));
    }

    std::unique_ptr<TessaronDelayAudioProcessor> processor;
};

class StageFixture : public ProcessorFixture
{
protected:
    void SetUp() override
    {
        ProcessorFixture::SetUp();
        stage = std::make_unique<EchoStageDisplay>(*processor);
        stage->setSize(1206, 402);
    }

    void TearDown() override
    {
        stage.reset();
        ProcessorFixture::TearDown();
    }

    // Runs frames until nothing moves any more.
    void settle(int frames = 240)
    {
        // A fixed number of steps, not a test for rest: 240 * 12.5 adds up to 3000, so a longer
        // movement needs a larger count.
        for (int i = 0; i < frames; ++i)
            stage->advance(12.5f);
    }

    // Published times follow the time parameters, as the engine's would.
    void followTimes()
    {
        // Copies the values once; call it again after each change of a time parameter.
        publish(Published::delayMsA, raw("a_time"));
        publish(Published::delayMsB, raw("b_time"));
    }

    void press(juce::Point<float> at, int flags = left, juce::int64 t = 1000)
    {
        stage->mouseDown(event(*stage, at, flags, t, at));
        // Kept for dragTo and release, whose events report their distance from this point.
        downAt = at;
    }
    void dragTo(juce::Point<float> at, int flags = left, juce::int64 t = 1010)
    {
        stage->mouseDrag(event(*stage, at, flags, t, downAt));
    }
    void release(juce::Point<float> at, int flags = 0, juce::int64 t = 1020)
    {
        stage->mouseUp(event(*stage, at, flags, t, downAt));
    }

    std::unique_ptr<EchoStageDisplay> stage;
    juce::Point<float> downAt;
};

} // namespace stagetest
