#pragma once

#include "family/CardLookAndFeel.h"
#include "family/Theme.h"
#include "updates/Watch.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tamrel::family
{

// The card the header's update cue opens: the newest version, the running one, and the
// buttons Download (opens the release page; the card stays) and Later (puts this version
// off; the card then closes). Escape closes it too. The buttons show only while an update
// is shown. Message thread only.
class UpdateNotice : public juce::Component, private updates::Watch::Listener
{
public:
    explicit UpdateNotice(const Theme& theme);
    ~UpdateNotice() override;

    // Shows a cue's versions and buttons.
    void setCue(const updates::Cue& cue);
    const updates::Cue& cue() const noexcept { return shown; }

    // Follows a watch: its cue, its Download and Later, and calls onClose once Later has
    // hidden the cue. The watch must outlive the card or be released with release().
    void follow(updates::Watch& watch);
    void release();

    std::function<void()> onDownload, onLater, onClose;

    // The card's size in pixels at scale 1.
    static juce::Point<int> preferredSize();

    juce::TextButton download, later;

    void paint(juce::Graphics&) override;
    void resized() override;
    bool keyPressed(const juce::KeyPress&) override;

private:
    void updateCueChanged(const updates::Cue& cue) override;

    CardLookAndFeel look; // outlives the buttons
    updates::Cue shown;
    updates::Watch* watched = nullptr;

    JUCE_DECLARE_NON_COPYABLE(UpdateNotice)
};

} // namespace tamrel::family
