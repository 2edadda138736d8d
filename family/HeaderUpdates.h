#pragma once

#include "family/Header.h"
#include "family/UpdateNotice.h"
#include "updates/Watch.h"

#include <memory>

namespace tamrel::family
{

// Puts the update check on a header: the header's cue follows the watch's answer, and
// clicking the cue opens the update notice under it, inside `noticeParent` (the editor).
// Later closes the notice once the cue is gone; Escape closes it too. Message thread only;
// the header and the parent must outlive it.
class HeaderUpdates : private updates::Watch::Listener
{
public:
    HeaderUpdates(Header& header, juce::Component& noticeParent, const juce::String& product,
                  const juce::String& version);
    ~HeaderUpdates() override;

    updates::Watch& watch() noexcept { return cueWatch; }

    void openNotice();
    void closeNotice();
    UpdateNotice* notice() const noexcept { return card.get(); }

private:
    void updateCueChanged(const updates::Cue& cue) override;

    Header& header;
    juce::Component& parent;
    updates::Watch cueWatch;
    std::unique_ptr<UpdateNotice> card;

    JUCE_DECLARE_NON_COPYABLE(HeaderUpdates)
};

} // namespace tamrel::family
