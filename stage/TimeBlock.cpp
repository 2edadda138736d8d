/*
 * Runs one engine's delay time readout: a block that is dragged, wheeled, double-clicked, tapped
 * or typed into, and that edits a note division while synced or a time in milliseconds while free.
 * Input handlers first finish whatever interaction is still open, then write to the host parameter
 * inside a gesture. Parameter changes come back through a listener that only raises a flag, and
 * refreshTexts turns the raw values into the strings paint shows. Calls that reach the host or a
 * child may delete this block, so a SafePointer is tested after them before members are touched
 * again.
 */
#include "stage/TimeBlock.h"

#include "engine/Divisions.h"
#include "face/FaceArt.h"
#include "face/ValueText.h"
#include "loomkit/ui/HostModifiers.h"
#include "loomkit/ui/ParameterBinding.h"

#include <cmath>
#include <tuple>

namespace
{
// Property key naming the parameter a component stands for. The sync key keeps one id; the block's
// own entry follows the mode in refreshTexts.
constexpr const char* controllerProperty = "tamrel.controller.parameter";

tamrel::family::Theme keyTheme()
{
    tamrel::family::Theme theme;
    theme.accent = juce::Colour(0xffffa94d);
    return theme;
}

juce::Font artFont(float height)
{
    return tsn::face::art().font(height, false, 0.0f);
}

// Halves go away from zero whatever the rounding mode, so 2.5 gives 3, where the nearbyint in
// freeTexts gives 2.
float roundHalfAway(float v)
{
    return std::round(v);
}
} // namespace

loomkit::ui::FeelSpec TimeBlock::syncedFeel()
{
    return gridFeel(loomkit::ui::FeelSpec::linearGrid, 1.0, 1.0, 0.0, 1.0);
}

loomkit::ui::FeelSpec TimeBlock::freeFeel()
{
    // A semitone, fine ten cents.
    return gridFeel(loomkit::ui::FeelSpec::ratioGrid, 1.0594630943592953, 1.0057929410678534, 1.0, 0.1);
}

TimeBlock::TimeBlock(TessaronDelayAudioProcessor& p, int engineIndex)
    : processor(p),
      engine(engineIndex),
      syncKey("Sync", keyTheme(), "beldeck", "sync", true),
      tapKey("Tap", keyTheme(), "beldeck", "tap", false)
{
    editWord.size = 13.0f;
    editWord.scale = 1.0f;
    editWord.ink = juce::Colour(0xff7a828e);
    editWord.setTitle("Edit");
    editWord.setWantsKeyboardFocus(true);
    editWord.setMouseCursor(juce::MouseCursor::PointingHandCursor);
    // Starts unlit; from here on buttonStateChanged sets it from the press state.
    tapKey.litOverride = false;

    // Index 0 is engine A; any other index takes B's parameters.
    const juce::String prefix = engine == 0 ? "a_" : "b_";
    const juce::String letter = engine == 0 ? "A" : "B";
    timeId = prefix + "time";
    syncId = prefix + "sync";
    divisionId = prefix + "division";
    timeModeId = prefix + "timeMode";
    auto& state = processor.parameters;
    // The parameter layout must define all four ids: refreshTexts and the drag code read straight
    // through the raw pointers, and the children built below take references to their parameters.
    timeParam = state.getParameter(timeId);
    divisionParam = state.getParameter(divisionId);
    timeModeParam = state.getParameter(timeModeId);
    syncParam = state.getParameter(syncId);
    syncRaw = state.getRawParameterValue(syncId);
    timeRaw = state.getRawParameterValue(timeId);
    divisionRaw = state.getRawParameterValue(divisionId);

    // Gives a run of wheel steps its own undo entry, under the same name a drag uses.
    coalescer.setBeforeGesture([this] {
        if (auto* undo = processor.guardedUndo())
            undo->beginNewTransaction("Delay time");
    });

    const juce::String tip = juce::String::fromUTF8(
        "TIME \xe2\x80\x94 drag the readout to scrub: note divisions when synced, 1\xe2\x80\x93" "4000 ms free. "
        "Shift = fine, wheel steps, double-click resets");
    setTooltip(tip);

    syncKey.setTooltip(juce::String::fromUTF8(
        "SYNC \xe2\x80\x94 locks this engine's time to the host tempo; 21 note values, triplet and dotted included"));
    addAndMakeVisible(syncKey);
    syncAttachment = loomkit::ui::attach(state, syncId, syncKey);
    syncKey.getProperties().set(controllerProperty, syncId);
    syncKey.word.size = 12.0f;
    syncKey.word.semibold = false;
    syncKey.word.accentWhenLit = true;
    syncKey.repaint();
    // Ending the interaction can call out to the host, and the key belongs to this block, so the
    // menu opens only if the block is still there.
    syncKey.onPopupClick = [this](juce::Component& key, const juce::MouseEvent& e) {
        const SafePointer<TimeBlock> self(this);
        endInteraction();
        if (self != nullptr)
            tsn::face::showLearnMenu(key, e.getPosition());
    };

    addAndMakeVisible(tapKey);
    tapKey.onClick = [this] { tap(); };
    tapKey.addListener(this);
    tapKey.setTooltip(juce::String::fromUTF8(
        "TAP \xe2\x80\x94 tap a tempo to set this engine's free time; taps switch SYNC off"));

    timeModeChoice = std::make_unique<tsn::face::WordChoice>(*timeModeParam, juce::StringArray { "Repitch", "Fade" },
                                                             14.0f, juce::StringArray {});
    timeModeChoice->setTooltip(juce::String::fromUTF8(
        "TIME MODE \xe2\x80\x94 REPITCH glides like a tape transport (doppler), FADE crossfades cleanly at constant pitch"));
    timeModeChoice->guard = [this] { return endAndTouch(); };
    addAndMakeVisible(*timeModeChoice);

    // The destructor walks the same four ids; an id added here has to be added there too.
    for (const auto* id : { &timeId, &syncId, &divisionId, &timeModeId })
        state.addParameterListener(*id, this);

    setTitle("Engine " + letter + " time");
    setDescription("drag the readout to scrub the delay time");
    setWantsKeyboardFocus(true);
    syncKey.setTitle("Engine " + letter + " sync");
    syncKey.setDescription("sync the delay time to the host tempo");
    syncKey.setWantsKeyboardFocus(true);
    tapKey.setTitle("Engine " + letter + " tap tempo");
    tapKey.setDescription("tap a tempo to set the free delay time");
    tapKey.setWantsKeyboardFocus(true);
    timeModeChoice->setTitle("Engine " + letter + " time-change mode");
    timeModeChoice->setDescription("repitch glides like tape, fade crossfades at constant pitch");
    timeModeChoice->setWantsKeyboardFocus(true);

    exactEntry = std::make_unique<loomkit::ui::ParameterValueEntry>(*timeParam, "Engine " + letter + " time", tip,
                                                                     processor.guardedUndo());
    exactEntry->labelShown = false;
    exactEntry->resized();
    exactEntry->setComponentID(timeId);
    // The entry edits the time parameter alone, so it keeps the free feel even while the block is
    // synced.
    exactEntry->setFeel(freeFeel());
    // Copied into the lambda so that parsing typed text needs nothing from the block.
    const auto id = timeId;
    exactEntry->setValueTextFunctions([](float v) { return juce::String(v, 2) + " ms"; },
                                      [id](const juce::String& typed) { return tsnui::parseValue(id, typed); });
    // Uses endPointerAndWheel rather than endInteraction, which would also run closeExact and so
    // cancel and hide the very entry being used.
    exactEntry->beforeInteraction = [this] {
        const SafePointer<TimeBlock> self(this);
        endPointerAndWheel();
        if (self != nullptr)
            touch();
    };
    addChildComponent(*exactEntry);

    editWord.setTooltip("Enter an exact free time, or choose a synced note division. The main readout still "
                        "scrubs and double-click resets.");
    editWord.onClick = [this] { openExact(); };
    addAndMakeVisible(editWord);

    // Writes no value here; it only finishes what else is open in the block.
    syncKey.onClick = [this] { endAndTouch(); };

    // Milliseconds, the unit tap() compares and averages in.
    tapClock = [] { return juce::Time::getMillisecondCounterHiRes(); };
    // Fills the strings and the controller property before the first paint.
    refreshTexts();
}

// Gestures are closed first, while the parameters and children are still in place, so the host is
// not left with a begin that has no end.
TimeBlock::~TimeBlock()
{
    endInteraction();
    for (const auto* id : { &timeId, &syncId, &divisionId, &timeModeId })
        processor.parameters.removeParameterListener(*id, this);
    tapKey.removeListener(this);
}

// Drops typed text instead of committing it. The entry is owned by the block, so the reference is
// good only while the block lives, which is why self is tested before the entry is hidden.
void TimeBlock::closeExact()
{
    const SafePointer<TimeBlock> self(this);
    auto& entry = *exactEntry;
    if (entry.isEditing())
        entry.cancelEdit();
    entry.clearError();
    entry.closeGestureAndRepaint();
    if (self != nullptr)
        entry.setVisible(false);
}

void TimeBlock::endInteraction()
{
    const SafePointer<TimeBlock> self(this);
    closeExact();
    if (self != nullptr)
        endPointerAndWheel();
}

// May be called at any time and more than once: a second call finds both gesture flags false and
// sends the host nothing. Clearing scrubbing also tells a mouseDrag that is still inside a host
// call to stop.
void TimeBlock::endScrub()
{
    scrubbing = false;
    pressArmed = false;
    // Clear the flags before calling out: a host may come back into the block from inside.
    const bool time = std::exchange(timeGestureOpen, false);
    const bool division = std::exchange(divisionGestureOpen, false);
    if (time && timeParam != nullptr)
        timeParam->endChangeGesture();
    if (division && divisionParam != nullptr)
        divisionParam->endChangeGesture();
}

void TimeBlock::endPointerAndWheel()
{
    const SafePointer<TimeBlock> self(this);
    pressArmed = false;
    coalescer.endNow();
    if (self != nullptr)
        endScrub();
}

// Parameter listeners can be called off the message thread, so this touches no strings and no
// component, only the flag.
void TimeBlock::parameterChanged(const juce::String&, float)
{
    textsDirty.exchange(true);
}

// Required by the listener interface; taps arrive through onClick.
void TimeBlock::buttonClicked(juce::Button*) {}

void TimeBlock::buttonStateChanged(juce::Button* button)
{
    if (button != &tapKey)
        return;
    tapKey.litOverride = tapKey.getState() == juce::Button::buttonDown;
    tapKey.repaint();
}

// Rebuilds the strings from the raw values. A division lasting half a second at 120 bpm gives the
// detail "500.0 ms at 120.0 bpm".
void TimeBlock::refreshTexts()
{
    const bool isSynced = synced();
    const int idx = static_cast<int>(roundHalfAway(divisionRaw->load()));
    const double bpm = static_cast<double>(processor.getEngine().getPublished(tsn::TessaronEngine::Published::tempo));
    // Points the controller mapping at the parameter the readout currently edits.
    getProperties().set(controllerProperty, isSynced ? divisionId : timeId);
    if (isSynced)
    {
        // Clamped because the index picks from a table of 21 labels.
        mainText = juce::String(tsn::divisions()[static_cast<size_t>(juce::jlimit(0, 20, idx))].label);
        unitText = {};
        detailText = juce::String(1000.0 * tsn::divisionSeconds(idx, bpm), 1) + " ms at " + juce::String(bpm, 1)
                     + " bpm";
        return;
    }
    std::tie(mainText, unitText) = freeTexts(timeRaw->load());
    // An empty detail makes paint show the live time on that line instead.
    detailText = {};
}

std::pair<juce::String, juce::String> TimeBlock::freeTexts(float ms)
{
    // The unit is chosen before rounding: 999.6 ms reads "1000 ms".
    if (ms >= 1000.0f)
        return { juce::String(ms / 1000.0f, 2), "s" };
    // 250.5 reads "250" and 251.5 reads "252".
    return { juce::String(static_cast<int>(std::nearbyint(ms))), "ms" }; // ties to even
}

void TimeBlock::mouseMove(const juce::MouseEvent& e)
{
    const bool over = readoutArea.contains(e.getPosition());
    // Acts only on crossing the readout's edge, so moving about inside it causes no repaints.
    if (over == hover)
        return;
    hover = over;
    setMouseCursor(over ? juce::MouseCursor::UpDownLeftRightResizeCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void TimeBlock::mouseDown(const juce::MouseEvent& e)
{
    if (!endAndTouch())
        return;
    const bool onReadout = readoutArea.contains(e.getPosition());
    if (loomkit::ui::HostModifiers::isPopupPress(e.mods))
    {
        pressArmed = scrubbing = false;
        if (onReadout)
            tsn::face::showLearnMenu(*this, e.getPosition());
        return;
    }
    if (isEnabled() && onReadout)
    {
        // A press only arms the scrub; mouseDrag starts it once the pointer has really moved, so a
        // plain click opens no gesture and no undo step.
        pressArmed = e.mods.isLeftButtonDown();
        scrubbing = false;
        if (pressArmed)
        {
            // The drag works from these starting values rather than from the last written one, so
            // clamping and rounding do not build up along the way.
            scrubTotal = scrubLast = 0.0f;
            dragStartMs = timeRaw->load();
            dragStartIndex = static_cast<int>(roundHalfAway(divisionRaw->load()));
        }
        return;
    }
    pressArmed = scrubbing = false;
}

void TimeBlock::mouseDrag(const juce::MouseEvent& e)
{
    if (!pressArmed)
        return;
    const int dx = juce::roundToInt(e.position.x - e.mouseDownPosition.x);
    const int dy = juce::roundToInt(e.position.y - e.mouseDownPosition.y);
    if (!scrubbing)
    {
        // Three pixels of slack on each axis; the fourth starts the scrub.
        if (std::abs(dx) <= 3 && std::abs(dy) <= 3)
            return;
        const SafePointer<TimeBlock> self(this);
        // Set before the calls below, any of which may re-enter the block: if endScrub runs
        // meanwhile it clears this flag, and the later checks give up the drag.
        scrubbing = true;
        coalescer.endNow();
        if (self == nullptr)
            return;
        if (auto* undo = processor.guardedUndo())
            undo->beginNewTransaction("Delay time");
        // Both gestures are opened because synced() is read again on every move: if sync changes
        // in mid-drag, the other parameter is written and must be inside a gesture too. Each flag
        // goes up before its begin call so that a re-entrant endScrub can close it.
        if (timeParam != nullptr)
        {
            timeGestureOpen = true;
            timeParam->beginChangeGesture();
        }
        if (self == nullptr)
            return;
        if (divisionParam != nullptr && scrubbing)
        {
            divisionGestureOpen = true;
            divisionParam->beginChangeGesture();
        }
        if (self == nullptr || !scrubbing)
            return;
    }
    // Right and up raise the value. Only the change since the last event is scaled, so pressing
    // Shift in mid-drag causes no jump: 40 pixels plain and 40 more with Shift total 50.
    const auto offset = static_cast<float>(dx - dy);
    scrubTotal += (offset - scrubLast) * (e.mods.isShiftDown() ? 0.25f : 1.0f);
    scrubLast = offset;
    if (synced())
    {
        if (divisionParam == nullptr)
            return;
        // One division per 24 pixels, cut toward zero: from index 5, 60 pixels give 2.5, so index
        // 7, while 20 pixels either way stay on 5.
        const int index = juce::jlimit(0, 20, dragStartIndex + static_cast<int>(scrubTotal / 24.0f));
        const float normalised = static_cast<float>(index) / 20.0f;
        // Neighbouring divisions lie 0.05 apart, so this drops only repeats of the current one.
        if (std::abs(normalised - divisionParam->getValue()) > 0.001f)
            divisionParam->setValueNotifyingHost(normalised);
        return;
    }
    if (timeParam == nullptr)
        return;
    // Every 150 pixels double or halve the time: from 250 ms, 150 gives 500 ms and -300 gives 62.5
    // ms. The total is not clamped, so travel past an end has to be undone before the value moves
    // again.
    const float ms = juce::jlimit(1.0f, 4000.0f, dragStartMs * std::exp2(scrubTotal / 150.0f));
    timeParam->setValueNotifyingHost(timeParam->convertTo0to1(ms));
}

void TimeBlock::mouseUp(const juce::MouseEvent&)
{
    endPointerAndWheel();
}

void TimeBlock::mouseDoubleClick(const juce::MouseEvent& e)
{
    if (!readoutArea.contains(e.getPosition()))
        return;
    // Resets only the parameter on show; the other mode keeps its value.
    auto* target = synced() ? divisionParam : timeParam;
    if (target == nullptr || !endAndTouch())
        return;
    if (auto* undo = processor.guardedUndo())
        undo->beginNewTransaction("Reset delay time");
    completeGesture(*target, target->getDefaultValue());
}

void TimeBlock::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& w)
{
    if (!readoutArea.contains(e.getPosition()))
    {
        // Outside the readout the base class passes the wheel on to the parent.
        juce::Component::mouseWheelMove(e, w);
        return;
    }
    const SafePointer<TimeBlock> self(this);
    // Closes the entry and any scrub but leaves the coalescer running; endInteraction would end it
    // and split one run of wheel steps into many gestures.
    closeExact();
    if (self == nullptr)
        return;
    if (scrubbing)
        endScrub();
    if (self == nullptr || !touch())
        return;
    const bool isSynced = synced();
    auto* target = isSynced ? divisionParam : timeParam;
    if (target == nullptr)
        return;
    // Bound on each event, since sync may have changed since the last one.
    coalescer.bind(target);
    if (const int steps = wheelSteps(w, e.eventTime, coalescer, true); steps != 0)
        coalescer.stepBy(steps, isSynced ? syncedFeel() : freeFeel(), e.mods.isShiftDown());
}

bool TimeBlock::keyPressed(const juce::KeyPress& key)
{
    const auto m = key.getModifiers();
    // Plain Return only; other keys are reported as unused and travel on to the parent.
    if (key.getKeyCode() == juce::KeyPress::returnKey && !m.isShiftDown() && !m.isCtrlDown() && !m.isAltDown()
        && !m.isCommandDown())
    {
        openExact();
        return true;
    }
    return false;
}

void TimeBlock::tap()
{
    const SafePointer<TimeBlock> self(this);
    if (!endAndTouch())
        return;
    const double now = tapClock();
    // The first tap, or one 3 seconds or more after the last, only starts the clock and changes no
    // parameter.
    if (!(lastTapMs > 0.0 && now - lastTapMs < 3000.0))
    {
        tapAverage = 0.0;
        lastTapMs = now;
        return;
    }
    const double interval = now - lastTapMs;
    // Leans toward the newest interval: 500 ms followed by 600 ms gives 0.4 * 500 + 0.6 * 600 =
    // 560 ms. Zero marks an average not yet begun.
    tapAverage = tapAverage <= 0.0 ? interval : 0.4 * tapAverage + 0.6 * interval;
    lastTapMs = now;
    const auto ms = static_cast<float>(tapAverage < 1.0 ? 1.0 : std::min(4000.0, tapAverage));
    // Switching sync off is a complete gesture of its own, so hosts recording automation see it.
    if (syncParam != nullptr && syncParam->getValue() > 0.5f)
    {
        completeGesture(*syncParam, 0.0f);
        if (self == nullptr)
            return;
    }
    if (timeParam != nullptr)
        completeGesture(*timeParam, timeParam->convertTo0to1(ms));
}

juce::PopupMenu TimeBlock::divisionMenu() const
{
    juce::PopupMenu menu;
    const int current = static_cast<int>(roundHalfAway(divisionRaw->load()));
    // Item ids start at 1 because a popup menu returns 0 when it is dismissed; chooseDivision
    // takes the 1 off again.
    for (int i = 0; i < tsn::divisionCount; ++i)
        menu.addItem(i + 1, juce::String(tsn::divisions()[static_cast<size_t>(i)].label), true, i == current);
    return menu;
}

void TimeBlock::chooseDivision(int result)
{
    // A dismissed menu ends here, before any open interaction is disturbed.
    if (result < 1 || result > tsn::divisionCount || !endAndTouch() || divisionParam == nullptr)
        return;
    if (auto* undo = processor.guardedUndo())
        undo->beginNewTransaction("Delay division");
    completeGesture(*divisionParam, divisionParam->convertTo0to1(static_cast<float>(result - 1)));
}

void TimeBlock::openExact()
{
    const SafePointer<TimeBlock> self(this);
    if (!endAndTouch())
        return;
    if (synced())
    {
        // The menu answers later, when the block may be gone, hence the deletion check and the
        // test of self.
        divisionMenu().showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&editWord).withDeletionCheck(*this),
                                     [self](int result) {
                                         if (self != nullptr)
                                             self->chooseDivision(result);
                                     });
        return;
    }
    exactEntry->setVisible(true);
    exactEntry->beginEdit();
}

juce::Font TimeBlock::mainFont() const
{
    if (auto face = tsn::face::LightType::get().typeface())
        return juce::Font(face).withHeight(40.0f * scale);
    return artFont(40.0f * scale);
}

void TimeBlock::paint(juce::Graphics& g)
{
    const float s = scale;
    tsn::face::leftAt(g, artFont(13.0f * s), juce::Colour(0xffb4bbc6), "Time", 6.0f * s, 14.0f * s);
    const auto font = mainFont();
    // Measured in the font it is drawn with, so the unit sits 6 units after the number however
    // wide that is.
    const float mainWidth = font.getStringWidthFloat(mainText);
    tsn::face::leftAt(g, font, juce::Colour(0xffeef1f5).withAlpha(hover ? 1.0f : 0.96f), mainText, 6.0f * s, 58.0f * s);
    if (unitText.isNotEmpty())
        tsn::face::leftAt(g, artFont(15.0f * s), juce::Colour(0xff7a828e), unitText, 6.0f * s + mainWidth + 6.0f * s,
                          65.0f * s);
    const auto small = detailText.isNotEmpty() ? detailText : juce::String(liveMs, 1) + " ms";
    tsn::face::leftAt(g, artFont(11.0f * s), scrubbing ? accent : juce::Colour(0xffb4bbc6), small, 6.0f * s, 88.0f * s);
}

void TimeBlock::resized()
{
    const float s = scale;
    // Measured at the unscaled size; the scale is applied once, when the bounds are made.
    const auto small = artFont(13.0f);
    const float wTime = small.getStringWidthFloat("Time");
    const float wEdit = small.getStringWidthFloat("Edit");
    auto rounded = [](float x, float y, float w, float h) {
        return juce::Rectangle<float>(x, y, w, h).toNearestInt();
    };
    editWord.setBounds(rounded((wTime + 12.0f) * s, 2.0f * s, (wEdit + 12.0f) * s, 24.0f * s));

    float span = 0.0f;
    if (!timeModeChoice->words.empty())
    {
        const auto& first = timeModeChoice->words.front();
        const auto& last = timeModeChoice->words.back();
        // A word's x is its centre, so half a width is added at each end: centres 20 and 80 with
        // widths 40 and 30 span 0 to 95.
        span = (last.x + last.width * 0.5f) - (first.x - first.width * 0.5f);
    }
    timeModeChoice->setBounds(rounded(-s, 104.0f * s, (span + timeModeChoice->gap) * s, 30.0f * s));

    tapKey.setBounds(tapKey.placeOn(deckAnchor));
    tapKey.repaint();
    syncKey.setBounds(syncKey.placeOn(deckAnchor));
    syncKey.repaint();

    // The hit area for hover, scrub, wheel and double-click; the exact entry placed next lies
    // wholly inside it.
    readoutArea = rounded(0.0f, 20.0f * s, 162.0f * s, 78.0f * s);
    exactEntry->setBounds(rounded(2.0f * s, 38.0f * s, 150.0f * s, 40.0f * s));
}
