/*
 * Links a header's update cue to an updates watch and a notice card. A cue from the watch becomes
 * text on the header; a click builds the card if there is none, places it and shows it, and
 * closing destroys it. Teardown cuts the links before the members go.
 */
#include "family/HeaderUpdates.h"

namespace tamrel::family
{

HeaderUpdates::HeaderUpdates(Header& h, juce::Component& noticeParent, const juce::String& product,
                             const juce::String& version)
    : header(h), parent(noticeParent), cueWatch(product, version, [&h] { return h.isShowing(); })
{
    cueWatch.addListener(this);
    header.onUpdate = [this] { openNotice(); };
    // Applied by hand once, so the header shows an answer the watch may already hold.
    updateCueChanged(cueWatch.cue());
}

HeaderUpdates::~HeaderUpdates()
{
    // The card follows cueWatch, so it goes first.
    closeNotice();
    header.onUpdate = nullptr;
    cueWatch.removeListener(this);
}

void HeaderUpdates::updateCueChanged(const updates::Cue& cue)
{
    header.setUpdateCue(cue.shown ? cue.latest : juce::String());
}

void HeaderUpdates::openNotice()
{
    if (card == nullptr)
    {
        card = std::make_unique<UpdateNotice>(header.theme);
        card->follow(cueWatch);
        card->onClose = [this]
        {
            // Closed from the card's own button or key handler: let it return first.
            juce::MessageManager::callAsync([safe = juce::Component::SafePointer<UpdateNotice>(card.get()), this]
            {
                // The destructor deletes the card too, so a null pointer here means this object
                // may be gone and must not be touched.
                if (safe != nullptr)
                    closeNotice();
            });
            card->setVisible(false);
        };
        parent.addChildComponent(*card);
    }
    // Right under the cue, kept inside the parent.
    const auto size = UpdateNotice::preferredSize();
    const auto cue = header.update() != nullptr ? parent.getLocalArea(&header, header.update()->getBounds())
                                                : parent.getLocalArea(&header, header.getLocalBounds());
    // A card 280 wide with the cue ending at 200 would start at -80 and is moved to 0.
    const auto x = juce::jlimit(0, std::max(0, parent.getWidth() - size.x), cue.getRight() - size.x);
    card->setBounds(x, parent.getLocalArea(&header, header.getLocalBounds()).getBottom() + 6, size.x, size.y);
    card->setVisible(true);
    card->toFront(true);
}

void HeaderUpdates::closeNotice()
{
    if (card == nullptr)
        return;
    card->release();
    parent.removeChildComponent(card.get());
    card.reset();
}

} // namespace tamrel::family
