/*
 * Decides from the polled time, pointer, press state and tip key whether a card shows. Each poll
 * works in order: a press silences, a new key restarts the rest period, a showing card survives
 * small movements, and otherwise the pointer must stay still for a delay. Elapsed times are
 * unsigned differences, so they stay right across the counter's wrap.
 */
#include "loomkit/ui/TooltipPolicy.h"

#include "loomkit/ui/TooltipText.h"

#include <cstdint>

namespace loomkit::ui
{

namespace detail
{

juce::String tipKey(const void* component, const juce::String& raw)
{
    if (raw.isEmpty())
        return {};
    const auto address = static_cast<juce::uint64>(reinterpret_cast<std::uintptr_t>(component));
    const auto title = partsOf(raw).title;
    return juce::String::toHexString(static_cast<juce::int64>(address)) + "|" + (title.isNotEmpty() ? title : raw);
}

} // namespace detail

void TooltipPolicy::close(juce::uint32 now)
{
    if (!showing)
        return;
    showing = false;
    closedOnce = true;
    closedAtMs = now;
}

int TooltipPolicy::poll(juce::uint32 now, juce::Point<float> pointer, bool pressed, const juce::String& key)
{
    if (pressed)
    {
        close(now);
        suppressedKey = key;
        quietUntilMs = now + static_cast<juce::uint32>(quietAfterPressMs);
        currentKey = key;
        stillSinceMs = now;
        stillPosition = pointer;
        return 0;
    }

    if (key != currentKey)
    {
        close(now);
        currentKey = key;
        stillSinceMs = now;
        stillPosition = pointer;
        // An empty key counts too: leaving a pressed tip lifts its own silence, though the general
        // quiet period runs on.
        if (key != suppressedKey)
            suppressedKey.clear();
    }

    if (key.isEmpty())
        return 0;

    if (showing)
    {
        if (pointer.getDistanceFrom(anchorPosition) <= showingTolerance)
            return shownKind;
        close(now);
        stillSinceMs = now;
        stillPosition = pointer;
        return 0;
    }

    if (pointer.getDistanceFrom(stillPosition) > stillTolerance)
    {
        stillSinceMs = now;
        stillPosition = pointer;
        return 0;
    }

    // "Later than now" as a difference, so the silence holds across the counter's wrap.
    const juce::uint32 quietLeft = quietUntilMs - now;
    // With the silence ending at 5200, 200 remain at 5000; at 5201 the difference wraps to a huge
    // number, which the upper bound rejects.
    if (key == suppressedKey || (quietLeft != 0 && quietLeft <= static_cast<juce::uint32>(quietAfterPressMs)))
        return 0;

    // A seen tip waits longest, even right after a close. With the default delays, after a close
    // at 5000 an unseen tip rested on from 5300 opens at 5700.
    const bool seen = seenKeys.count(key) != 0;
    const auto delay = static_cast<juce::uint32>(seen ? seenDelayMs
                                                 : closedOnce && now - closedAtMs < static_cast<juce::uint32>(quickWindowMs)
                                                     ? quickDelayMs
                                                     : firstDelayMs);
    if (now - stillSinceMs < delay)
        return 0;

    showing = true;
    anchorPosition = pointer;
    shownKind = seen ? seenBefore : firstShowing;
    if (seenKeys.size() < maxSeenKeys)
        seenKeys.insert(key);
    return shownKind;
}

void TooltipPolicy::touch(juce::uint32 now, const juce::String& key)
{
    close(now);
    suppressedKey = key;
    quietUntilMs = now + static_cast<juce::uint32>(quietAfterPressMs);
    stillSinceMs = now;
}

void TooltipPolicy::forgetTips(juce::uint32 now)
{
    close(now);
    // With no current key, the next tip polled starts a new rest period. seenKeys survives, so
    // known tips keep their long delay.
    currentKey.clear();
    suppressedKey.clear();
}

} // namespace loomkit::ui
