// The toolkit's editor furniture in the gallery: tooltip cards, the keyboard
// shortcut sheet and the toolkit's section of the options menu.
#include "Gallery.h"
#include "MenuRows.h"

#include <memory>

#include "loomkit/ui/ShortcutSheet.h"
#include "loomkit/ui/TooltipCardLookAndFeel.h"
#include "loomkit/ui/TooltipHost.h"
#include "loomkit/ui/TooltipText.h"

namespace belvarine::gallery
{

// Takes three groups of pictures: tooltip cards, the shortcut sheet and the options rows. The
// cards and rows are painted directly, while the sheet is shot as part of a real component.
void Gallery::toolkit()
{
    namespace ui = loomkit::ui;

    const auto card = [this](const juce::String& state, const ui::detail::TipParts& parts)
    {
        // Shared ownership keeps the look alive for as long as a copy of the painter that captures
        // it.
        auto cardLook = std::make_shared<ui::TooltipCardLookAndFeel>();
        const auto text = ui::detail::cardTextOf(parts);
        // The tip position and the 800 by 600 area only serve the measurement; just the resulting
        // width and height are used, so the picture fits its text exactly.
        const auto bounds = cardLook->getTooltipBounds(text, { 400, 300 }, { 0, 0, 800, 600 });
        shootPainted("tooltip card", state, bounds.getWidth(), bounds.getHeight(), [cardLook, text](juce::Graphics& g, auto area)
        {
            cardLook->drawTooltip(g, text, static_cast<int>(area.getWidth()), static_cast<int>(area.getHeight()));
        });
    };
    const auto dash = juce::String::fromUTF8(" \xe2\x80\x94 ");
    card("plain", ui::detail::splitTip("Feedback" + dash + "how much of each repeat returns to the loop"));
    card("with detail", ui::detail::splitTip("Mix" + dash + "dry is preserved to 50 %, wet reaches unity from 50 % "
                                                            "(send-friendly). Double-click resets"));
    // Not const like the other tips, because the hint is filled in after the text has been split.
    auto hinted = ui::detail::splitTip("Freeze" + dash + "holds the repeats. Click again to let them go");
    hinted.hint = ui::TooltipCardWindow::standardOffHint();
    card("off hint", hinted);

    {
        juce::Component editor;
        editor.setSize(640, 420);
        // Declared after the editor so that it is destroyed first, while the component it was
        // shown on still exists.
        std::unique_ptr<ui::ShortcutSheet> sheet;
        ui::ShortcutSet set;
        set.section = "Edit";
        set.add(juce::KeyPress('z', juce::ModifierKeys::commandModifier, 'z'), "Undo", [] {});
        // The key text is derived from the same key press as the binding, so the two must be
        // changed together. The gestures below have no key press and pass an empty key list with
        // written text instead.
        set.add({ juce::KeyPress('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 'Z') },
                ui::ShortcutSet::keyTextFor(juce::KeyPress('z', juce::ModifierKeys::commandModifier
                                                                   | juce::ModifierKeys::shiftModifier, 'Z')),
                "Redo", [] {});
        set.section = "Gestures";
        set.add({}, "SHIFT + wheel", "Fine steps on any knob", {});
        set.add({}, "CTRL + click", "Reset to the default", {});
        set.section = "Help";
        set.add(juce::KeyPress('?', juce::ModifierKeys::shiftModifier, '?'), "This sheet", [] {});
        ui::ShortcutSheet::show(editor, sheet, set, nullptr);
        shoot("shortcut sheet", "built-in", editor);
    }

    {
        juce::Component editor;
        editor.setSize(10, 10);
        ui::TooltipHost host(editor, 850);
        juce::PopupMenu menu;
        host.addOptionsSection(menu, true);
        host.addReduceEffectsOption(menu, {});
        host.addShortcutsItem(menu, {});

        auto rows = menuRows(look, menu);
        // Changes the copied rows, not the menu: they are drawn as enabled and without submenu
        // arrows whatever the menu items say. The heights were measured before this and stay as
        // they are.
        for (auto& row : rows)
            row.enabled = true, row.submenu = false;
        // The extra 8 pixels are 4 above and 4 below the rows, matching the y of 4 passed to
        // drawMenuRows; rows totalling 100 give a height of 108.
        shootPainted("options menu", "toolkit section", 240, menuRowsHeight(rows) + 8, [this, rows](juce::Graphics& g, auto area)
        {
            const auto width = static_cast<int>(area.getWidth());
            look.drawPopupMenuBackground(g, width, static_cast<int>(area.getHeight()));
            drawMenuRows(g, look, rows, 0, 4, width);
        });
    }
}

} // namespace belvarine::gallery
