/*
 * Animates a two-lane echo picture one frame at a time and works out which pixels each frame must
 * repaint. Parameters and published engine values come in through advance(), which eases them into
 * the lanes' shown values; the geometry helpers turn those into positions. The same positions
 * serve probe(), which hit-tests the pointer, and frameInk(), which lists what a frame draws.
 * requestFrameRepaint() compares that list with the previous one and asks for the whole stage or
 * only the touched parts. resized() has to set the area and advance() has to place the lanes
 * before probe() can find anything.
 */
#include "stage/EchoStageDisplay.h"

#include "core/ParameterIds.h"
#include "core/TessaronDelayAudioProcessor.h"
#include "engine/Divisions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{

using Published = tsn::TessaronEngine::Published;

// Closes a fixed share of the remaining gap per call, so the speed follows the frame rate: from 0
// towards 1 at rate 0.2 the values run 0.2, 0.36, 0.488. The steps keep shrinking, which is why
// callers compare the gap with a small threshold to decide that a value has settled.
float approach(float value, float target, float rate) noexcept
{
    return value + (target - value) * rate;
}

} // namespace

EchoStageDisplay::EchoStageDisplay(TessaronDelayAudioProcessor& owner)
    : processor(owner), wheelCoalescer(400)
{
    setOpaque(true);
    setTitle("Echo stage");
    setDescription("drag a head node: sideways sets time, up and down sets depth");
    setTooltip(juce::String::fromUTF8("ECHO STAGE \xe2\x80\x94 drag a head node: sideways = time, up/down = depth; "
                                      "last repeat or wheel = feedback. Cmd+wheel = time, Alt+wheel = depth, "
                                      "Shift = fine, right-click for the lane menu"));

    for (int i = 0; i < 2; ++i)
    {
        auto& lane = lanes[static_cast<size_t>(i)];
        // The machine starts at 1 but spriteCharacter at -1, so the first advance() sees a
        // mismatch and bakes the sprites for the real character.
        lane.spriteLight = machineLight(lane.machine);
        auto& state = processor.parameters;
        const auto id = [i](const char* suffix) { return tsn::param::engineId(i, suffix); };
        // These pointers are looked up once and then read each frame without a null test, so every
        // id built here must exist in the parameter layout.
        lane.characterValue = state.getRawParameterValue(id("character"));
        lane.feedbackValue = state.getRawParameterValue(id("feedback"));
        lane.depthValue = state.getRawParameterValue(id("depth"));
        lane.onValue = state.getRawParameterValue(id("on"));
        lane.reverseValue = state.getRawParameterValue(id("reverse"));
        lane.syncValue = state.getRawParameterValue(id("sync"));
        lane.timeValue = state.getRawParameterValue(id("time"));
        lane.divisionValue = state.getRawParameterValue(id("division"));
        lane.timeParam = state.getParameter(id("time"));
        lane.divisionParam = state.getParameter(id("division"));
        lane.depthParam = state.getParameter(id("depth"));
        lane.feedbackParam = state.getParameter(id("feedback"));
    }

    wheelCoalescer.setBeforeGesture([this]
    {
        // There may be no undo manager to use, in which case the wheel run simply opens no
        // transaction.
        if (auto* undo = processor.guardedUndo())
            undo->beginNewTransaction("Stage wheel");
    });
}

EchoStageDisplay::~EchoStageDisplay()
{
    // Comes first, while the lanes and their parameter pointers are still alive, so that a drag
    // cut short by destruction does not leave a host gesture open.
    endInteraction();
    for (auto& text : hudLabels)
        text = {};
    for (auto& text : hudValues)
        text = {};
    releaseImages();
}

juce::Colour EchoStageDisplay::machineLight(int machine) noexcept
{
    // Machine 0 and any number outside 1 to 3 share the default light.
    switch (machine)
    {
        case 1: return juce::Colour(0xffffa94d);
        case 2: return juce::Colour(0xffc46bff);
        case 3: return juce::Colour(0xff86efc1);
        default: return juce::Colour(0xff6fd8ff);
    }
}

const std::array<const char*, 4>& EchoStageDisplay::characterNames() noexcept
{
    // Static storage keeps the returned reference valid after the call. The index is the machine
    // number, 0 to 3, and is not checked here.
    static constexpr std::array<const char*, 4> names { "STUDIO", "TAPE", "BUCKET", "GHOST" };
    return names;
}

float EchoStageDisplay::pixelsPerMs() const noexcept
{
    // With 1000 pixels of axis and a span of 2000 ms this gives 0.5, so a 500 ms delay lies 250
    // pixels right of the origin. The floor of 1 ms prevents a division by zero.
    return (timeRight() - timeOrigin()) / std::max(shownSpan, 1.0f);
}

float EchoStageDisplay::depthCurve(float depth) noexcept
{
    // Below -1 the base of the power would be negative and the result not a number, so the curve
    // ends at 0 here. Inside the range, depth 0 gives 0.5 to the power 0.85, about 0.55, slightly
    // more than half way up.
    if (depth < -1.0f)
        return 0.0f;
    return std::pow((std::min(depth, 1.0f) + 1.0f) * 0.5f, 0.85f);
}

float EchoStageDisplay::laneY(float depth) const noexcept
{
    const float bottom = depthBottom();
    // Depth -1 lands on the bottom line and depth 1 on the top one. y grows downwards, so the
    // difference is negative and a larger depth moves the lane up.
    return bottom + (depthTop() - bottom) * depthCurve(depth);
}

float EchoStageDisplay::headRadiusFor(float depth) const noexcept
{
    const float base = static_cast<float>(getHeight()) * 0.4f / 560.0f + 0.8f;
    // 40.12 is 34 times 1.18, the value the formula below reaches at depth -1, so the radius has
    // no jump there. At a height of 560 the base is 1.2, and the radius shrinks from about 48 at
    // depth -1 to about 21 at depth 1.
    if (depth < -1.0f)
        return base * 40.12f;
    return base * 34.0f * (1.18f - 0.33f * (std::min(depth, 1.0f) + 1.0f));
}

// Scores each lane's best candidate by distance and keeps the lowest score. The head is preferred
// to the last repeat only within one lane; between lanes the nearer node wins, whichever kind it
// is.
EchoStageDisplay::Hit EchoStageDisplay::probe(juce::Point<float> point) const
{
    float best = 1.0e9f;
    Hit result;
    for (int i = 0; i < 2; ++i)
    {
        const auto& lane = lanes[static_cast<size_t>(i)];
        // A lane less than half faded in cannot be grabbed, nor can one whose node has not been
        // placed since the last resize.
        if (lane.onFade < 0.5f || !lane.placed)
            continue;

        float score = 0.0f;
        HitKind kind = HitKind::none;
        const float toHead = point.getDistanceFrom(lane.headPos);
        // Small lamps keep a reach of at least 13 pixels, so distant ones can still be picked up.
        if (toHead < std::max(lane.headRadius + 7.0f, 13.0f) && toHead < best)
        {
            kind = HitKind::head;
            score = toHead;
        }
        else if (lane.lastRadius > 0.0f)
        {
            const float toLast = point.getDistanceFrom(lane.lastPos);
            if (toLast < std::max(lane.lastRadius + 7.0f, 13.0f) && toLast < best)
            {
                kind = HitKind::lastRepeat;
                score = toLast;
            }
        }
        if (kind == HitKind::none && point.x >= bandStart() && point.x <= timeRight())
        {
            const float dy = std::abs(point.y - laneY(lane.shownDepth));
            // The added 1000 ranks bands behind nodes: a band 3 pixels away scores 1003 and loses
            // to a head 12 pixels away, which scores 12. Between two bands the nearer still wins.
            if (dy < std::max(0.7f * lane.headRadius, 22.0f) && dy + 1000.0f < best)
            {
                kind = HitKind::body;
                score = dy + 1000.0f;
            }
        }
        // Lane B must be strictly nearer: A wins a tie.
        if (kind != HitKind::none && score < best)
        {
            best = score;
            result = { i, kind };
        }
    }
    return result;
}

// Each part of the frame that still moves sets quietFrames to 0, and the end of the method turns
// that counter into a repaint or a skipped frame. The order matters: the lanes are eased before
// the span that is derived from them, and the repaint request comes last so that it describes the
// finished state.
void EchoStageDisplay::advance(float elapsedMs)
{
    if (layersDirty && getWidth() > 0 && getHeight() > 0)
        bakeLayers();

    const auto& engine = processor.getEngine();
    bpm = static_cast<double>(engine.getPublished(Published::tempo));

    float m = 200.0f;
    for (int i = 0; i < 2; ++i)
    {
        auto& lane = lanes[static_cast<size_t>(i)];
        const int character = static_cast<int>(std::lround(lane.characterValue->load()));
        // Sprites are baked again when the character changes, when none exist yet, or when the
        // wanted size differs from the size they were made at.
        if (character != lane.spriteCharacter || lane.sprites[corePart].isNull() || lane.spriteSize != spriteSize)
        {
            lane.machine = character;
            rebuildSprite(lane, character);
            quietFrames = 0;
        }

        const float ms = engine.getPublished(i == 0 ? Published::delayMsA : Published::delayMsB);
        const float fb = lane.feedbackValue->load() * 0.01f;
        const float d = lane.depthValue->load() * 0.01f;
        const float on = lane.onValue->load();
        lane.reverse = lane.reverseValue->load() > 0.5f;
        lane.sync = lane.syncValue->load() > 0.5f;

        // Dragging the last repeat is left out, because that gesture edits feedback and not time.
        const bool timeDrag = dragging && drag.lane == i && (drag.kind == HitKind::head || drag.kind == HitKind::body);
        float timeTarget = ms;
        // During a time drag the lane follows the parameter being edited instead of the delay the
        // engine publishes. Both paths end in milliseconds, and a synced division is capped at
        // 8000.
        if (timeDrag)
        {
            if (lane.sync)
                timeTarget = static_cast<float>(std::min(
                    tsn::divisionSeconds(static_cast<int>(std::lround(lane.divisionValue->load())), bpm) * 1000.0, 8000.0));
            else
                timeTarget = lane.timeValue->load();
        }
        const float pxPerMsBefore = pixelsPerMs();
        lane.shownTime = approach(lane.shownTime, timeTarget, timeDrag ? 0.6f : 0.35f);
        lane.shownFeedback = approach(lane.shownFeedback, fb, 0.25f);

        // A dragged head takes its depth at once so that the node stays with the pointer; in all
        // other cases the depth glides.
        if (timeDrag && drag.kind == HitKind::head)
            lane.shownDepth = d;
        else
            lane.shownDepth = approach(lane.shownDepth, d, 0.2f);

        const float onTarget = on > 0.5f ? 1.0f : 0.0f;
        lane.onFade = approach(lane.onFade, onTarget, 0.2f);

        // The time gap is measured in pixels, so zoom does not affect when motion counts as
        // finished: at 0.5 pixels per ms, 1 ms left is 0.5 pixels and keeps the stage busy, while
        // 0.5 ms is 0.25 and does not.
        if (std::abs(fb - lane.shownFeedback) > 0.0015f || std::abs(timeTarget - lane.shownTime) * pxPerMsBefore > 0.3f
            || std::abs(onTarget - lane.onFade) > 0.004f || std::abs(d - lane.shownDepth) > 0.0015f)
            quietFrames = 0;

        float headTarget = 0.0f, dragTarget = 0.0f, headRate = 0.28f, dragRate = 0.3f;
        if (timeDrag)
        {
            headTarget = dragTarget = 1.0f;
            headRate = 0.45f;
            dragRate = 0.5f;
        }
        else if (hover.lane == i && hover.kind == HitKind::head)
        {
            headTarget = 1.0f;
            headRate = 0.45f;
        }
        lane.headGlow = approach(lane.headGlow, headTarget, headRate);
        lane.dragGlow = approach(lane.dragGlow, dragTarget, dragRate);
        if (std::abs(headTarget - lane.headGlow) > 0.006f || std::abs(dragTarget - lane.dragGlow) > 0.006f)
            quietFrames = 0;

        const float a = engine.getPublished(i == 0 ? Published::activityA : Published::activityB);
        // Reduced effects hold the lamps at a steady glow, but lastActivity is still tracked, so
        // switching back does not mistake an old difference for a new onset.
        if (reducedEffects)
        {
            lane.activity = 0.3f;
            lane.pulse = 0.0f;
            lane.lastActivity = a;
        }
        else
        {
            // Rises quickly and falls slowly, so short echoes remain visible.
            lane.activity = approach(lane.activity, a, a > lane.activity ? 0.55f : 0.06f);
            // A jump of more than 0.04 since the previous frame starts a pulse at 0.9. It then
            // loses a tenth per frame and drops under the 0.01 threshold below after about 43
            // frames.
            lane.pulse = a > lane.lastActivity + 0.04f ? 0.9f : lane.pulse * 0.9f;
            lane.lastActivity = a;
            if (std::abs(a - lane.activity) > 0.003f || std::abs(lane.pulse) > 0.01f)
                quietFrames = 0;
        }

        if (area.getWidth() > 0.0f && area.getHeight() > 0.0f)
        {
            // The upper limit is raised to the origin when the stage is too narrow, because jlimit
            // needs its limits in order.
            const float x = juce::jlimit(timeOrigin(), std::max(timeOrigin(), timeRight()),
                                         timeOrigin() + lane.shownTime * pixelsPerMs());
            lane.headPos = { x, laneY(lane.shownDepth) };
            lane.headRadius = headRadiusFor(lane.shownDepth);
            lane.placed = lane.onFade > 0.01f;
        }

        // Leaves room for several repeats: 500 ms asks for a span of 1600 ms, or 2250 ms once
        // feedback passes 0.65 and the train grows longer. The lane needing more decides.
        m = std::max(m, lane.shownTime * (lane.shownFeedback > 0.65f ? 4.5f : 3.2f));
    }

    const float e = std::max(elapsedMs, 0.0f);
    const float fall = 24.0f * e / 1000.0f;
    const float peak = engine.getPublished(Published::inputPeak);
    // Near silence the level is set to -120 dB, which avoids taking the logarithm of zero.
    const float level = peak > 0.000001f ? 20.0f * std::log10(peak) : -120.0f;
    // Rises are immediate; falls run at 24 dB per second, about 0.4 dB in a 16.7 ms frame, and
    // stop at the current level.
    meterDb = meterDb > level ? std::max(meterDb - fall, level) : level;
    // A new or equal peak restarts the 1.5 second hold. Only when that time has run out does the
    // mark fall, at the same rate as the meter.
    if (level >= meterHoldDb)
    {
        meterHoldDb = level;
        meterHoldMs = 1500.0f;
    }
    else if (meterHoldMs > 0.0f)
        meterHoldMs -= elapsedMs;
    else
        meterHoldDb = std::max(meterHoldDb - fall, level);

    const float duck = engine.getPublished(Published::duckGain);
    const float freeze = engine.getPublished(Published::freeze);
    shownDuck = approach(shownDuck, duck, 0.3f);
    shownFreeze = approach(shownFreeze, freeze, 0.15f);

    const float spanTarget = m < 400.0f ? 400.0f : std::min(m, 16000.0f);
    shownSpan = approach(shownSpan, spanTarget, 0.1f);

    // Without these limits the meter would keep falling towards -120 dB in silence and keep the
    // stage repainting for a change below its range.
    meterDb = juce::jlimit(-49.0f, 0.5f, meterDb);
    meterHoldDb = juce::jlimit(-49.0f, 0.5f, meterHoldDb);
    if (reducedEffects)
    {
        // The shown levels stay put until one has moved more than 6 dB, then both jump together,
        // so the meter causes few repaints in this mode.
        if (std::abs(meterDb - shownMeterDb) > 6.0f || std::abs(meterHoldDb - shownMeterHoldDb) > 6.0f)
        {
            shownMeterDb = meterDb;
            shownMeterHoldDb = meterHoldDb;
            quietFrames = 0;
        }
        if (std::abs(duck - shownDuck) > 0.05f)
            quietFrames = 0;
    }
    else
    {
        if (std::abs(meterDb - shownMeterDb) > 0.25f || std::abs(meterHoldDb - shownMeterHoldDb) > 0.25f)
            quietFrames = 0;
        shownMeterDb = meterDb;
        shownMeterHoldDb = meterHoldDb;
        if (std::abs(duck - shownDuck) > 0.002f)
            quietFrames = 0;
    }
    // The remaining zoom is converted to pixels across the axis, and less than half a pixel is
    // treated as settled.
    if (std::abs(spanTarget - shownSpan) * (timeRight() - timeOrigin()) / std::max(shownSpan, 1.0f) > 0.5f
        || std::abs(freeze - shownFreeze) > 0.002f)
        quietFrames = 0;

    if (std::abs(bpm - lastBpm) > 0.01)
        quietFrames = 0;
    lastBpm = bpm;

    if (hudDirty)
        setHudFromGesture();

    float hudTarget = 0.0f, hudRate = 0.16f;
    if (dragging)
    {
        hudTarget = 1.0f;
        hudRate = 0.3f;
    }
    else
    {
        // Sampled before the subtraction, so the frame in which the hold runs out still shows the
        // panel fully.
        const bool held = hudHoldMs > 0.0f;
        hudHoldMs = std::max(0.0f, hudHoldMs - elapsedMs);
        if (held)
        {
            hudTarget = 1.0f;
            hudRate = 0.3f;
        }
    }
    hudAlpha = approach(hudAlpha, hudTarget, hudRate);

    // The cross-fade takes 280 ms of frame time. The old image is released one call after the fade
    // reaches 1, when nothing blends it any more.
    if (atmosphereFade < 1.0f)
        atmosphereFade = std::min(1.0f, atmosphereFade + elapsedMs / 280.0f);
    else if (outgoingAtmosphere.isValid())
        dropOutgoingAtmosphere();

    int q = quietFrames;
    if (dragging || hover.lane >= 0 || hudDirty || hudHoldMs > 0.0f || hudAlpha > 0.004f || atmosphereFade < 1.0f)
        q = 0;
    // With busyFrames at 6, the frame of the last change and the five after it repaint, with q
    // running from 0 to 5. After that the counter rests at 7, and only one frame in
    // idleRepaintInterval is repainted.
    quietFrames = std::min(q, busyFrames) + 1;
    if (q < busyFrames)
    {
        idleFrames = 0;
        requestFrameRepaint();
    }
    else if (++idleFrames >= idleRepaintInterval)
    {
        idleFrames = 0;
        requestFrameRepaint();
    }
}

void EchoStageDisplay::requestRepaint()
{
    ++repaints;
    // Discards the remembered parts, so the next frame request also covers the whole stage instead
    // of trusting a comparison with an older state.
    shownInkValid = false;
    pendingWhole = true;
    repaint();
}

// A frame that changed nothing outside the lanes and the meter repaints only the parts the
// last requested frame and this one drew into.
void EchoStageDisplay::requestFrameRepaint()
{
    const auto ink = frameInk();
    // Values are compared exactly. Whatever the parts do not cover must be represented in the
    // values, or a change to it would stay undrawn.
    if (!partialRepaints || !shownInkValid || ink.values != shownInk.values)
    {
        requestRepaint();
        shownInk = ink;
        shownInkValid = true;
        return;
    }
    ++repaints;
    const auto ask = [this](juce::Rectangle<int> part)
    {
        repaint(part);
        if (pendingWhole)
            return;
        // When the list is full the record widens to the whole stage, so pendingRepaint() may
        // report too much but not too little.
        if (pendingCount < pendingParts.size())
            pendingParts[pendingCount++] = part;
        else
            pendingWhole = true;
    };
    // Most lamps stand where they stood: a part drawn last frame at the same place is asked once.
    const auto wasBegin = shownInk.parts.begin(), wasEnd = wasBegin + static_cast<std::ptrdiff_t>(shownInk.partCount);
    // The old places are asked first because a lamp that moved or went out has to be erased where
    // it was.
    for (auto i = wasBegin; i != wasEnd; ++i)
        ask(*i);
    for (size_t i = 0; i < ink.partCount; ++i)
    {
        const auto& part = ink.parts[i];
        // Comparing the same index first spares the search in the common case of lamps that have
        // not moved.
        const auto same = i < shownInk.partCount && shownInk.parts[i] == part;
        if (!same && std::find(wasBegin, wasEnd, part) == wasEnd)
            ask(part);
    }
    // This is reached only after a direct paint; otherwise the gliding values are part of the
    // compared values and have already led to a whole repaint. Both the old and the new place of
    // the moved furniture are needed.
    if (ink.glide != shownInk.glide)
    {
        FrameInk moved;
        addGlideInk(shownInk.glide, true, moved);
        addGlideInk(ink.glide, true, moved);
        for (size_t i = 0; i < moved.partCount; ++i)
            ask(moved.parts[i]);
    }
    shownInk = ink;
}

void EchoStageDisplay::FrameInk::add(juce::Rectangle<int> part) noexcept
{
    if (part.isEmpty())
        return;
    // A full list merges further parts into its last rectangle, so the area grows but no part is
    // lost.
    if (partCount < parts.size())
        parts[partCount++] = part;
    else
        parts[partCount - 1] = parts[partCount - 1].getUnion(part);
}

juce::RectangleList<int> EchoStageDisplay::pendingRepaint() const
{
    juce::RectangleList<int> list;
    if (pendingWhole)
        list.add(getLocalBounds());
    else
        for (size_t i = 0; i < pendingCount; ++i)
            list.add(pendingParts[i]);
    return list;
}

// Repeats the layout arithmetic of the lane painting without drawing. A change to a lamp's size,
// position or tail has to be made here as well, or its edges will leave traces under partial
// repaints.
EchoStageDisplay::FrameInk EchoStageDisplay::frameInk() const
{
    FrameInk ink;
    // An image is represented by the address of its pixel data, so swapping a layer changes the
    // values without comparing pixels.
    const auto pointer = [](const juce::Image& image)
    { return static_cast<double>(reinterpret_cast<std::uintptr_t>(image.getPixelData())); };
    // Painted into the device pixels, the stage repaints what gliding moves in parts.
    ink.glide = glideNow();
    // Zero stands in for gliding values after a direct paint, so that easing alone does not force
    // a whole repaint; requestFrameRepaint() handles them through the glide.
    const auto unlessDirect = [this](float v) { return paintedDirect ? 0.0 : static_cast<double>(v); };
    // The list fills all 37 slots of valueCount, so another value needs a larger count. Alpha
    // under 0.02 is flattened to 0 so that the panel's long fade-out tail stops forcing whole
    // repaints, and freeze counts only as on or off.
    ink.values = { static_cast<double>(getWidth()), static_cast<double>(getHeight()), textScale, area.getX(), area.getY(),
                   area.getWidth(), area.getHeight(), static_cast<double>(bottomInset), reveal, atmosphereFade,
                   unlessDirect(shownSpan), bpm, lanes[0].sync ? 1.0 : 0.0, lanes[1].sync ? 1.0 : 0.0,
                   unlessDirect(lanes[0].onFade), unlessDirect(lanes[0].shownDepth),
                   static_cast<double>(lanes[0].machine), unlessDirect(lanes[1].onFade), unlessDirect(lanes[1].shownDepth),
                   static_cast<double>(lanes[1].machine), static_cast<double>(selectedLane),
                   static_cast<double>(hover.lane), static_cast<double>(hover.kind), dragging ? 1.0 : 0.0,
                   static_cast<double>(drag.lane), hudAlpha < 0.02f ? 0.0f : hudAlpha, static_cast<double>(hudRows),
                   shownFreeze > 0.5f ? 1.0 : 0.0, layersDirty ? 1.0 : 0.0, reducedEffects ? 1.0 : 0.0,
                   static_cast<double>(light.getARGB()), pointer(background), pointer(atmosphere),
                   pointer(outgoingAtmosphere), paintScale, static_cast<double>(spriteSize), paintedDirect ? 1.0 : 0.0 };

    const auto bounds = getLocalBounds();
    const float s = textScale;
    const float yL = 0.2f * std::max(60.0f, area.getBottom() + 8.0f);
    const float low = yL + 4.0f, high = area.getBottom() - 4.0f;
    // Written out because on a very low stage the lower limit can exceed the upper, a case
    // std::clamp does not allow.
    const auto clampY = [low, high](float y) { return y < low ? low : std::min(y, high); };
    // Two pixels round every drawn shape cover resampling and antialiased edges.
    const auto add = [&ink, bounds](juce::Rectangle<float> r)
    { ink.add(r.expanded(2.0f).getSmallestIntegerContainer().getIntersection(bounds)); };
    std::array<juce::Rectangle<int>, 2> stripes;
    for (int i = 0; i < 2; ++i)
    {
        const auto& lane = lanes[static_cast<size_t>(i)];
        if (lane.onFade < 0.01f)
            continue;
        const size_t first = ink.partCount;
        // The lamps as the lane's paint places them: the repeats climb towards the horizon
        // and shrink as they fade. A lamp's body, lens, ring and marks lie in a square round
        // it; its streak, flare, pool and wire in a band along it.
        const float d = lane.shownDepth;
        const float ly = laneY(d);
        const float R0 = headRadiusFor(d);
        // The climb is limited by the distance to the horizon and by a share of the height that
        // shrinks with depth: 0.26 at depth -1, 0.175 at 0 and 0.09 at 1.
        const float rise = std::min(std::max(0.0f, ly - (yL + 6.0f)), area.getHeight() * (0.26f - 0.085f * (d + 1.0f)));
        const float x0 = timeOrigin(), xr = timeRight(), xb = bandStart(), k = pixelsPerMs();
        const float T = lane.shownTime, F = lane.shownFeedback, glow = lane.dragGlow;
        const bool lastMarked = hover.lane == i && hover.kind == HitKind::lastRepeat;
        const auto square = [](float x, float y, float half) { return juce::Rectangle<float>(x - half, y - half, 2.0f * half, 2.0f * half); };

        const float xh = juce::jlimit(x0, std::max(x0, xr), x0 + T * k);
        if (xh > xb + 6.0f)
            add({ xb, ly - 1.3f, xh - xb, 2.6f });
        // The head has level 1 and each repeat multiplies it by the feedback. At 0.5 the first
        // three levels are 1, 0.5 and 0.25, which lift the lamps by 0, a half and three quarters
        // of the rise and scale their radius by 1, 0.87 and 0.78.
        float level = 1.0f;
        for (int j = 0;; ++j)
        {
            const float x = x0 + static_cast<float>(j + 1) * T * k;
            const float y = clampY(ly - (1.0f - level) * rise);
            const float r = (std::sqrt(std::min(level, 1.6f)) * 0.45f + 0.55f) * R0;
            // Added before the right-edge test, since the head remains visible at the edge when
            // its delay lies beyond the span, while later repeats are dropped there.
            if (j == 0) // the head's ring and cross, where the head is held at the stage's end
                add(square(juce::jlimit(x0, std::max(x0, xr), x), y, std::max(1.725f * r, 0.92f * r + 14.0f)));
            if (x > xr)
                break;
            if (level < 0.02f)
                add(square(x, y, 0.3f * r));
            else
            {
                const float wt = (std::min(F, 1.2f) * 1.6f + level * 2.4f + 3.0f) * r;
                const float flare = 0.5f * (1.5f * glow + 4.4f) * r;
                // The tail trails to the left, or to the right for a reversed lane; the flare
                // reaches equally to both sides.
                auto band = juce::Rectangle<float>::leftTopRightBottom(
                    std::min(x - flare, lane.reverse ? x : x - wt), y - 0.59f * r, std::max(x + flare, lane.reverse ? x + wt : x),
                    y + 0.59f * r);
                if (j == 0)
                {
                    const float pw = 2.7f * r * (1.0f - 0.15f * glow);
                    const float ph = std::max(5.0f, 0.64f * r * (1.0f - 0.15f * glow));
                    const float half = std::max(0.5f * ph, 1.6f);
                    band = band.getUnion(juce::Rectangle<float>::leftTopRightBottom(
                        x - std::max(0.5f * pw, 2.2f * r), ly - half, x + std::max(0.5f * pw, 2.2f * r), ly + half));
                }
                add(band);
                // Which repeat is the last is settled by painting, so while it is hovered every
                // repeat gets the wider margin of its mark.
                add(square(x, y, j >= 1 && lastMarked ? std::max(1.725f * r, std::max(13.0f, 1.25f * r) + 10.0f) : 1.725f * r));
            }
            // At most 30 lamps are listed, which also ends the loop when feedback of 1 or more
            // keeps the level from decaying. Two parts each plus the head's marks, lead and badge
            // make 63, within laneCapacity.
            if (j >= 29)
                break;
            level *= std::max(0.0f, F);
            if (level < 0.0025f)
                break;
        }
        if (F > 1.001f)
        {
            // The badge goes on the far side of the lane's tag: below when the tag is below the
            // lane, above otherwise.
            const float yt = tagTop(i);
            const float by = yt > ly ? yt + 14.0f * s : yt - 14.0f * s;
            add({ x0 + 22.0f * s, by, 110.0f * s, 14.0f * s });
        }
        // The framework's resampled draws start their rows where the clip starts them, so
        // a frame painted through the graphics context repaints whole rows of the stage.
        if (!paintedDirect && ink.partCount > first)
        {
            auto& stripe = stripes[static_cast<size_t>(i)];
            for (size_t p = first; p < ink.partCount; ++p)
                stripe = stripe.isEmpty() ? ink.parts[p] : stripe.getUnion(ink.parts[p]);
            stripe = stripe.withLeft(0).withRight(getWidth());
            // Drops the lane's separate parts, since the full-width stripe now covers them.
            ink.partCount = first;
        }
    }
    // Where the stripes meet, one rectangle holds both.
    if (!stripes[0].isEmpty() && !stripes[1].isEmpty() && stripes[0].getY() <= stripes[1].getBottom()
        && stripes[1].getY() <= stripes[0].getBottom())
        stripes = { stripes[0].getUnion(stripes[1]), {} };
    for (const auto& stripe : stripes)
        ink.add(stripe);

    // Before the first paint the scale is still 0, so 1 is used. The meter is laid out in device
    // pixels and converted back to stage coordinates below.
    const float P = paintScale > 0.0f ? paintScale : 1.0f;
    const auto O = deviceOrigin(P);
    const auto m = meterGeometry(P, O);
    if (m.shown)
        add(juce::Rectangle<float>::leftTopRightBottom((static_cast<float>(m.left) - O.x) / P, (static_cast<float>(m.top) - O.y) / P,
                                                      (static_cast<float>(m.right) - O.x) / P,
                                                      (static_cast<float>(m.bottom) - O.y) / P));
    return ink;
}

void EchoStageDisplay::resized()
{
    const float w = static_cast<float>(getWidth());
    const float h = static_cast<float>(getHeight());
    area = { 18.0f, 10.0f, std::max(0.0f, w - 36.0f),
             std::max(0.0f, std::max(0.0f, h - 20.0f) - static_cast<float>(bottomInset)) };
    // The old node positions no longer fit, so hits are refused until the next advance() places
    // the lanes again.
    for (auto& lane : lanes)
        lane.placed = false;
    layersDirty = true;
    shownInkValid = false;
    // Off the desktop the bake is left to advance(), which finds layersDirty still set.
    if (auto* top = getTopLevelComponent(); top != nullptr && top->isOnDesktop())
        bakeLayers();
}

void EchoStageDisplay::visibilityChanged()
{
    shownInkValid = false;
    // A hidden stage may not receive the mouse-up that would normally close the gesture.
    if (!isVisible())
        endInteraction();
}

void EchoStageDisplay::enablementChanged()
{
    if (!isEnabled())
        endInteraction();
}

void EchoStageDisplay::setReducedEffects(bool reduced)
{
    if (reduced == reducedEffects)
        return;
    reducedEffects = reduced;
    // Restarts the run of busy frames so that the stage settles visibly into the new mode.
    quietFrames = 0;
    requestRepaint();
}
