#include "loomkit/ui/FrameWatchdog.h"

#include <algorithm>

namespace loomkit::ui
{

FrameWatchdog::~FrameWatchdog()
{
    stopTimer();
}

void FrameWatchdog::timerCallback()
{
    if (isActive && !isActive())
    {
        started = -1.0;
        lastStep = -1.0;
        return;
    }

    const auto now = clock();
    if (started < 0.0)
        started = now;

    if (now - std::max(lastVBlank, started) < silenceLimit)
    {
        lastStep = -1.0; // vertical blanks arrive, or watching only just began
        return;
    }

    // A long stall is reported as at most 100 ms so animations do not jump.
    const auto frameMs = lastStep < 0.0 ? 1000.0 / std::max(fallbackHz, 1)
                                        : std::clamp((now - lastStep) * 1000.0, 0.0, 100.0);
    lastStep = now;
    ++fallbackFrames;
    if (onStep)
        onStep(static_cast<float>(frameMs));
}

} // namespace loomkit::ui
