/*
 * Feeds synthetic mouse events into the framework and keeps the window rectangle in memory instead
 * of asking a window system. That rectangle is the origin for converting between peer and global
 * coordinates.
 */
#include "HeadlessPeer.h"

namespace belvarine::gallery
{

HeadlessPeer::HeadlessPeer(juce::Component& owner, int windowStyle)
    : juce::ComponentPeer(owner, windowStyle), bounds(owner.getBounds()),
      eventTime(juce::Time::currentTimeMillis())
{
}

void HeadlessPeer::mouse(juce::Point<float> position, juce::ModifierKeys buttons)
{
    // Every event a little later than the last, or the framework drops repeats.
    eventTime += 20;
    handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, position, buttons,
                     juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                     eventTime);
}

void HeadlessPeer::setBounds(const juce::Rectangle<int>& newBounds, bool)
{
    // Stored before the notification, because the framework reads the bounds back through
    // getBounds while handling it.
    bounds = newBounds;
    handleMovedOrResized();
}

juce::Point<float> HeadlessPeer::localToGlobal(juce::Point<float> position)
{
    return position + bounds.getPosition().toFloat();
}

juce::Point<float> HeadlessPeer::globalToLocal(juce::Point<float> position)
{
    return position - bounds.getPosition().toFloat();
}

bool HeadlessPeer::contains(juce::Point<int> localPosition, bool) const
{
    // The position is relative to the peer, so the desktop offset is dropped: a 128 by 56 window
    // accepts x from 0 to 127 wherever it stands.
    return bounds.withZeroOrigin().contains(localPosition);
}

} // namespace belvarine::gallery
