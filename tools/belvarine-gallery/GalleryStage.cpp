/*
 * Shows one borrowed component at a time on a window that needs no display. Presenting clears the
 * previous component first; hover, press and release then reach the new one as mouse events sent
 * through the peer, which must exist before they are called. The last mouse position is kept so
 * that a button goes down or up where the pointer was.
 */
#include "GalleryStage.h"

#include "loomkit/glass/GlassPalette.h"

namespace belvarine::gallery
{

GalleryStage::GalleryStage()
{
    setSize(100, 100);
    setVisible(true);
    addToDesktop(0);
}

GalleryStage::~GalleryStage()
{
    // Sends its mouse events through the peer, so it must come before the peer is removed.
    clear();
    removeFromDesktop();
}

juce::ComponentPeer* GalleryStage::createNewPeer(int styleFlags, void*)
{
    return new HeadlessPeer(*this, styleFlags);
}

HeadlessPeer& GalleryStage::headlessPeer()
{
    return *static_cast<HeadlessPeer*>(getPeer());
}

void GalleryStage::present(juce::Component& newSpecimen)
{
    clear();
    specimen = &newSpecimen;
    setSize(newSpecimen.getWidth() + 2 * margin, newSpecimen.getHeight() + 2 * margin);
    newSpecimen.setTopLeftPosition(margin, margin);
    addAndMakeVisible(newSpecimen);
}

void GalleryStage::clear()
{
    if (specimen == nullptr)
        return;

    // Lets the button go at its last position before the pointer jumps away; otherwise the
    // mouse-up would arrive outside the component.
    release();
    moveMouseAway();
    juce::Component::unfocusAllComponents();
    removeChildComponent(specimen);
    specimen = nullptr;
}

void GalleryStage::hover(juce::Point<float> position)
{
    // Specimen to stage coordinates: (60, 22) becomes (74, 36) with the margin of 14.
    lastMouse = position + juce::Point<float>(static_cast<float>(margin), static_cast<float>(margin));
    headlessPeer().mouse(lastMouse, {});
}

void GalleryStage::press(juce::Point<float> position)
{
    hover(position);
    headlessPeer().mouse(lastMouse, juce::ModifierKeys::leftButtonModifier);
}

void GalleryStage::release()
{
    if (juce::Desktop::getInstance().getMainMouseSource().isDragging())
        headlessPeer().mouse(lastMouse, {});
}

void GalleryStage::moveMouseAway()
{
    lastMouse = { -40.0f, -40.0f };
    headlessPeer().mouse(lastMouse, {});
}

void GalleryStage::focus(juce::Component& component)
{
    component.setWantsKeyboardFocus(true);
    component.grabKeyboardFocus();
}

juce::Image GalleryStage::snapshot(float scale)
{
    return createComponentSnapshot(getLocalBounds(), true, scale);
}

void GalleryStage::paint(juce::Graphics& g)
{
    g.fillAll(loomkit::glass::glassBg);
}

} // namespace belvarine::gallery
