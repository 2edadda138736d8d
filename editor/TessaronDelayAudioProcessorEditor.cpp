/*
 * Builds the editor, lays it out, runs its frame loop and keeps its controls and colours in step
 * with the focused engine. Display refreshes and a fallback timer both lead to stepFrame, which
 * advances the opening reveal, the light fade, the stage and the columns, then looks for machine
 * changes and at intervals polls the processor for undo and preset state. The stage's selectedLane
 * decides which column shows, and the accent colour is taken from the focused engine. Ending
 * gestures or advancing children may run code that deletes the editor, which is why safe pointers
 * are tested between steps.
 */
#include "editor/TessaronDelayAudioProcessorEditor.h"

#include "editor/RetainedLayer.h"

#include "core/TessaronDelayAudioProcessor.h"
#include "face/FaceArt.h"
#include "family/art/Store.h"
#include "loomkit/ui/Settings.h"

#include <cmath>

namespace
{
constexpr const char* deckSet = "beldeck";

// Turns a raw parameter value into an index for machineLights: 1.5 gives 2, while -1 and 7 are
// held to 0 and 3.
int machineIndex(float raw) noexcept
{
    // Halves away from zero, then the four machines.
    return juce::jlimit(0, 3, static_cast<int>(std::round(raw)));
}
// Physical pixels per logical pixel of a component: the peer's display, else the primary one.
float deviceScale(const juce::Component& c)
{
    double display = 1.0;
    if (auto* peer = c.getPeer())
        display = peer->getPlatformScaleFactor();
    else if (auto* primary = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        display = primary->scale;
    // The component's own scaling, the desktop's global scale and the display's scale multiply:
    // 1.2 x 1 x 1.5 gives 1.8. With neither a peer nor a display the last factor stays 1.
    const float s = juce::Component::getApproximateScaleFactorForComponent(&c)
                    * juce::Desktop::getInstance().getGlobalScaleFactor() * static_cast<float>(display);
    return std::max(1.0f, s);
}
} // namespace

juce::Colour TessaronDelayAudioProcessorEditor::lightOf(float rawMachine) noexcept
{
    return juce::Colour(machineLights[static_cast<size_t>(machineIndex(rawMachine))]);
}

void TessaronDelayAudioProcessorEditor::KeyGuard::buttonClicked(juce::Button*)
{
    // The copy keeps the callable alive while it runs: ending gestures can delete the editor, and
    // this guard with it.
    auto copy = callback;
    if (copy)
        copy();
}

TessaronDelayAudioProcessorEditor::TessaronDelayAudioProcessorEditor(TessaronDelayAudioProcessor& owner)
    : juce::AudioProcessorEditor(owner),
      delayProcessor(owner),
      rebake(*this, 200),
      stage(owner),
      glassTop(*this),
      editorSize(*this, "TessaronDelay", { baseWidth, baseHeight }),
      tooltips(*this, 850),
      vblank(this, [this] { onVBlank(frameWatchdog.clock()); })
{
    // onVBlank and stepFrame call this without testing that it is set, so it has to be in place
    // before the first frame.
    showing = [this] { return isShowing(); };
    // The deck covers every pixel, so nothing under the editor needs clearing.
    setOpaque(true);
    // What was painted is kept for whole-window repaints.
    setCachedComponentImage(new tsn::RetainedLayer(*this));
    rebake.drawBaked = [this](juce::Graphics& g, const juce::Image& deck, float s) { deckCopy.draw(g, deck, s); };
    frameWatchdog.silenceLimit = 0.25;
    frameWatchdog.fallbackHz = 30;

    tsn::face::art();
    setLookAndFeel(&lookAndFeel);

    // stepFrame reads these values on each step instead of listening for changes. A parameter that
    // is not found leaves a null pointer, which counts there as machine 0.
    machineRaw = { owner.parameters.getRawParameterValue("a_character"),
                   owner.parameters.getRawParameterValue("b_character") };

    makeHeader();
    preparePresetBox();
    shownProgram = owner.getCurrentProgram();
    showRecordedPreset();

    // The stored choice sets the same two things as setReducedEffects(true); the two places have
    // to agree.
    if (loomkit::ui::Settings().getBoolValue("reduceVisualEffects", false))
    {
        frameInterval = 0.03;
        stage.setReducedEffects(true);
    }

    addAndMakeVisible(stage);
    // The glass is added after the stage and so lies over it; clicks must pass through to the
    // stage.
    glassTop.setInterceptsMouseClicks(false, false);
    addAndMakeVisible(glassTop);

    stage.onLaneSelect = [this](int) { laneSelected(); };

    for (int engine = 0; engine < 2; ++engine)
    {
        tabs[(size_t) engine] = std::make_unique<EngineTab>(*this, engine);
        addAndMakeVisible(*tabs[(size_t) engine]);
    }

    // Both columns are added hidden. showFocusedColumn, called once the controls exist, makes one
    // of them visible.
    for (int engine = 0; engine < 2; ++engine)
    {
        columns[(size_t) engine] = std::make_unique<EngineColumn>(owner, engine);
        addChildComponent(*columns[(size_t) engine]);
    }

    buildGlobalControls();
    buildKeyBay();

    // One gesture at a time: a column's control closes the stage's gesture, and the stage
    // closes the touched engine's column gestures before it acts.
    const juce::Component::SafePointer<TessaronDelayAudioProcessorEditor> safe(this);
    for (auto& column : columns)
        column->onEngineTouched = [safe] {
            if (safe != nullptr)
                safe->stage.endInteraction();
        };
    stage.onLaneTouch = [safe](int engine) {
        if (safe == nullptr || engine < 0 || engine > 1)
            return;
        // Ending one gesture may delete the column as well as the editor, so the column has its
        // own pointer, tested before each further control is reached.
        const juce::Component::SafePointer<EngineColumn> column(safe->columns[(size_t) engine].get());
        if (column == nullptr)
            return;
        column->getTimeBlock().endInteraction();
        if (column != nullptr)
            column->getDepthRail().endInteraction();
        if (column != nullptr)
            column->getFeedbackKnob().endInteraction();
    };

    keyGuard.callback = [safe = juce::Component::SafePointer<TessaronDelayAudioProcessorEditor>(this)] {
        if (safe != nullptr)
            safe->endControlInteractions();
    };

    showFocusedColumn();
    applyFocusLight(false);

    shortcutSheetLook = std::make_shared<tamrel::family::ShortcutSheetLook>(
        tamrel::family::ShortcutSheetLook::standardRegular, tamrel::family::ShortcutSheetLook::standardCompact,
        tamrel::family::ShortcutSheetLook::standardThreshold, productTheme(focusedLight()), false);
    presentMenu = [](juce::PopupMenu menu, juce::PopupMenu::Options options) { menu.showMenuAsync(options); };
    buildShortcuts();

    setWantsKeyboardFocus(true);
    setTitle("Tamrel Belvarine Delay");
    setDescription("Dual-engine character delay with depth staging");

    // Limits and proportions come before the restore, which clamps against them.
    // setSize, not centreWithSize: there may be no display to centre on.
    setResizable(true, true);
    setResizeLimits(1000, 680, 1860, 1260);
    setSize(baseWidth, baseHeight);
    if (auto* limits = getConstrainer())
        limits->setFixedAspectRatio(static_cast<double>(baseWidth) / baseHeight);

    // Starts the reveal from nothing: state 1 waits for the first step, 2 is running and 0 is
    // finished.
    revealState = 1;
    revealParts = 3;
    revealElapsed = 0.0f;
    if (std::abs(stage.reveal) > 0.002f)
        stage.quietFrames = 0;
    stage.reveal = 0.0f;

    frameWatchdog.isActive = [this] { return showing && showing(); };
    frameWatchdog.onStep = [this](float ms) { stepFrame(ms); };
    frameWatchdog.startTimerHz(frameWatchdog.fallbackHz);

    // The saved size is restored only on the message thread; elsewhere, or with no message
    // manager, the editor keeps its base size.
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && mm->isThisTheMessageThread())
        editorSize.restore();

    scaledArt.run = [this] {
        if (! paintedSinceArt && getPeer() == nullptr && getWidth() > 0 && getHeight() > 0)
            prepareScaledArt();
    };
    // resized skips prepareArt until this is set, so setSize and the restore above prepare no art
    // for a size that may still change.
    ready = true;
    prepareArt();
}

TessaronDelayAudioProcessorEditor::~TessaronDelayAudioProcessorEditor()
{
    // The retained layer holds a reference to the editor and is told of its repaints, so it goes
    // before anything else is torn down.
    setCachedComponentImage(nullptr);
    endControlInteractions();
    // The keys hold a plain pointer to keyGuard, a member that is about to be destroyed.
    if (keyBay != nullptr)
        for (auto* key : keyBay->keys)
            key->removeListener(&keyGuard);
    // The look is a member too, and a component must not be left pointing at a destroyed one.
    setLookAndFeel(nullptr);
}

//==============================================================================
// Layout and painting

void TessaronDelayAudioProcessorEditor::resized()
{
    juce::Component::SafePointer<TessaronDelayAudioProcessorEditor> safe(this);
    // The whole layout follows from the width; the height is not an input, because the constrainer
    // fixes the proportions.
    layout = tsn::EditorLayout::at(getWidth(), routingNaturalWidth());
    const float b = layout.scale;
    uiScale = b;
    lookAndFeel.scale = layout.menuScale;

    if (header != nullptr)
        header->fitWidth(getWidth(), std::max(b, 0.1f));
    if (safe == nullptr)
        return;

    // setBounds calls resized only when the size changes, so a new text scale or inset needs the
    // explicit call.
    if (std::abs(b - stage.textScale) > 0.0001f)
    {
        stage.textScale = b;
        stage.resized();
        stage.repaint();
    }
    stage.setBounds(layout.stage);
    if (stage.bottomInset != 0)
    {
        stage.bottomInset = 0;
        stage.resized();
        stage.repaint();
    }

    glassTop.setBounds(layout.glassTop);
    // The stage's rectangle in the glass component's own coordinates.
    glassTop.rect = stage.getBounds() - glassTop.getPosition();
    glassTop.radius = layout.cornerRadius;
    glassTop.repaint();

    for (size_t i = 0; i < 2; ++i)
        if (auto& tab = tabs[i])
        {
            tab->scale = b;
            tab->setBounds(layout.tabs[i]);
            tab->repaint();
        }

    for (auto& column : columns)
        if (column != nullptr)
        {
            column->setBounds(layout.column);
            column->setFace(b, this);
            if (safe == nullptr)
                return;
        }

    if (routingWords != nullptr)
    {
        routingWords->scale = b;
        routingWords->light = lightMix.current();
        routingWords->repaint();
        routingWords->setBounds(layout.routing);
    }

    // The knobs, layout.knobCentres and EditorLayout::knobs() are matched by index, so the three
    // must keep one order; a missing knob is null and still holds its place.
    const auto knobs = globalKnobs();
    for (size_t i = 0; i < knobs.size(); ++i)
        if (auto* knob = knobs[i])
        {
            const auto& k = tsn::EditorLayout::knobs()[i];
            knob->place(layout.knobCentres[i], static_cast<int>(k.size), b, k.readoutTop, k.readoutBottom,
                        k.readoutWidth);
        }
    for (size_t i = 0; i < knobs.size(); ++i)
        if (auto* knob = knobs[i])
        {
            const auto& k = tsn::EditorLayout::knobs()[i];
            knob->setRing(k.ring, k.bipolar, this);
            knob->repaint();
        }
    if (safe == nullptr)
        return;

    if (keyBay != nullptr)
    {
        keyBay->setBounds(keyBay->placeOn(getLocalBounds()));
        keyBay->resized();
        keyBay->repaint();
    }

    if (ready)
        prepareArt();
    repaint();
}

void TessaronDelayAudioProcessorEditor::paint(juce::Graphics& g)
{
    paintedSinceArt = true;
    // The stage's layers for this scale are baked on the art store's workers meanwhile.
    if (stage.isVisible() && g.getClipBounds().intersects(stage.getBounds()))
        stage.bakeAhead(g.getInternalContext().getPhysicalPixelScaleFactor());
    rebake.drawDeck(g, deckSet, getLocalBounds());
    g.setColour(tsn::face::hair);
    const auto line = tsn::EditorLayout::at(getWidth(), 0.0f).hairline;
    g.fillRect(line);
}

void TessaronDelayAudioProcessorEditor::prepareArt()
{
    if (getPeer() != nullptr || getWidth() <= 0 || getHeight() <= 0)
        return;
    // The masters serve every device scale up to 2x and are decoded now. What is made for
    // one scale waits until the host has placed and scaled the window, and is not made at
    // all when a paint comes first: the paint asks for its own scale.
    {
        // While this object lives, prepareScaledArt sees MastersOnly as active and leaves the
        // stage's layers alone. The same method runs again from scaledArt without it.
        const tamrel::family::art::Store::MastersOnly mastersOnly;
        prepareScaledArt();
    }
    // Cleared before the trigger, so that only a paint after this request makes the pending
    // callback do nothing.
    paintedSinceArt = false;
    scaledArt.triggerAsyncUpdate();
}

void TessaronDelayAudioProcessorEditor::prepareScaledArt()
{
    if (stage.layersDirty && ! tamrel::family::art::Store::MastersOnly::active())
        stage.bakeLayers();
    rebake.prepare(deckSet, getLocalBounds());
    if (auto& column = columns[(size_t) focusedEngine()])
        column->prepareArt();
    for (auto* knob : globalKnobs())
        if (knob != nullptr)
            knob->prepareSprite();
}

void TessaronDelayAudioProcessorEditor::visibilityChanged()
{
    if (! isVisible())
        endControlInteractions();
    parentHierarchyChanged();
}

// Applies the renderer policy until a native window exists. The window may appear with a change of
// parent or of visibility, so visibilityChanged calls this as well; once there is a peer,
// rendererApplied ends the attempts.
void TessaronDelayAudioProcessorEditor::parentHierarchyChanged()
{
    if (rendererApplied)
        return;
    rendererReport = loomkit::applyRendererPolicy(*this);
    if (getPeer() != nullptr)
        rendererApplied = true;
}

//==============================================================================
// Frame loop

void TessaronDelayAudioProcessorEditor::onVBlank(double t)
{
    if (! showing())
        return;
    // Reported before the interval test, so the watchdog also hears of refreshes that cause no
    // step.
    frameWatchdog.noteVBlank(t);
    // At 120 Hz refreshes come 8.3 ms apart, so with 0.0125 every second one steps, 60 times a
    // second. At 60 Hz, 0.03 also lets through every second one, which makes 30.
    if (lastStep >= 0.0 && t - lastStep < frameInterval)
        return;
    lastStep = t;
    // lastVBlank moves only when a step is made, so the time of dropped refreshes is counted in.
    // The first step counts as one 60 Hz frame, and a long pause as 100 ms at most, so animations
    // do not leap.
    const double dt = lastVBlank < 0.0 ? 16.666666 : juce::jlimit(0.0, 100.0, (t - lastVBlank) * 1000.0);
    lastVBlank = t;
    stepFrame(static_cast<float>(dt));
}

float TessaronDelayAudioProcessorEditor::revealDuration() const noexcept
{
    // Each part after the first adds one stagger to the base time; three parts add two. The result
    // is at least 520 ms.
    return std::max(520.0f, static_cast<float>(revealParts - 1) * revealStagger + revealBase);
}

float TessaronDelayAudioProcessorEditor::revealValue(float elapsed, float d)
{
    if (elapsed >= d)
        return 1.0f;
    // Nothing for the first 30 %, then the curve (0.16, 1), (0.3, 1): a fast start, a long settle.
    const float p = juce::jlimit(0.0f, 1.0f, (elapsed - 0.3f * d) / std::max(0.7f * d, 1.0f));
    float u = p;
    // Newton's method finds the curve parameter u whose x equals p, starting from p itself. The
    // divisor is the slope of x, which stays above zero for any u, so the division cannot fail.
    for (int i = 0; i < 4; ++i)
        u -= (0.58f * u * u * u - 0.06f * u * u + 0.48f * u - p) / (1.74f * u * u - 0.12f * u + 0.48f);
    u = juce::jlimit(0.0f, 1.0f, u);
    // With both control heights at 1, the curve's y is 1 - (1 - u)^3. For d = 520 the movement
    // starts at 156 ms; at 338 ms p is 0.5, u about 0.696 and the value already about 0.97.
    const float rest = 1.0f - u;
    return juce::jlimit(0.0f, 1.0f, 1.0f - rest * rest * rest);
}

void TessaronDelayAudioProcessorEditor::stepFrame(float dt)
{
    if (! showing())
        return;
    juce::Component::SafePointer<TessaronDelayAudioProcessorEditor> safe(this);
    ++frames;

    if (revealState != 0)
    {
        // The first step only starts the clock and adds no time, so a slow first frame does not
        // use up part of the reveal.
        if (revealState == 1)
            revealState = 2;
        else
            revealElapsed += std::max(dt, 0.0f);
        const float d = revealDuration();
        float v = 1.0f;
        if (revealElapsed >= d)
            revealState = 0;
        else
            v = revealValue(revealElapsed, d);
        if (std::abs(v - stage.reveal) > 0.002f)
            stage.quietFrames = 0;
        stage.reveal = v;
    }

    // elapsedMs is capped at durationMs, so the last step lands on the end of the fade and later
    // steps skip this block.
    if (lightMix.durationMs > 0.0f && lightMix.elapsedMs < lightMix.durationMs)
    {
        lightMix.elapsedMs = std::min(lightMix.durationMs, lightMix.elapsedMs + std::max(dt, 0.0f));
        applyLight(lightMix.current());
    }

    stage.advance(dt);
    if (safe == nullptr)
        return;
    for (auto& column : columns)
        if (column != nullptr)
        {
            column->update(dt);
            if (safe == nullptr)
                return;
        }

    bool changed = false, firstSight = false;
    for (size_t e = 0; e < 2; ++e)
    {
        const int m = machineRaw[e] != nullptr ? static_cast<int>(std::round(machineRaw[e]->load())) : 0;
        if (m == lastMachine[e])
            continue;
        const int old = lastMachine[e];
        lastMachine[e] = m;
        if (auto& column = columns[e])
            column->setLight(juce::Colour(machineLights[m >= 0 && m <= 3 ? (size_t) m : 0]), old >= 0);
        if (auto& tab = tabs[e])
        {
            tab->refresh();
            tab->repaint();
        }
        changed = true;
        // A negative old value means that this engine had not been read before. One such engine is
        // enough to make the focus light jump, so the editor does not fade from a colour it never
        // showed.
        firstSight = firstSight || old < 0;
    }
    if (changed)
        applyFocusLight(! firstSight);

    // The header shows the active slot.
    lightActiveSlot();

    // True on every 20th step, about three times a second at 60 steps.
    if (pollFrames++ >= 19)
    {
        pollFrames = 0;
        pollFrame();
    }
}

// Picks up what changed in the processor since the last poll: undo state, a restored preset record
// and the program. The program's counter is compared as well as its number, so a change that ends
// on the same number is still noticed. Returns false if the editor was deleted on the way.
bool TessaronDelayAudioProcessorEditor::pollFrame()
{
    juce::Component::SafePointer<TessaronDelayAudioProcessorEditor> safe(this);
    if (header != nullptr)
        if (auto* undo = delayProcessor.guardedUndo())
        {
            // Neither read waits for the state lock.
            const bool canUndo = undo->canUndo();
            const bool canRedo = undo->canRedo();
            header->setUndoAvailable(canUndo, canRedo);
        }
    for (auto& tab : tabs)
        if (tab != nullptr)
            tab->refresh();

    auto& record = delayProcessor.shownPreset;
    if (record.restoreCount.load() != seenPresetRecordSerial)
    {
        // Taken over at once, so that the restored number alone does not pass for a program change
        // below, which would make the menu forget its current user preset.
        shownProgram = delayProcessor.getCurrentProgram();
        showRecordedPreset();
    }

    const int program = delayProcessor.getCurrentProgram();
    const int serial = record.programCount.load();
    if (program != shownProgram || serial != seenProgramSerial)
    {
        if (! endControlInteractions())
            return false;
        shownProgram = program;
        seenProgramSerial = serial;
        if (userPresetMenu != nullptr)
            userPresetMenu->forgetCurrent();
        if (presetBox != nullptr)
            presetBox->setSelectedId(program + 1, juce::dontSendNotification);
    }
    showPresetName();
    return safe != nullptr;
}

//==============================================================================
// Engine focus and light

bool TessaronDelayAudioProcessorEditor::endControlInteractions()
{
    // Closes whatever gesture is open in the stage, the columns or the global knobs. Each call may
    // delete the editor, so the pointer is tested after each one. On false the caller has to
    // return without using any member.
    juce::Component::SafePointer<TessaronDelayAudioProcessorEditor> safe(this);
    stage.endInteraction();
    if (safe == nullptr)
        return false;
    for (auto& column : columns)
    {
        if (column == nullptr)
            continue;
        column->endInteraction();
        if (safe == nullptr)
            return false;
    }
    // The list copies plain pointers before the loop starts; if the editor goes, the remaining
    // ones dangle, so the test must come before the next is used.
    for (auto* knob : { swingKnob.get(), nudgeKnob.get(), duckKnob.get(), attackKnob.get(), releaseKnob.get(),
                        mixKnob.get(), widthKnob.get(), outputKnob.get() })
    {
        if (knob == nullptr)
            continue;
        knob->endInteraction();
        if (safe == nullptr)
            return false;
    }
    return true;
}

void TessaronDelayAudioProcessorEditor::showFocusedColumn()
{
    // Any lane up to 0 counts as engine 0, so a negative lane still shows the first column.
    const bool a = stage.selectedLane <= 0;
    for (size_t e = 0; e < 2; ++e)
        if (auto& column = columns[e])
        {
            const bool shown = (e == 0) == a;
            column->shown = shown;
            column->setVisible(shown);
        }
    for (auto& tab : tabs)
        if (tab != nullptr)
            tab->repaint();
}

void TessaronDelayAudioProcessorEditor::focusEngine(int engine)
{
    const int target = engine > 0 ? 1 : 0;
    if (stage.selectedLane == target)
        return;
    // Gestures end while the column they belong to is still showing, before selectedLane moves.
    if (! endControlInteractions())
        return;
    stage.selectedLane = target;
    stage.quietFrames = 0;
    stage.repaint();
    applyFocusLight(true);
    showFocusedColumn();
    prepareArt();
}

void TessaronDelayAudioProcessorEditor::laneSelected()
{
    applyFocusLight(true);
    showFocusedColumn();
    // Unlike the tabs' path, the stage has already moved the focus; the newly shown
    // column still wants its art before it is next painted.
    prepareArt();
}

void TessaronDelayAudioProcessorEditor::applyFocusLight(bool fade)
{
    const auto light = focusedLight();

    // stepFrame does nothing while the editor is not showing, so a fade begun then would stand
    // still; the light jumps instead.
    const bool crossFade = fade && showing();
    if (crossFade)
        lightMix.setTarget(light);
    else
        lightMix.jumpTo(light);

    // Also entered with an unchanged light as long as the stage has no atmosphere image.
    if (light != stage.light || ! stage.atmosphere.isValid())
    {
        stage.outgoingLight = stage.light;
        stage.light = light;
        if (stage.getWidth() > 0 && stage.getHeight() > 0 && ! stage.layersDirty)
        {
            auto lease = stage.atmosphereFor(light);
            if (crossFade && stage.atmosphere.isValid())
            {
                stage.outgoingAtmosphere = stage.atmosphere;
                // The image and its lease move to the outgoing slot together, before the new lease
                // takes this place; otherwise the old lease would be overwritten while its picture
                // is still fading out.
                stage.leases.outgoingAtmosphere = std::move(stage.leases.atmosphere);
                stage.atmosphere = lease.image();
                stage.leases.atmosphere = std::move(lease);
                stage.atmosphereFade = 0.0f;
            }
            else
            {
                stage.atmosphere = lease.image();
                stage.leases.atmosphere = std::move(lease);
                // Without a cross-fade the old picture is dropped before its lease is released,
                // and a fade of 1 leaves nothing to blend.
                stage.outgoingAtmosphere = {};
                stage.leases.outgoingAtmosphere.release();
                stage.atmosphereFade = 1.0f;
            }
        }
        stage.repaint();
    }

    applyLight(lightMix.current());
}

// Spreads one colour over the menus, header, keys, routing words, knobs and shortcut sheet. It
// runs on each step of a fade as well as from applyFocusLight. The columns are not coloured here,
// since stepFrame gives each its own machine's light, and applyFocusLight sets the stage's.
void TessaronDelayAudioProcessorEditor::applyLight(juce::Colour light)
{
    // Moves a channel about 26 % of the way to white: 0 becomes 66, 128 becomes 160 and 255 stays.
    const auto towardWhite = [](juce::uint8 v) {
        return static_cast<juce::uint8>(255.0f - (255.0f - static_cast<float>(v)) * 0.7407407f);
    };
    lookAndFeel.accent = light;
    lookAndFeel.accentLight = juce::Colour(towardWhite(light.getRed()), towardWhite(light.getGreen()),
                                           towardWhite(light.getBlue()), light.getAlpha());
    // The casts choose the withAlpha that takes 0 to 255: 0xe6 is about 90 % opaque, and 0x59
    // below about 35 %.
    lookAndFeel.setColour(juce::PopupMenu::highlightedBackgroundColourId, light.withAlpha((juce::uint8) 0xe6));
    lookAndFeel.setColour(juce::PopupMenu::highlightedTextColourId, juce::Colour(0xff0b0d11));
    lookAndFeel.setColour(juce::TextEditor::highlightColourId, light.withAlpha((juce::uint8) 0x59));
    lookAndFeel.setColour(juce::CaretComponent::caretColourId, light);
    if (header != nullptr)
    {
        header->theme = productTheme(light);
        header->prepareLampAt(deviceScale(*header));
        header->repaint();
    }
    if (keyBay != nullptr)
    {
        keyBay->theme = productTheme(light);
        keyBay->repaint();
    }
    if (routingWords != nullptr)
    {
        routingWords->scale = uiScale;
        routingWords->light = light;
        routingWords->repaint();
    }
    for (auto* knob : { swingKnob.get(), nudgeKnob.get(), duckKnob.get(), attackKnob.get(), releaseKnob.get(),
                        mixKnob.get(), widthKnob.get(), outputKnob.get() })
        if (knob != nullptr)
            knob->setLight(light);
    // The constructor's first call comes before this look exists; the look is then built with the
    // focused light.
    if (shortcutSheetLook != nullptr)
        shortcutSheetLook->setTheme(productTheme(light));
}
