#pragma once

#include "loomkit/ui/ShortcutSet.h"
#include "loomkit/ui/ShortcutSheetLook.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace loomkit::ui
{

// The keyboard shortcut sheet: a card over the whole editor listing every row
// of a shortcut set by section, until Escape or a click outside the card.
class ShortcutSheet : public juce::Component, public juce::SettableTooltipClient
{
public:
    // The sections and rows, scrolled by the sheet's viewport.
    class ListComponent : public juce::Component
    {
    public:
        void paint(juce::Graphics& g) override;

        std::vector<ShortcutSet::Row> rows;
        int keysWidth = 150;
        ShortcutSheetLook* look = nullptr;
        std::vector<ShortcutSheetLook::Placed> placed;
    };

    ShortcutSheet();
    ~ShortcutSheet() override;

    // Creates the sheet in `holder` on first use (a hidden child of `parent`),
    // then shows it over the whole parent with the set's rows. An empty look
    // keeps the current one.
    static void show(juce::Component& parent, std::unique_ptr<ShortcutSheet>& holder, const ShortcutSet& set,
                     std::shared_ptr<ShortcutSheetLook> look);

    // Called after the sheet has hidden itself (Escape or a click outside the card).
    std::function<void()> onClose;

    juce::Rectangle<int> getCard() const noexcept { return card; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    ListComponent& getList() noexcept { return list; }

    // Built-in layout helpers: the list's whole height without its 4 px margin,
    // and the widest key text as the list paints it.
    static int contentHeight(const std::vector<ShortcutSet::Row>& rows);
    static int keysWidthFor(const std::vector<ShortcutSet::Row>& rows);

    void mouseDown(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void resized() override;
    void parentSizeChanged() override;

private:
    void close();

    juce::Rectangle<int> card;
    ListComponent list; // before the viewport, which only views it
    juce::Viewport viewport;
    std::shared_ptr<ShortcutSheetLook> look;

    JUCE_DECLARE_NON_COPYABLE(ShortcutSheet)
};

} // namespace loomkit::ui
