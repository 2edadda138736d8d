#pragma once

#include "face/TessaronLookAndFeel.h"

namespace tsn::face
{

// The product's look: popup menus, combo-box popups and the corner resizer, scaled with the
// editor, over the product's labels and knobs and the glass look.
class FaceLookAndFeel : public tsn::TessaronLookAndFeel
{
public:
    FaceLookAndFeel();
    ~FaceLookAndFeel() override;

    juce::Colour menuBackground { 0xff15171c };
    // The owners' face scale, clamped to 1 ... 1.6.
    float scale = 1.0f;

    void drawPopupMenuBackground(juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem(juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                           bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                           const juce::String& shortcutKeyText, const juce::Drawable* icon,
                           const juce::Colour* textColour) override;
    void drawPopupMenuSectionHeader(juce::Graphics&, const juce::Rectangle<int>& area, const juce::String& name) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                   int& idealWidth, int& idealHeight) override;
    juce::Component* getParentComponentForMenuOptions(const juce::PopupMenu::Options&) override;
    int getPopupMenuBorderSize() override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu(juce::ComboBox&, juce::Label&) override;
    // Dialogs (the user preset actions) in the menus' colours and the product's font.
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;
    void drawCornerResizer(juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;
};

} // namespace tsn::face
