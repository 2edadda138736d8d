#pragma once

#include <juce_graphics/juce_graphics.h>

#include <set>

namespace loomkit::ui
{

namespace detail
{
// Identifies one tip of one component: "<address in hex>|<title or whole tip>".
// Empty for an empty tip. A live value in the body keeps the key.
juce::String tipKey(const void* component, const juce::String& raw);
} // namespace detail

// When a tooltip card may open and when it closes. Fed the time (the 32-bit
// millisecond counter), the pointer's screen position, whether a button is
// held and the tip key under the pointer; it knows nothing of windows.
struct TooltipPolicy
{
    int firstDelayMs = 850;
    int quickDelayMs = 400;
    int seenDelayMs = 1800;
    int quietAfterPressMs = 1200;
    int quickWindowMs = 900;
    float stillTolerance = 3.0f;
    float showingTolerance = 10.0f;

    juce::String currentKey;
    juce::String suppressedKey;
    juce::uint32 stillSinceMs = 0;
    juce::uint32 quietUntilMs = 0;
    juce::uint32 closedAtMs = 0;
    juce::Point<float> stillPosition;
    juce::Point<float> anchorPosition;
    bool showing = false;
    bool closedOnce = false;
    int shownKind = 0; // 1 first showing of this tip, 2 tip seen before
    std::set<juce::String> seenKeys;

    static constexpr size_t maxSeenKeys = 1024;
    static constexpr int firstShowing = 1;
    static constexpr int seenBefore = 2;

    // Closes a showing card (nothing happens when none shows).
    void close(juce::uint32 now);

    // One poll for the tip under the pointer: the kind of card to show now,
    // or 0 for none.
    int poll(juce::uint32 now, juce::Point<float> pointer, bool pressed, const juce::String& key);

    // A press, drag or wheel movement on the tip `key`: silences it until the
    // pointer reaches another tip, and every tip for a while.
    void touch(juce::uint32 now, const juce::String& key);

    // Cards were turned on or off.
    void forgetTips(juce::uint32 now);
};

} // namespace loomkit::ui
