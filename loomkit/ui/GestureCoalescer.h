#pragma once

#include "loomkit/ui/FeelSpec.h"
#include "loomkit/ui/IdleEnd.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace loomkit::ui
{

// Wraps a burst of discrete steps (keys, wheel notches) of one parameter into
// one host automation gesture: the gesture begins with the first step, every
// step sends the new value, and it ends by itself once no step came for the
// idle time. Message thread only.
//
// The host may call back into the plug-in from inside begin, set-value or end
// (and the owner's hook may do anything). Such re-entrant calls are either
// dropped (a step) or deferred until the outer call returns (an end), and the
// coalescer may even be destroyed from inside them: begin and end calls to the
// host always stay paired.
class GestureCoalescer
{
public:
    explicit GestureCoalescer(int idleMs = 400);
    ~GestureCoalescer();

    // Runs before each new host gesture begins (e.g. to open an undo transaction).
    void setBeforeGesture(std::function<void()> hook);

    // Binding another parameter ends the gesture open on the current one.
    void bind(juce::RangedAudioParameter* parameter);

    // Moves the bound parameter by `steps` grid steps within its range, as part
    // of the coalesced gesture.
    void stepBy(int steps, const FeelSpec& spec, bool fine);

    // Restarts the idle time of an open gesture; for wheel movement too small
    // to make a step, so that slow trackpad travel does not end the gesture.
    void keepAlive();

    // Ends the open gesture at once.
    void endNow();

    bool isGestureOpen() const noexcept;
    juce::RangedAudioParameter* boundParameter() const noexcept;

    // What ends the gesture after the idle time (its clock, its checks).
    IdleEnd& idleEnd() noexcept;

    // Shared with a running callback so that it survives the coalescer's
    // destruction from inside a host call.
    class State
    {
    public:
        explicit State(int idleMs);

        juce::RangedAudioParameter* parameter = nullptr;
        juce::RangedAudioParameter* gestureParameter = nullptr;
        std::function<void()> beforeGesture;
        int depth = 0;             // calls into the host (or the hook) in progress
        bool alive = true;         // cleared when the owning coalescer goes
        bool gestureOpen = false;
        bool endPending = false;   // end asked for inside a host call
        std::uint64_t generation = 0;
        std::weak_ptr<State> self;
        IdleEnd idle;

        void stepBy(int steps, const FeelSpec& spec, bool fine);
        void keepAlive();
        void requestEnd();
        void drainEnd();

    private:
        void finishEnd();
    };

private:
    std::shared_ptr<State> state;

    JUCE_DECLARE_NON_COPYABLE(GestureCoalescer)
};

} // namespace loomkit::ui
