#pragma once

#include <cstdint>

namespace tamrel::midi
{

// One control-change message as the MIDI thread queues it. Kept small and trivially
// copyable: it is copied by value into and out of the input ring.
struct Event
{
    std::uint32_t generation = 0; // the published word when the event was queued
    std::uint8_t channel = 1;     // 1 to 16
    std::uint8_t cc = 0;          // controller number
    std::uint8_t value = 0;       // controller value
    std::int32_t gestureStamp = 0; // the gesture clock when the event was queued
};

static_assert(sizeof(Event) == 12);

} // namespace tamrel::midi
