// The family's dialog cards: the card look on a slab, and the update notice.
#include "Gallery.h"

#include "family/CardLookAndFeel.h"
#include "family/Cards.h"
#include "family/UpdateNotice.h"
#include "family/art/Store.h"

namespace belvarine::gallery
{

namespace
{

// A slab with a heading, a notice line, a text field and the three kinds of card button.
class CardSpecimen : public juce::Component
{
public:
    explicit CardSpecimen(const tamrel::family::Theme& theme) : look(theme)
    {
        // The buttons and the field have no look of their own and inherit this one from the card.
        setLookAndFeel(&look);
        lit.getProperties().set("tamrelRole", "lit");
        plain.getProperties().set("tamrelRole", "plain");
        // `ordinary` carries no role property, which makes it the third kind beside "lit" and
        // "plain".
        for (auto* b : { &lit, &plain, &ordinary })
            addAndMakeVisible(*b);
        // Font and text colour are set before setText(), because a TextEditor applies them to text
        // inserted afterwards.
        field.setFont(tamrel::family::art::Store::get().font(14.0f, false, 0.0f));
        field.setColour(juce::TextEditor::textColourId, theme.text);
        field.setColour(juce::CaretComponent::caretColourId, theme.accent);
        field.setIndents(8, 6);
        field.setText("Slow tape wash");
        addAndMakeVisible(field);
        // Setting the size calls resized(), which gives the children their places.
        setSize(360, 176);
    }

    // `look` is a member and is destroyed before the Component base, so the base has to let go of
    // it here.
    ~CardSpecimen() override { setLookAndFeel(nullptr); }

    void paint(juce::Graphics& g) override
    {
        namespace cards = tamrel::family::cards;
        cards::slab(g, getLocalBounds().toFloat());
        g.setColour(look.theme.updateInk(false, false));
        g.setFont(tamrel::family::art::Store::get().font(15.0f, true, 0.0f));
        g.drawText("Save preset", 18, 16, 300, 22, juce::Justification::centredLeft, false);
        g.setColour(look.theme.textSecondary);
        g.setFont(tamrel::family::art::Store::get().font(13.0f, false, 0.0f));
        // The notice line covers y 42 to 60 and ends above the field, which starts at 70; the two
        // sets of numbers have to move together.
        g.drawText(cards::plainLabel("A preset of that name exists. SHIFT + ENTER replaces it."), 18, 42, 330, 18,
                   juce::Justification::centredLeft, false);
    }

    // The stage focuses the card; the field takes it.
    void focusGained(FocusChangeType) override { field.grabKeyboardFocus(); }

    // The field keeps 18 on both sides of the 360 width, and the buttons stand 6 apart: 10 to 94,
    // 100 to 166, 172 to 256.
    void resized() override
    {
        field.setBounds(18, 70, 324, 28);
        lit.setBounds(10, 122, 84, 28);
        plain.setBounds(100, 122, 66, 28);
        ordinary.setBounds(172, 122, 84, 28);
    }

    // Declared before the children so that it outlives them, as members are destroyed in reverse
    // order.
    tamrel::family::CardLookAndFeel look;
    juce::TextButton lit { "Replace" }, plain { "Cancel" }, ordinary { "Rename" };
    juce::TextEditor field;
};

} // namespace

// Each picture gets its own specimen in its own block, so a property set for one cannot show up in
// the next.
void Gallery::cards()
{
    const tamrel::family::Theme theme;
    // Uses the bounds within the parent, which for a direct child are the specimen coordinates
    // that shoot() expects; local bounds would point near the card's corner.
    const auto centre = [](juce::Component& c) { return c.getBounds().getCentre().toFloat(); };

    {
        CardSpecimen card(theme);
        shoot("card", "rest", card);
    }
    {
        CardSpecimen card(theme);
        shoot("card", "lit button hovered", card, Pose::hover, centre(card.lit));
    }
    {
        CardSpecimen card(theme);
        // Focus is shown through a property in the rest pose, because the focused pose would go to
        // the card, which passes it on to the field.
        card.plain.getProperties().set("lkForceFocus", true);
        shoot("card", "plain button focused", card);
    }
    {
        CardSpecimen card(theme);
        shoot("card", "field focused", card, Pose::focused, {});
    }

    const tamrel::updates::Cue cue { true, "1.2.0", "1.1.19", "https://www.tamrelaudio.com/belvarine/1.2.0" };
    {
        tamrel::family::UpdateNotice notice(theme);
        notice.setCue(cue);
        shoot("update notice", "shown", notice);
    }
    {
        tamrel::family::UpdateNotice notice(theme);
        notice.setCue(cue);
        shoot("update notice", "download hovered", notice, Pose::hover, centre(notice.download));
    }
    {
        tamrel::family::UpdateNotice notice(theme);
        notice.setCue(cue);
        // The same property marks this button, again without moving the real keyboard focus.
        notice.later.getProperties().set("lkForceFocus", true);
        shoot("update notice", "later focused", notice);
    }
    {
        tamrel::family::UpdateNotice notice(theme);
        notice.setCue({ true, "1.12.0-beta.3", "1.1.19", {} });
        shoot("update notice", "long version", notice);
    }
    {
        tamrel::family::UpdateNotice notice(theme);
        notice.setCue({ false, "1.2.0", "1.1.19", {} });
        shoot("update notice", "put off", notice);
    }
    {
        // A copy, so that only the accent differs and the theme of the other pictures stays as it
        // is.
        auto warm = theme;
        warm.accent = juce::Colour(0xffe8a25a);
        tamrel::family::UpdateNotice notice(warm);
        notice.setCue(cue);
        shoot("update notice", "warm accent", notice);
    }
}

} // namespace belvarine::gallery
