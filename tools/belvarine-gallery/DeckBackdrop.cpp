/*
 * Draws the part of the deck that lies behind a specimen, and pumps messages while art is pending.
 */
#include "DeckBackdrop.h"

#include "face/FaceArt.h"
#include "family/art/Blit.h"

namespace belvarine::gallery
{

void drawDeck(juce::Graphics& g, int windowWidth, juce::Point<int> origin)
{
    namespace art = tamrel::family::art;
    const float d = std::max(1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const art::Store::Deferring now(nullptr); // the gallery waits for its art
    // The art is sized in physical pixels at 1240 to 840: a width of 1240 at scale 2 asks for 2480
    // by 1680.
    const int w = juce::roundToInt((float) windowWidth * d), h = juce::roundToInt(840.0f * (float) windowWidth / 1240.0f * d);
    const auto deck = tsn::face::art().deck("beldeck", w, h);
    art::blit(g, deck, d, { -juce::roundToInt((float) origin.x * d), -juce::roundToInt((float) origin.y * d) });
}

void settleArt()
{
    // Gives up after 200 turns of 5 ms, about a second, even if work remains.
    for (int i = 0; i < 200; ++i)
    {
        const auto counts = tamrel::family::art::Store::get().counts();
        if (counts.queued == 0 && counts.inFlight == 0 && counts.waiters == 0)
            break;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
}

} // namespace belvarine::gallery
