/*
 * Gathers grid steps on a parameter into one host gesture, which stays open until the idle time
 * runs out or the owner ends it, rebinds or goes away. The public methods forward to a shared
 * State, which outlives its owner while a call is still running in it. The hook and host calls in
 * a step run with `depth` raised: an end requested meanwhile is only marked, and `drainEnd`
 * carries it out once the call returns.
 */
#include "loomkit/ui/GestureCoalescer.h"

#include <cmath>
#include <cstdlib>
#include <utility>

namespace loomkit::ui
{

GestureCoalescer::State::State(int idleMs)
    : idle(idleMs, [this] {
          // Ending calls the host, which may destroy the owning coalescer.
          const auto keep = self.lock();
          if (keep != nullptr && alive)
              requestEnd();
      })
{
}

GestureCoalescer::GestureCoalescer(int idleMs)
    : state(std::make_shared<State>(idleMs))
{
    // A constructor cannot obtain its own shared pointer, so this is set afterwards; without it
    // the idle callback's lock fails and no burst would time out.
    state->self = state;
}

GestureCoalescer::~GestureCoalescer()
{
    // Cleared before the end request, so a step still on the call stack stops at its next `alive`
    // check.
    state->alive = false;
    state->requestEnd();
}

void GestureCoalescer::setBeforeGesture(std::function<void()> hook)
{
    state->beforeGesture = std::move(hook);
}

void GestureCoalescer::bind(juce::RangedAudioParameter* parameter)
{
    // Ending the old gesture calls the host, which may destroy this coalescer.
    const auto keep = state;
    if (keep->parameter == parameter)
        return;
    // An end deferred here still reaches the old parameter, because `finishEnd` uses
    // `gestureParameter`.
    keep->requestEnd();
    keep->parameter = parameter;
}

void GestureCoalescer::stepBy(int steps, const FeelSpec& spec, bool fine)
{
    const auto keep = state;
    keep->stepBy(steps, spec, fine);
}

void GestureCoalescer::keepAlive()
{
    state->keepAlive();
}

void GestureCoalescer::endNow()
{
    const auto keep = state;
    keep->requestEnd();
}

bool GestureCoalescer::isGestureOpen() const noexcept
{
    return state->gestureOpen;
}

juce::RangedAudioParameter* GestureCoalescer::boundParameter() const noexcept
{
    return state->parameter;
}

IdleEnd& GestureCoalescer::idleEnd() noexcept
{
    return state->idle;
}

void GestureCoalescer::State::stepBy(int steps, const FeelSpec& spec, bool fine)
{
    auto* const target = parameter;
    if (target == nullptr || steps == 0 || !alive || depth != 0)
        return;

    const auto& range = target->getNormalisableRange();
    const double s = fine ? spec.fine : spec.coarse;
    const int direction = steps > 0 ? 1 : -1;
    double value = target->convertFrom0to1(target->getValue());

    // All steps add up to one value sent once: on a linear grid of 0.5 from 0, two steps up from
    // 1.2 give 1.5, then 2.0.
    for (int i = 0; i < std::abs(steps); ++i)
    {
        if (spec.kind == FeelSpec::fractionOfRange)
        {
            // Steps follow the parameter's own normalised mapping, skew included.
            if (!(s > 0.0))
                break;
            const double position = target->convertTo0to1(static_cast<float>(value));
            value = target->convertFrom0to1(static_cast<float>(stepProportion(position, direction, s)));
        }
        else
        {
            value = stepOnGrid(value, direction, spec, fine, range.start, range.end);
        }
    }

    if (!std::isfinite(value))
        return;
    const float normalised = target->convertTo0to1(static_cast<float>(value));
    if (!alive || parameter != target || depth != 0 || endPending)
        return;

    if (!gestureOpen)
    {
        // `drainEnd` clears `endPending`, so only the changed count still shows that the hook
        // asked for an end.
        const auto generationBefore = generation;
        if (beforeGesture)
        {
            ++depth;
            beforeGesture();
            --depth;
            drainEnd();
        }
        // The hook may have ended, rebound or destroyed us: then this step is void.
        if (!alive || parameter != target || endPending || generation != generationBefore)
            return;

        // Set before the begin call, so that an end requested inside it finds an open gesture and
        // gets its matching end call.
        gestureParameter = target;
        gestureOpen = true;
        ++depth;
        target->beginChangeGesture();
        --depth;
        drainEnd();
        if (!alive || !gestureOpen || gestureParameter != target || parameter != target)
            return;
    }

    if (gestureOpen && !endPending)
        idle.touch();

    if (gestureParameter == target)
    {
        ++depth;
        target->setValueNotifyingHost(normalised);
        --depth;
        drainEnd();
    }
}

void GestureCoalescer::State::keepAlive()
{
    if (!alive || !gestureOpen || endPending)
        return;
    idle.touch();
}

void GestureCoalescer::State::requestEnd()
{
    idle.cancel();
    ++generation;
    endPending = true;
    if (depth == 0)
        finishEnd();
}

void GestureCoalescer::State::drainEnd()
{
    if (endPending && depth == 0)
        finishEnd();
}

void GestureCoalescer::State::finishEnd()
{
    endPending = false;
    if (!gestureOpen)
        return;

    gestureOpen = false;
    auto* const ending = std::exchange(gestureParameter, nullptr);
    // Held at 1 so that anything the host does from inside the end call is
    // dropped or deferred rather than nested.
    depth = 1;
    if (ending != nullptr)
        ending->endChangeGesture();
    depth = 0;
    // Drops an end requested during the end call; left set, it would make `stepBy` reject later
    // steps.
    endPending = false;
}

} // namespace loomkit::ui
