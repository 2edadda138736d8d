#include "loomkit/ui/IdleEnd.h"

#include <utility>

namespace loomkit::ui
{

IdleEnd::IdleEnd(int idleMilliseconds, std::function<void()> onIdle)
    : idleMs(idleMilliseconds), idle(std::move(onIdle))
{
}

void IdleEnd::touch()
{
    lastTouchMs = clock();
    if (!isTimerRunning())
        startTimer(checkIntervalMs);
}

void IdleEnd::cancel()
{
    stopTimer();
}

void IdleEnd::timerCallback()
{
    // Unsigned difference: safe across the counter's wrap.
    if (clock() - lastTouchMs < static_cast<std::uint32_t>(juce::jmax(0, idleMs)))
        return;
    stopTimer();
    idle(); // may destroy this object: nothing after it
}

} // namespace loomkit::ui
