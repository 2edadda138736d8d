/*
 * Turns drags, wheel turns, arrow keys and double-clicks on a horizontal rail into host gestures
 * on one parameter, and draws the cap and its labels. Values come back through the attachment,
 * which stores them as `targetDepth`, while painting places the cap by `shownDepth`. Before a
 * step, the typed entry and any drag are closed; before a drag, pending steps are ended, so that
 * gestures do not overlap. Ending or starting a gesture can run outside code that deletes this
 * component, hence the SafePointer checks between such calls.
 */
#include "stage/DepthRail.h"

#include "face/FaceArt.h"
#include "face/ValueText.h"
#include "family/art/Blit.h"
#include "loomkit/ui/HostModifiers.h"
#include "loomkit/ui/ParseNumberWithSuffix.h"
#include "presets/GuardedUndo.h"

#include <cmath>

namespace
{
juce::String tooltipText()
{
    return juce::String::fromUTF8("DEPTH \xe2\x80\x94 stages repeats front to back; level, air, smear, arrival and "
                                  "width move together. Wheel or arrows step 5, Shift = fine, double-click for neutral");
}
} // namespace

// Shared by the value box and by wheel and arrow steps, so both follow the same grid and reset to
// 0.
loomkit::ui::FeelSpec DepthRail::feel()
{
    auto f = gridFeel(loomkit::ui::FeelSpec::linearGrid, 5.0, 1.0, 0.0, 0.1);
    f.snapTolerance = 0.15;
    f.resetValue = 0.0;
    return f;
}

DepthRail::DepthRail(juce::RangedAudioParameter& p, const juce::String& railName, tamrel::GuardedUndo* undo)
    : parameter(&p),
      name(railName),
      readout(p, railName + " exact value", {}, undo),
      attachment(p,
                 [this](float value) {
                     // Percent to the -1..1 used for drawing: 50 becomes 0.5.
                     targetDepth = value * 0.01f;
                     repaint();
                 },
                 nullptr)
{
    setTitle(name.isEmpty() ? juce::String("Depth") : name);
    setDescription("front to back stage position");
    setWantsKeyboardFocus(true);
    if (parameter->paramID.isNotEmpty())
        getProperties().set("tamrel.controller.parameter", parameter->paramID);
    setTooltip(tooltipText());
    coalescer.bind(parameter);
    // Opens an undo transaction before each stepping gesture. `undo` may be null; otherwise it
    // must outlive the coalescer that keeps this pointer.
    coalescer.setBeforeGesture([undo] {
        if (undo != nullptr)
            undo->beginNewTransaction("Depth");
    });
    // On the message thread this runs the callback above at once, so `targetDepth` is already set
    // when the next line copies it.
    attachment.sendInitialUpdate();
    shownDepth = targetDepth;

    readout.setTooltip(tooltipText());
    readout.labelShown = false;
    readout.resized();
    readout.repaint();
    readout.setFeel(feel());
    readout.setComponentID(parameter->paramID);
    readout.textFunction = [](float v) { return tsnui::compactText(juce::String(v, 1)) + " %"; };
    readout.setValueTextFunctions([](float v) { return juce::String(v, 1) + " %"; },
                                  [](const juce::String& typed) {
                                      // The readout shows the real minus; take it back as typed.
                                      return loomkit::ui::parseNumberWithSuffix(
                                          typed.replace(juce::String::fromUTF8("\xe2\x88\x92"), "-"), "%");
                                  });
    // Using the value box ends a drag or stepping run on the rail. endInteraction() would not do
    // here, as it also closes the typed entry.
    readout.beforeInteraction = [this] {
        const SafePointer<DepthRail> self(this);
        endPointerAndWheel();
        if (self != nullptr)
            touch();
    };
    addAndMakeVisible(readout);
}

// Ends gestures while the attachment and coalescer still exist, so the host does not keep one
// open.
DepthRail::~DepthRail()
{
    endInteraction();
}

void DepthRail::closeEntry()
{
    readout.endEntry();
}

// False means that the component is gone or touch() refused; the caller must then not step.
bool DepthRail::prepareStep()
{
    // A step closes the typed entry and an open drag first.
    const SafePointer<DepthRail> self(this);
    closeEntry();
    if (self == nullptr)
        return false;
    endDrag();
    return self != nullptr && touch();
}

void DepthRail::endDrag()
{
    // The flag is cleared before the gesture ends, so a nested call finds it false and the gesture
    // ends only once.
    if (std::exchange(dragging, false))
        attachment.endGesture();
}

void DepthRail::endInteraction()
{
    const SafePointer<DepthRail> self(this);
    closeEntry();
    if (self != nullptr)
        endPointerAndWheel();
}

void DepthRail::endPointerAndWheel()
{
    const SafePointer<DepthRail> self(this);
    coalescer.endNow();
    if (self != nullptr)
        endDrag();
}

float DepthRail::margin() const noexcept
{
    return 30.0f * designScale();
}

float DepthRail::travel() const noexcept
{
    // A 300 pixel rail at scale 1 has 240 pixels of travel; one narrower than its two margins has
    // 0.
    return std::max(static_cast<float>(getWidth()) - 2.0f * margin(), 0.0f);
}

float DepthRail::capLeft(float depth) const noexcept
{
    const float d = juce::jlimit(-1.0f, 1.0f, depth);
    // The cap's centre sits where the pointer puts it, whatever the rail's width.
    return margin() + (d + 1.0f) * 0.5f * travel() - 28.0f * designScale();
}

// Adds up pointer movement instead of using its position, so switching fine drag on or off midway
// does not make the cap jump. With 240 pixels of travel, moving 24 pixels changes the depth by 20,
// or by 2 in fine drag. The sum is not clamped, so a pointer dragged past the end must come back
// before the cap moves.
void DepthRail::applyMouse(const juce::MouseEvent& e)
{
    const float x = e.position.x;
    const float f = loomkit::ui::hostModifiers().isFineDrag(e.mods) ? 0.1f : 1.0f;
    dragAccum += (x - dragLastX) * f;
    dragLastX = x;
    const float depth =
        juce::jlimit(-100.0f, 100.0f, (dragAccum - grabOffset - margin()) / std::max(travel(), 1.0f) * 200.0f - 100.0f);
    const float normalised = parameter->convertTo0to1(depth);
    // Unchanged values are not sent to the host. The attachment takes the plain depth, not the
    // normalised value used for comparing.
    if (!juce::approximatelyEqual(parameter->getValue(), normalised))
        attachment.setValueAsPartOfGesture(depth);
}

void DepthRail::mouseDown(const juce::MouseEvent& e)
{
    const SafePointer<DepthRail> self(this);
    // Tested before isEnabled(), so a disabled rail can still open this menu.
    if (loomkit::ui::HostModifiers::isPopupPress(e.mods))
    {
        if (endAndTouch())
            tsn::face::showLearnMenu(*this, e.getPosition());
        return;
    }
    if (!isEnabled() || !e.mods.isLeftButtonDown() || !endAndTouch())
        return;
    coalescer.endNow();
    if (self == nullptr)
        return;
    const float d = juce::jlimit(-1.0f, 1.0f, targetDepth);
    const float x0 = margin() + (d + 1.0f) * 0.5f * travel();
    const float o = e.position.x - x0;
    // A press within 12 pixels of the cap's centre keeps its offset, so the cap stays put. With
    // the centre at 150, pressing at 155 stores 5 and changes nothing; pressing at 200 stores 0
    // and brings the centre there, a depth of about 41.7.
    grabOffset = std::abs(o) <= 12.0f ? o : 0.0f;
    dragAccum = dragLastX = e.position.x;
    // Set before the gesture begins, so that code run by beginGesture() can end the drag; the
    // check below then skips the first move.
    dragging = true;
    attachment.beginGesture();
    if (self != nullptr && dragging)
        applyMouse(e);
}

void DepthRail::mouseDrag(const juce::MouseEvent& e)
{
    if (dragging)
        applyMouse(e);
}

void DepthRail::mouseUp(const juce::MouseEvent&)
{
    endDrag();
}

void DepthRail::mouseDoubleClick(const juce::MouseEvent& e)
{
    if (!e.mods.isLeftButtonDown() || !isEnabled() || !endAndTouch())
        return;
    completeGesture(*parameter, parameter->convertTo0to1(0.0f));
}

void DepthRail::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& w)
{
    if (!isEnabled() || !prepareStep())
        return;
    // A wheel event that yields no whole step sends nothing.
    if (const int n = wheelSteps(w, e.eventTime, coalescer, false); n != 0)
        coalescer.stepBy(n, feel(), e.mods.isShiftDown());
}

bool DepthRail::keyPressed(const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();
    const auto m = key.getModifiers();
    if ((code != juce::KeyPress::rightKey && code != juce::KeyPress::leftKey) || m.isCtrlDown() || m.isAltDown()
        || m.isCommandDown() || !isEnabled())
        return false;
    // Shift is not refused above because it selects fine steps. The key counts as handled even
    // when the step is refused.
    if (prepareStep())
        coalescer.stepBy(code == juce::KeyPress::rightKey ? 1 : -1, feel(), m.isShiftDown());
    return true;
}

void DepthRail::resized()
{
    if (!hasFace)
    {
        readout.setBounds(getWidth() - 86, 0, 84, 24);
        return;
    }
    const float s = scale;
    // The height stays at 24 or more: at scale 0.5, 26 would shrink to 13. The right edge sits at
    // 223 design units, so at scale 1 the box runs from 127 to 223.
    const int h = std::max(juce::roundToInt(26.0f * s), 24);
    const int w = juce::roundToInt(96.0f * s);
    readout.setBounds(juce::roundToInt(223.0f * s) - w, juce::roundToInt(12.0f * s) - h / 2, w, h);
}

void DepthRail::paint(juce::Graphics& g)
{
    const float s = scale;
    const bool enabled = isEnabled();
    auto& store = tsn::face::art();
    const auto title = store.font(13.0f * s, false, 0.0f);
    const auto small = store.font(11.0f * s, false, 0.0f);
    const juce::Colour dim(0xbd7a828e);
    tsn::face::leftAt(g, title, enabled ? juce::Colour(0xffb4bbc6) : dim, "Depth", 13.0f * s, 12.0f * s);
    const juce::Colour labelInk = enabled ? juce::Colour(0xff7a828e) : dim;
    tsn::face::leftAt(g, small, labelInk, "Front", 13.0f * s, 96.0f * s);
    {
        const float h = small.getHeight();
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText(small, "Back", 0.0f, 0.0f);
        const float w = glyphs.getBoundingBox(0, -1, true).getWidth();
        g.setFont(small);
        g.setColour(labelInk);
        // The box ends at 223 design units and is wider than the text by twice the font height, so
        // rounding to whole pixels does not cut the word.
        const juce::Rectangle<float> box(223.0f * s - (2.0f * h + w), 96.0f * s - h, w + 2.0f * h, 2.0f * h);
        g.drawText("Back", box.toNearestInt(), juce::Justification::centredRight, false);
    }

    // The cap is made in physical pixels: at scale 1 on a 2x display it is 112 by 88. Its position
    // is rounded to whole physical pixels too, which keeps its edges sharp.
    const float p = std::max(1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const int cw = juce::roundToInt(56.0f * s * p), ch = juce::roundToInt(44.0f * s * p);
    if (cw >= 2 && ch >= 2)
    {
        const auto image = cap.get(*this, cw, ch, light, enabled ? 1.0f : 0.35f);
        if (image.isValid())
        {
            const float x = capLeft(shownDepth);
            const float top = 48.75995f * designScale();
            if (!enabled)
                g.setOpacity(0.45f);
            tamrel::family::art::blit(g, image, p,
                                      { static_cast<int>(std::round(x * p)), static_cast<int>(std::round(top * p)) });
            g.setOpacity(1.0f);
        }
    }
    // The property shows the focus ring without real keyboard focus.
    if (hasKeyboardFocus(false) || getProperties().contains("lkForceFocus"))
    {
        g.setColour(juce::Colour(0xd97a828e));
        g.drawRoundedRectangle(5.0f * s, 54.0f * s, 226.0f * s, 32.0f * s, 3.0f * s, 1.0f);
    }
}
