#pragma once

// Shared by the face control tests: a processor whose parameter state offers an undo front and
// holds a choice parameter, and wheel events with times the test chooses.

#include "presets/GuardedUndoOwner.h"
#include "tests/loomkit/ui/ParameterControlTestSupport.h"

#include <gtest/gtest.h>

namespace facetest
{

using namespace controltest;

// "level" 0..100 (default 50), "steps", "pan" -10..10 and "mode", a choice of four words.
class FaceProcessor : public testsupport::StubProcessor, public tamrel::GuardedUndoOwner
{
public:
    FaceProcessor() : testsupport::StubProcessor("Face"), state(*this, &undoManager, "Params", layout()) {}

    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        auto l = ControlProcessor::layout();
        l.add(std::make_unique<juce::AudioParameterChoice>(juce::ParameterID { "mode", 1 }, "Mode",
                                                           juce::StringArray { "Dual", "Ping-pong", "Serial", "Mid/Side" },
                                                           0));
        return l;
    }

    tamrel::GuardedUndo* guardedUndo() override { return &undoGuard; }

    juce::RangedAudioParameter& parameter(const juce::String& id) { return *state.getParameter(id); }
    float valueOf(const juce::String& id) { return state.getRawParameterValue(id)->load(); }
    void set(const juce::String& id, float realValue)
    {
        auto& p = parameter(id);
        p.setValueNotifyingHost(p.convertTo0to1(realValue));
    }

    juce::UndoManager undoManager;
    juce::CriticalSection stateLock;
    tamrel::GuardedUndo undoGuard { undoManager, stateLock };
    juce::AudioProcessorValueTreeState state;
};

// Every begin has exactly one end, and nothing is left open.
inline void expectBalanced(const HostRecorder& host)
{
    EXPECT_TRUE(host.faults.empty()) << (host.faults.empty() ? "" : host.faults.front());
    EXPECT_FALSE(host.anyOpen());
    EXPECT_EQ(host.count("begin "), host.count("end "));
}

inline juce::MouseEvent eventAt(juce::Component& c, juce::Point<float> at, int mods, juce::int64 timeMs, int clicks = 1)
{
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys(mods),
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::MouseInputSource::defaultRotation, 0.0f, 0.0f, &c, &c, juce::Time(timeMs), at,
                            juce::Time(timeMs), clicks, false);
}

inline juce::MouseWheelDetails wheelOf(float dy, bool smooth, float dx = 0.0f, bool reversed = false)
{
    juce::MouseWheelDetails w {};
    w.deltaX = dx;
    w.deltaY = dy;
    w.isReversed = reversed;
    w.isSmooth = smooth;
    w.isInertial = false;
    return w;
}

// Wheel events at chosen times.
inline void wheelAt(juce::Component& c, juce::int64 timeMs, const juce::MouseWheelDetails& w, int mods = 0)
{
    c.mouseWheelMove(eventAt(c, { 5.0f, 5.0f }, mods, timeMs), w);
}

// Mean absolute difference of the ARGB channels of two images of one size (0..255).
inline double meanDifference(const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds() || a.isNull())
        return 255.0;
    double sum = 0.0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt(x, y), q = b.getPixelAt(x, y);
            sum += std::abs(p.getAlpha() - q.getAlpha()) + std::abs(p.getRed() - q.getRed())
                 + std::abs(p.getGreen() - q.getGreen()) + std::abs(p.getBlue() - q.getBlue());
        }
    return sum / (4.0 * a.getWidth() * a.getHeight());
}

} // namespace facetest
