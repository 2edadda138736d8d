// The stage's pointer and wheel handlers, the host gestures they open and close, and
// the heads-up readout's rows.
#include "stage/EchoStageDisplay.h"

#include "core/ParameterIds.h"
#include "core/TessaronDelayAudioProcessor.h"
#include "engine/Divisions.h"
#include "family/art/Store.h"

#include <algorithm>
#include <cmath>

namespace
{

// Takes the value in the parameter's own units, such as milliseconds or percent, and converts it
// to the 0 to 1 range that the host is told. A null parameter is ignored, so the drag code can
// pass a lane's pointer unchecked.
void writeParameter(juce::RangedAudioParameter* parameter, float value)
{
    if (parameter != nullptr)
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

} // namespace

// Reads the live value in the parameter's own units. An ID that does not exist reads as 0, so a
// caller cannot tell a missing parameter from one set to zero.
float EchoStageDisplay::rawOf(int lane, const char* suffix) const
{
    if (auto* value = processor.parameters.getRawParameterValue(tsn::param::engineId(lane, suffix)))
        return value->load();
    return 0.0f;
}

void EchoStageDisplay::mouseMove(const juce::MouseEvent& e)
{
    const auto h = probe(e.position);
    // Moving within the same hit changes nothing, so the cursor and the repaint are touched only
    // when the part under the pointer changes.
    if (h == hover)
        return;
    hover = h;
    if (h.kind == HitKind::head)
        setMouseCursor(juce::MouseCursor::UpDownLeftRightResizeCursor);
    else if (h.kind == HitKind::body || h.kind == HitKind::lastRepeat)
        setMouseCursor(juce::MouseCursor::LeftRightResizeCursor);
    else
        setMouseCursor(juce::MouseCursor::NormalCursor);
    requestRepaint();
}

void EchoStageDisplay::mouseExit(const juce::MouseEvent&)
{
    hover = {};
    setMouseCursor(juce::MouseCursor::NormalCursor);
    requestRepaint();
}

// Arms a drag but edits nothing: the host gestures open in mouseDrag once the pointer has moved
// far enough. Callbacks and gesture ends run outside code that may delete the stage, so the
// SafePointer is checked after each before a member is read again.
void EchoStageDisplay::mouseDown(const juce::MouseEvent& e)
{
    if (!isEnabled())
        return;
    // Ctrl is the command key here, so only the right button opens the menu.
    const bool popup = e.mods.isPopupMenu();
    if (!e.mods.isLeftButtonDown() && !popup)
        return;

    const juce::Component::SafePointer<EchoStageDisplay> alive(this);
    // Must come before drag is overwritten, because endInteraction finds the parameters to end
    // through drag.lane.
    endInteraction();
    if (alive == nullptr)
        return;

    // A miss is stored too: with a negative lane, mouseDrag ignores the moves that follow this
    // press.
    drag = probe(e.position);
    if (drag.lane < 0)
        return;
    const int lane = drag.lane;

    if (onLaneTouch)
        onLaneTouch(lane);
    if (alive == nullptr)
        return;
    // Closes a wheel gesture once more after the callback has run, so that a drag does not start
    // inside one.
    wheelCoalescer.endNow();
    if (alive == nullptr)
        return;

    selectedLane = lane;
    quietFrames = 0;
    requestRepaint();
    if (onLaneSelect)
        onLaneSelect(lane);
    if (alive == nullptr)
        return;

    if (popup)
    {
        // Cleared before the menu opens, so that moving with the right button held edits nothing.
        drag = {};
        showLaneMenu(lane);
        return;
    }

    // Alt turns a press on any part of the lane into a feedback drag.
    if (e.mods.isAltDown())
        drag.kind = HitKind::lastRepeat;
    // The start values are kept for the whole drag, and each move computes its result from them
    // plus the offset. Rounding and clamping therefore do not add up from one event to the next.
    downPos = e.position;
    dragging = false;
    dragOffset = dragLastDelta = {};
    downTime = rawOf(lane, "time");
    downFeedback = rawOf(lane, "feedback");
    downDepth = rawOf(lane, "depth");
    downDivision = static_cast<int>(std::lround(rawOf(lane, "division")));
}

// Works in two stages: the first move past the threshold settles what is edited and opens the
// gestures, then this and later moves write values. Either a gesture begin or a write can re-enter
// endInteraction, which clears dragging, so both alive and dragging are tested after them.
void EchoStageDisplay::mouseDrag(const juce::MouseEvent& e)
{
    if (drag.lane < 0 || drag.kind == HitKind::none)
        return;
    const juce::Component::SafePointer<EchoStageDisplay> alive(this);
    auto& lane = lanes[static_cast<size_t>(drag.lane)];
    const auto delta = e.position - downPos;

    if (!dragging)
    {
        // Up to 3 pixels on both axes still counts as a click. The distance is not subtracted
        // later: a first move of 5 pixels counts as 5.
        if (std::abs(delta.x) <= 3.0f && std::abs(delta.y) <= 3.0f)
            return;
        dragging = true;
        // The head moves in both directions, time across and depth up and down. The body edits
        // time alone, and the last repeat feedback alone.
        dragEditsDepth = drag.kind == HitKind::head;
        dragEditsTime = drag.kind == HitKind::head || drag.kind == HitKind::body;
        dragEditsFeedback = drag.kind == HitKind::lastRepeat;

        // The guarded undo does not end a transaction by itself: without this one the
        // drag would be undone together with whatever came before it.
        if (auto* undo = processor.guardedUndo())
            undo->beginNewTransaction("Stage drag");

        // A host may delete the stage in a gesture's begin: nothing of it is read after that.
        const auto begin = [&](juce::RangedAudioParameter* Lane::*member, int bit)
        {
            // If an earlier begin led to endInteraction, the drag is over, and a gesture opened
            // now would have nothing left to end it.
            if (alive == nullptr || !dragging)
                return;
            auto* parameter = lane.*member;
            if (parameter == nullptr)
                return;
            // Recorded before the host is called, so that an end arriving from inside the begin
            // closes this gesture too. endInteraction tests bits 0 to 3 for time, division, depth
            // and feedback, so the gesture constants must keep that order.
            dragGestures |= bit;
            parameter->beginChangeGesture();
        };
        // Copied to locals because the members cannot be read once a begin has deleted the stage.
        const bool editsTime = dragEditsTime, editsDepth = dragEditsDepth, editsFeedback = dragEditsFeedback;
        if (editsTime)
        {
            // Both are opened whatever the sync state, because sync is read again on each move and
            // decides which of the two is written.
            begin(&Lane::timeParam, gestureTime);
            begin(&Lane::divisionParam, gestureDivision);
        }
        if (editsDepth)
            begin(&Lane::depthParam, gestureDepth);
        if (editsFeedback)
            begin(&Lane::feedbackParam, gestureFeedback);
        if (alive == nullptr || !dragging)
            return;
    }

    const float fine = e.mods.isShiftDown() ? 0.25f : 1.0f;
    // Only the movement since the last event is scaled, so pressing Shift midway causes no jump:
    // 40 pixels, then 8 more with Shift, give an offset of 42.
    dragOffset += (delta - dragLastDelta) * fine;
    dragLastDelta = delta;

    if (dragEditsTime)
    {
        if (lane.sync)
        {
            // One division per 36 pixels, cut towards zero: 35 pixels either way keep the start
            // division, and 80 pixels move it by two.
            const int i = juce::jlimit(0, tsn::divisionCount - 1,
                                       downDivision + static_cast<int>(dragOffset.x / 36.0f));
            // The index is written normalised, so index 5 is 0.25. The comparison skips moves that
            // stay on the same division, so the host is not sent the same value again.
            if (lane.divisionParam != nullptr
                && std::abs(lane.divisionParam->getValue() - static_cast<float>(i) / 20.0f) > 0.001f)
                lane.divisionParam->setValueNotifyingHost(static_cast<float>(i) / 20.0f);
        }
        else
        {
            // The full width spans three doublings: at 960 pixels, 320 to the right double the
            // time and 320 to the left halve it. The floor of 120 keeps a narrow or unsized stage
            // from dividing by almost nothing.
            const float w = std::max(static_cast<float>(getWidth()), 120.0f);
            const float t = juce::jlimit(1.0f, 4000.0f, downTime * std::pow(2.0f, 3.0f * dragOffset.x / w));
            writeParameter(lane.timeParam, t);
        }
        if (alive == nullptr || !dragging)
            return;
    }

    if (dragEditsDepth)
    {
        // The start depth becomes a height through depthCurve, moves with the pointer, and is
        // turned back with the inverse power. p is the share of the way from bottom to top: 1
        // gives 100, 0 gives -100, and 0.5 gives about -11.5.
        const float bottom = depthBottom();
        const float k = depthTop() - bottom;
        float depth = 0.0f;
        if (std::abs(k) >= 1.0f)
        {
            const float y = bottom + k * depthCurve(downDepth / 100.0f) + dragOffset.y;
            const float p = (y - bottom) / k;
            // A negative p is caught first, since a fractional power of a negative number is not a
            // number. The upper end is capped at 1 before the power.
            depth = p < 0.0f ? -100.0f : (std::pow(std::min(p, 1.0f), 1.0f / 0.85f) * 2.0f - 1.0f) * 100.0f;
            depth = juce::jlimit(-100.0f, 100.0f, depth);
        }
        writeParameter(lane.depthParam, depth);
        if (alive == nullptr || !dragging)
            return;
    }

    if (dragEditsFeedback)
    {
        // Right and up both raise feedback, by 0.22 percent a pixel: 50 right and 50 up add 22.
        const float fb = juce::jlimit(0.0f, 120.0f, downFeedback + (dragOffset.x - dragOffset.y) * 0.22f);
        writeParameter(lane.feedbackParam, fb);
        if (alive == nullptr)
            return;
    }

    hudDirty = true;
}

void EchoStageDisplay::mouseUp(const juce::MouseEvent&)
{
    const juce::Component::SafePointer<EchoStageDisplay> alive(this);
    endInteraction();
    if (alive == nullptr)
        return;
    // mouseMove is not sent while a button is held, so hover is still that of the press and has to
    // be probed again.
    hover = probe(getMouseXYRelative().toFloat());
}

// Ends the drag's gestures and the wheel's, and does nothing harmful when none is open. The host
// may delete the stage in here, so callers check their own SafePointer afterwards.
void EchoStageDisplay::endInteraction()
{
    const juce::Component::SafePointer<EchoStageDisplay> alive(this);
    std::array<juce::RangedAudioParameter*, 4> ending {};
    if (drag.lane >= 0 && dragging)
    {
        const auto& lane = lanes[static_cast<size_t>(drag.lane)];
        const std::array<juce::RangedAudioParameter*, 4> all { lane.timeParam, lane.divisionParam, lane.depthParam,
                                                               lane.feedbackParam };
        // Only gestures that were really begun are collected. Bit i stands for entry i of the
        // array above.
        for (size_t i = 0; i < all.size(); ++i)
            if ((dragGestures & (1 << i)) != 0)
                ending[i] = all[i];
    }

    // Cleared before the host hears the ends, so that a re-entrant call finds nothing to end.
    drag = {};
    dragging = false;
    dragEditsTime = dragEditsFeedback = dragEditsDepth = false;
    dragGestures = 0;
    wheelCoalescer.endNow();

    // Reads only the local array, so the remaining gestures are still ended if one of these calls
    // deletes the stage.
    for (auto* parameter : ending)
        if (parameter != nullptr)
            parameter->endChangeGesture();
    juce::ignoreUnused(alive);
}

void EchoStageDisplay::mouseDoubleClick(const juce::MouseEvent& e)
{
    const auto h = probe(e.position);
    if (h.lane < 0)
        return;
    const juce::Component::SafePointer<EchoStageDisplay> alive(this);
    endInteraction();
    if (alive == nullptr)
        return;
    if (onLaneTouch)
        onLaneTouch(h.lane);
    if (alive == nullptr)
        return;
    wheelCoalescer.endNow();
    if (alive == nullptr)
        return;

    // A double click on the head resets depth; on any other part of the lane it resets feedback.
    const bool depth = h.kind == HitKind::head;
    if (auto* undo = processor.guardedUndo())
        undo->beginNewTransaction(depth ? "Reset depth" : "Reset feedback");
    resetParameter(tsn::param::engineId(h.lane, depth ? "depth" : "feedback"));
    if (alive == nullptr)
        return;
    drag = {};
    dragging = false;
}

// Sends a complete gesture of its own. The default is already normalised, so it needs no
// conversion. No member is read once the gesture has begun; callers must still check that the
// stage is alive.
void EchoStageDisplay::resetParameter(const juce::String& id)
{
    if (auto* parameter = processor.parameters.getParameter(id))
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost(parameter->getDefaultValue());
        parameter->endChangeGesture();
    }
}

// Treats anything above 0.5 as on. The old value is read before the gesture begins, so what the
// host does in the begin cannot change the direction.
void EchoStageDisplay::toggleParameter(const juce::String& id)
{
    if (auto* parameter = processor.parameters.getParameter(id))
    {
        const float was = parameter->getValue();
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost(was > 0.5f ? 0.0f : 1.0f);
        parameter->endChangeGesture();
    }
}

// Gives the step sizes for one wheel target. Feedback and depth share the default of 5 coarse and
// 1 fine, and divisions move by 1 either way. Free time uses ratios: twelve coarse steps or 120
// fine ones multiply up to a doubling.
loomkit::ui::FeelSpec EchoStageDisplay::wheelFeel(bool time, bool synced, bool depth)
{
    loomkit::ui::FeelSpec feel;
    feel.kind = loomkit::ui::FeelSpec::linearGrid;
    feel.coarse = 5.0;
    feel.fine = 1.0;
    feel.origin = 0.0;
    if (time && synced)
    {
        feel.coarse = 1.0;
        feel.fine = 1.0;
    }
    else if (time)
    {
        feel.kind = loomkit::ui::FeelSpec::ratioGrid;
        feel.coarse = std::pow(2.0, 1.0 / 12.0);
        feel.fine = std::pow(2.0, 1.0 / 120.0);
        feel.origin = 1.0;
    }
    juce::ignoreUnused(depth);
    return feel;
}

// Picks the parameter from the modifiers: feedback with none, depth with Alt, time or division
// with the command key, which wins over Alt. The wheel movement is then turned into whole steps
// for the coalescer.
void EchoStageDisplay::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const auto h = probe(e.position);
    if (h.lane < 0)
        return;
    const juce::Component::SafePointer<EchoStageDisplay> alive(this);
    // A wheel turn during a drag ends the drag first, so that both do not hold gestures at once.
    if (dragging)
    {
        endInteraction();
        if (alive == nullptr)
            return;
    }
    if (onLaneTouch)
        onLaneTouch(h.lane);
    if (alive == nullptr)
        return;

    auto& lane = lanes[static_cast<size_t>(h.lane)];
    const bool command = e.mods.isCommandDown();
    const bool alt = e.mods.isAltDown() && !command;
    const bool synced = lane.syncValue->load() > 0.5f;
    juce::RangedAudioParameter* target = lane.feedbackParam;
    if (command)
        target = synced ? lane.divisionParam : lane.timeParam;
    else if (alt)
        target = lane.depthParam;
    if (target == nullptr)
        return;

    wheelCoalescer.bind(target);
    if (alive == nullptr)
        return;

    // The larger axis counts, and a tie goes to the vertical one. The horizontal axis has its sign
    // flipped, and a reversed system direction is turned back.
    float v = std::abs(wheel.deltaY) >= std::abs(wheel.deltaX) ? wheel.deltaY : -wheel.deltaX;
    if (wheel.isReversed)
        v = -v;
    if (v == 0.0f)
    {
        wheelCoalescer.keepAlive();
        return;
    }

    const auto when = e.eventTime.toMilliseconds();
    // After a pause of more than half a second the remainder is stale and must not count towards a
    // new movement.
    if (when - lastWheelTime > 500)
        wheelResidue = 0.0f;
    lastWheelTime = when;

    int steps = 0;
    if (wheel.isSmooth)
    {
        // A change of direction drops the remainder, so the first movement back is not spent
        // cancelling it.
        if ((wheelResidue < 0.0f) != (v < 0.0f))
            wheelResidue = 0.0f;
        const float a = v + wheelResidue;
        // Smooth devices make one step per 0.06 and carry the rest: 0.10 gives one step and leaves
        // 0.04, and a further 0.03 then makes 0.07 and another step.
        steps = static_cast<int>(a / 0.06f);
        wheelResidue = a - static_cast<float>(steps) * 0.06f;
        if (steps == 0)
        {
            wheelCoalescer.keepAlive();
            return;
        }
    }
    else
    {
        // A notched wheel makes at least one step per event: 0.2 rounds to none but counts as one,
        // and -0.9 gives two steps down.
        const int n = static_cast<int>(std::round(std::abs(v) / 0.42f));
        steps = std::max(1, n) * (v > 0.0f ? 1 : -1);
        wheelResidue = 0.0f;
    }

    wheelCoalescer.stepBy(steps, wheelFeel(command, synced, alt), e.mods.isShiftDown());
    if (alive == nullptr)
        return;

    // Stands in for a pointer hit, so that the readout shows the parameter being turned rather
    // than what lies under the pointer. The head kind would also list time, which wheelDepth
    // suppresses.
    wheelHit = { h.lane, command ? HitKind::body : (alt ? HitKind::head : HitKind::lastRepeat) };
    wheelDepth = alt;
    hudDirty = true;
    hudHoldMs = std::max(hudHoldMs, 850.0f);
}

// Rebuilds the rows for one target: a drag comes first, then the last wheel step, then the hover.
// With no target the row count stays 0 and the hold time is left alone.
void EchoStageDisplay::setHudFromGesture()
{
    hudDirty = false;
    hudRows = 0;

    Hit target;
    bool showTime = true;
    if (drag.lane >= 0)
        target = drag;
    else if (wheelHit.lane >= 0)
    {
        target = wheelHit;
        showTime = !wheelDepth;
    }
    else
        target = hover;

    if (target.lane >= 0 && target.kind != HitKind::none)
    {
        auto& store = tamrel::family::art::Store::get();
        const auto labelFont = store.font(8.5f, false, 0.0f).withExtraKerningFactor(0.18f);
        const auto valueFont = store.font(13.0f, true, 0.0f);
        hudLabelWidth = hudValueWidth = 0.0f;

        const auto add = [&](const juce::String& label, const juce::String& value)
        {
            // Rows beyond the third are dropped, so the label and value arrays need room for
            // three.
            if (hudRows >= 3)
                return;
            hudLabels[static_cast<size_t>(hudRows)] = label;
            hudValues[static_cast<size_t>(hudRows)] = value;
            hudLabelWidth = std::max(hudLabelWidth, labelFont.getStringWidthFloat(label));
            hudValueWidth = std::max(hudValueWidth, valueFont.getStringWidthFloat(value));
            ++hudRows;
        };

        const int i = target.lane;
        const auto& lane = lanes[static_cast<size_t>(i)];
        if ((target.kind == HitKind::head || target.kind == HitKind::body) && showTime)
        {
            if (lane.sync)
            {
                const int index = juce::jlimit(0, tsn::divisionCount - 1,
                                               static_cast<int>(std::lround(rawOf(i, "division"))));
                add("TIME", juce::String(tsn::divisions()[static_cast<size_t>(index)].label));
            }
            else
            {
                const float t = rawOf(i, "time");
                // Below one second the time has one decimal, as in 350.0 ms; from there it is in
                // seconds with two, so 1500 reads 1.50 s.
                add("TIME", t < 1000.0f ? juce::String(t, 1) + " ms" : juce::String(t / 1000.0f, 2) + " s");
            }
        }
        if (target.kind == HitKind::lastRepeat)
            add("FEEDBACK", juce::String(static_cast<int>(std::lround(rawOf(i, "feedback")))) + " %");
        if (target.kind == HitKind::head)
        {
            const float depth = rawOf(i, "depth");
            // Anything under half a percent reads MID, so no side is ever shown with a zero: 0.5
            // rounds to 1 BACK, and -30 reads 30 FRONT.
            if (std::abs(depth) < 0.5f)
                add("DEPTH", "MID");
            else
                add("DEPTH", juce::String(static_cast<int>(std::lround(std::abs(depth))))
                                 + (depth > 0.0f ? " BACK" : " FRONT"));
        }

        // A lastRadius of 0 means the last paint drew no later repeat, so the readout falls back
        // to the head.
        hudAnchor = target.kind == HitKind::lastRepeat && lane.lastRadius > 0.0f ? lane.lastPos : lane.headPos;
        hudHoldMs = std::max(hudHoldMs, 850.0f);
    }
    // Used once: without another wheel step, the next rebuild goes by the drag or the hover.
    wheelHit = {};
}
