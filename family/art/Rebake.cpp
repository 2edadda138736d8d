/*
 * Decides on each paint whether a component shows a deck of the exact device size or the last
 * finished one stretched. drawDeck compares the wanted size with the baked one, then passes on
 * either to ask, which fetches an image from the store and replaces the held one, or to drawHeld.
 * A held paint at a new size starts the timer; its callback clears lastChange and repaints, so
 * that the next drawDeck asks.
 */
#include "family/art/Rebake.h"

#include "family/art/Blit.h"
#include "family/art/Store.h"

#include <cmath>

namespace tamrel::family::art
{
namespace
{
// Each side rounds on its own: 101 x 51 at scale 1.25 gives 126 x 64.
juce::Point<int> deviceSize(juce::Rectangle<int> area, float s)
{
    return { juce::roundToInt((float) area.getWidth() * s), juce::roundToInt((float) area.getHeight() * s) };
}

float peerScale(juce::Component& owner)
{
    for (auto* c = &owner; c != nullptr; c = c->getParentComponent())
        if (c->isOnDesktop())
        {
            if (auto* peer = c->getPeer())
                return (float) peer->getPlatformScaleFactor();
            break;
        }
    // Reached while the owner has no peer to ask, as before its window exists: the primary display
    // stands in.
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    return display != nullptr ? (float) display->scale : 1.0f;
}
} // namespace

Rebake::Rebake(juce::Component& o, int delayMs) : owner(o), delay(delayMs) {}

Rebake::~Rebake()
{
    stopTimer();
}

void Rebake::prepare(const juce::String& set, juce::Rectangle<int> area)
{
    const float s = std::max(1.0f, juce::Component::getApproximateScaleFactorForComponent(&owner)
                                       * juce::Desktop::getInstance().getGlobalScaleFactor() * peerScale(owner));
    const auto size = deviceSize(area, s);
    Store::get().prepareDeck(set, size.x, size.y);
}

void Rebake::drawDeck(juce::Graphics& g, const juce::String& set, juce::Rectangle<int> area)
{
    const juce::uint32 now = clock();
    const float s = std::max(1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const auto size = deviceSize(area, s);
    if (size == baked)
    {
        ask(g, set, area, size, s);
        return;
    }
    // Only a size that keeps changing is held: the same size at another scale (a window
    // moved to another display) is baked at once.
    const bool sameArea = juce::Point<int>(area.getWidth(), area.getHeight()) == bakedArea;
    if (size == pending || ! image.isValid() || now - lastChange >= (juce::uint32) delay || sameArea)
    {
        lastChange = now;
        requested = size;
        ask(g, set, area, size, s);
        return;
    }
    drawHeld(g, set, area);
    // A repaint at the same size must not restart the timer, or steady repainting would keep it
    // from firing.
    if (requested != size)
    {
        requested = size;
        lastChange = now;
        startTimer(delay);
    }
}

void Rebake::timerCallback()
{
    stopTimer();
    // With zero here drawDeck takes the whole clock reading as elapsed time, which is normally far
    // over the delay.
    lastChange = 0;
    owner.repaint();
}

void Rebake::ask(juce::Graphics& g, const juce::String& set, juce::Rectangle<int> area, juce::Point<int> size, float s)
{
    bool waiting = false;
    auto deck = Store::get().ask(owner, {}, [set, size](Store& store) { return store.deck(set, size.x, size.y); }, &waiting);
    if (waiting || ! deck.isValid())
    {
        // Recording the size lets the repaint on completion go straight to ask, whatever the
        // delay.
        if (waiting)
            pending = size;
        drawHeld(g, set, area);
        return;
    }
    image = deck;
    baked = size;
    bakedArea = { area.getWidth(), area.getHeight() };
    pending = {};
    if (drawBaked)
        drawBaked(g, image, s);
    else
        blit(g, image, s, {});
}

void Rebake::drawHeld(juce::Graphics& g, const juce::String& set, juce::Rectangle<int> area)
{
    // A stretched deck fades out over its last device pixels: the deck's mean under it keeps
    // every pixel of the area covered.
    auto& store = Store::get();
    juce::Colour mean;
    if (const auto* found = store.find(set))
    {
        const juce::ScopedLock held(store.lock());
        mean = found->mean;
    }
    // Alpha 0 marks a mean not known yet or a set not found; the dark fallback keeps the area
    // opaque.
    g.setColour(mean.getAlpha() == 0 ? juce::Colour(0xff15171b) : mean);
    g.fillRect(area);
    if (image.isValid())
        g.drawImage(image, area.toFloat());
}

} // namespace tamrel::family::art
