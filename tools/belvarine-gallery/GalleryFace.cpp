// The face kit and the art it draws with in the gallery: knob sprites of every size through
// a sweep, lamps, the deck, patches, the fader cap, the face popup menu and the precision
// rotary, lit in each machine's colour.
#include "Gallery.h"
#include "MenuRows.h"

#include "PaintedSpecimen.h"
#include "face/FaceArt.h"
#include "face/FaceLookAndFeel.h"
#include "face/FaderCap.h"
#include "family/art/Blit.h"
#include "family/art/KnobSprite.h"

#include <memory>

namespace belvarine::gallery
{
namespace
{
namespace art = tamrel::family::art;

struct Machine
{
    const char* name;
    juce::Colour light;
};

// The order is the order of the rows in the knob pictures. Loops with an unlit first picture use
// index 0 for it and machines[i - 1] for the rest.
const Machine machines[] = { { "Studio", juce::Colour(0xff6fd8ff) }, { "Tape", juce::Colour(0xffffa94d) },
                             { "Bucket", juce::Colour(0xffc46bff) }, { "Ghost", juce::Colour(0xff86efc1) } };

// Device pixels per unit, 2 in a double-size snapshot and never under 1. The art is asked for in
// device pixels, so the helpers below scale both sizes and positions by it.
float deviceScaleOf(juce::Graphics& g)
{
    return std::max(1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
}

// The deck under a region of the window, drawn as the editor draws it.
void drawDeckAt(juce::Graphics& g, juce::Point<int> windowOrigin)
{
    const float d = deviceScaleOf(g);
    // While this object is in scope the store makes its art at once instead of deferring it, so
    // the image is complete when it is drawn. It has to exist before the request.
    const art::Store::Deferring now(nullptr);
    const auto deck = tsn::face::art().deck("beldeck", juce::roundToInt(1240 * d), juce::roundToInt(840 * d));
    // The whole deck is drawn, shifted so that the wanted region falls into view: an origin of
    // (80, 530) at scale 2 gives (-160, -1060).
    art::blit(g, deck, d, { -juce::roundToInt((float) windowOrigin.x * d), -juce::roundToInt((float) windowOrigin.y * d) });
}

// Draws a changed piece of the deck: a base picture, lights over it and lifted areas, any of which
// may be empty. Call drawDeckAt() first with the same origin, since only the patch's own rectangle
// is covered.
void drawPatchAt(juce::Graphics& g, juce::Point<int> windowOrigin, const juce::String& base,
                 const std::vector<art::Store::Lit>& lits, const std::vector<art::Lift>& lifts)
{
    const float d = deviceScaleOf(g);
    const art::Store::Deferring now(nullptr);
    const auto patch = tsn::face::art().patch("beldeck", base, lits, juce::roundToInt(1240 * d), juce::roundToInt(840 * d), lifts);
    // The patch's rectangle is in device pixels of the whole deck, so the scaled origin is taken
    // off. A patch at x = 200 with origin 80 and scale 2 lands at 200 - 160 = 40.
    art::blit(g, patch.image, d, { patch.rect.getX() - juce::roundToInt((float) windowOrigin.x * d),
                                   patch.rect.getY() - juce::roundToInt((float) windowOrigin.y * d) });
}

// A component on which knob memos draw, as the precision knob will: one row of a sweep of
// positions per machine light.
class KnobRows : public juce::Component
{
public:
    KnobRows(const juce::String& setName, int px, int count) : set(setName), size(px), columns(count)
    {
        // Without a set that has this knob size, the frame falls back to 1.5 times the size, 60
        // for a 40 px knob, with a single position. The component then still gets a sensible size.
        const auto* found = tsn::face::art().setWithKnob(set, size);
        frame = found != nullptr ? found->knobs.at(size).frame : (float) px * 1.5f;
        frames = found != nullptr ? found->knobs.at(size).frames : 1;
        // One memo for each cell, so 5 columns and 4 machines need 20. paint() indexes into this
        // without growing it.
        memos.resize((size_t) (count * (int) std::size(machines)));
        setSize(juce::roundToInt(frame * (float) count), juce::roundToInt(frame * (float) std::size(machines)));
    }

    void paint(juce::Graphics& g) override
    {
        auto& store = tsn::face::art();
        const float d = deviceScaleOf(g);
        for (size_t row = 0; row < std::size(machines); ++row)
        {
            const art::Glow glow { machines[row].light.getARGB(), 0.7f, 0.0f, 1.0f };
            for (int i = 0; i < columns; ++i)
            {
                // Spreads the columns evenly from the first frame to the last: 101 frames in 5
                // columns would give 0, 25, 50, 75 and 100. The division needs at least 2 columns.
                const int position = juce::roundToInt((float) i / (float) (columns - 1) * (float) (frames - 1));
                {
                    // Requests the sprite ahead of the draw, so the memo finds it ready. The size,
                    // position and glow must match those passed to draw(), or a different sprite
                    // is prepared.
                    const art::Store::Deferring now(nullptr); // the gallery waits for its art
                    (void) store.knobSprite(set, size, position, glow, art::KnobSprite::deviceSize(frame, 1.0f, d), false);
                }
                // Memos lie row by row, so row 2, column 3 is number 13 with 5 columns. The half
                // frame added to each index centres the knob in its cell.
                memos[row * (size_t) columns + (size_t) i].draw(g, *this, getLocalBounds(), set, size, position, glow,
                                                              { frame * ((float) i + 0.5f), frame * ((float) row + 0.5f) },
                                                              1.0f, 0.0f, true);
            }
        }
    }

private:
    juce::String set;
    int size, columns;
    float frame = 0.0f;
    int frames = 1;
    // Kept between paints, one for each cell, so every knob keeps its own remembered sprite.
    std::vector<art::KnobSprite> memos;
};
} // namespace

void Gallery::face()
{
    auto& store = tsn::face::art();

    // Knob sprites: every size of both sets, five positions of the sweep, a row per machine light
    // (Studio, Tape, Bucket, Ghost from the top).
    for (const auto& [set, sizes] : { std::pair<const char*, std::vector<int>> { "beldeck", { 40, 56 } },
                                      { "family", { 48, 60, 72, 84 } } })
        for (const int px : sizes)
        {
            KnobRows rows(set, px, 5);
            shoot("knob sprite", juce::String(set) + " " + juce::String(px), rows);
        }

    // Five slots of 28 px, each with a 20 px lamp and 4 px around it, so the lamps start at x = 4,
    // 32, 60, 88 and 116.
    shootPainted("lamp sprite", "unlit and each machine", 5 * 28, 28, [&store](juce::Graphics& g, auto)
    {
        const float d = deviceScaleOf(g);
        const int w = juce::roundToInt(20.0f * d);
        for (int i = 0; i < 5; ++i)
        {
            // Slot 0 is the unlit lamp: white with no intensity. The others take machine i - 1 at
            // full intensity.
            const art::Glow glow { i == 0 ? 0xffffffffu : machines[i - 1].light.getARGB(), i == 0 ? 0.0f : 1.0f, 0.0f, 1.0f };
            const art::Store::Deferring now(nullptr);
            art::blit(g, store.lampSprite("beldeck", glow, w), d,
                      { juce::roundToInt((4.0f + 28.0f * (float) i) * d), juce::roundToInt(4.0f * d) });
        }
    });

    shootPainted("deck", "base size", 1240, 840, [](juce::Graphics& g, auto) { drawDeckAt(g, {}); });

    // Patches on the deck around them: keys lit, a hover lift, a lit bay key and a ring.
    const juce::Rectangle<int> keysArea { 80, 530, 180, 130 };
    // The same region without patches, to compare the next pictures with.
    shootPainted("patch", "keys at rest", keysArea.getWidth(), keysArea.getHeight(),
                 [keysArea](juce::Graphics& g, auto) { drawDeckAt(g, keysArea.getPosition()); });
    for (const auto& machine : { machines[0], machines[1] })
        shootPainted("patch", juce::String("tap and reverse lit ") + machine.name, keysArea.getWidth(), keysArea.getHeight(),
                     [keysArea, machine](juce::Graphics& g, auto)
                     {
                         drawDeckAt(g, keysArea.getPosition());
                         // One glow serves both keys. The tap key also swaps its base picture for
                         // the pressed one, while the reverse key passes an empty base and only
                         // gains light.
                         const art::Glow glow { machine.light.getARGB(), 1.2f, 0.0f, 1.0f };
                         drawPatchAt(g, keysArea.getPosition(), "tap_down", { { "tap_l", glow } }, {});
                         drawPatchAt(g, keysArea.getPosition(), {}, { { "rev_l", glow } }, {});
                     });
    shootPainted("patch", "sync hover lift", keysArea.getWidth(), keysArea.getHeight(), [keysArea](juce::Graphics& g, auto)
    {
        drawDeckAt(g, keysArea.getPosition());
        // The lifted rectangle is in window coordinates like the deck. Seen from the keys area it
        // starts at (96, 51) and lies fully inside the picture.
        drawPatchAt(g, keysArea.getPosition(), {}, {}, { { { 176.0f, 581.0f, 60.0f, 29.0f }, 5.0f, 1.35f, 2.0f } });
    });
    const juce::Rectangle<int> bayArea { 600, 540, 280, 75 };
    shootPainted("patch", "machine Tape pressed and lit", bayArea.getWidth(), bayArea.getHeight(), [bayArea](juce::Graphics& g, auto)
    {
        drawDeckAt(g, bayArea.getPosition());
        // The pressed key and its light are drawn as one patch over the deck, here in the Tape
        // light.
        drawPatchAt(g, bayArea.getPosition(), "machine_m2", { { "machine_l1", { 0xffffa94d, 1.2f, 0.0f, 1.0f } } }, {});
    });

    // A ring of lights drawn by the face kit around a knob seat.
    const juce::Rectangle<int> ringArea { 245, 519, 122, 122 };
    for (const auto& [state, value] : { std::pair<const char*, float> { "ring 0 at 35 %", 0.35f }, { "ring 0 full", 1.0f } })
        shootPainted("patch", state, ringArea.getWidth(), ringArea.getHeight(), [ringArea, v = value, &store](juce::Graphics& g, auto)
        {
            drawDeckAt(g, ringArea.getPosition());
            const float d = deviceScaleOf(g);
            {
                // Has the ring art made at once and drops the result; drawRing() below then finds
                // it in the store. The index, light and device size have to be those drawRing()
                // will ask for.
                const art::Store::Deferring now(nullptr);
                (void) tsn::face::ringPatch(store, 0, juce::Colour(0xffffa94d), 1.0f, juce::roundToInt(1240 * d),
                                            juce::roundToInt(840 * d));
            }
            // The painted specimen stands in for the knob and the window for the anchor.
            juce::Component anchor, knob;
            // The anchor has the size of the window and the knob sits in it at the ring's area, so
            // the ring can work out its place on the deck. Neither is shown; only their bounds
            // count.
            anchor.setSize(1240, 840);
            anchor.addChildComponent(knob);
            knob.setBounds(ringArea);
            // The sweep starts at -135 degrees and covers 270. At 0.35 the end is 0.35 * 4.712389
            // - 2.356194 = -0.706858, about -40.5 degrees; at 1 it is +135.
            const float a0 = -2.356194f, a = v * 4.712389f - 2.356194f;
            // The centre (61, 61) is the middle of the 122 px area. The radius is half of an 84 px
            // knob plus 5, so 47.
            tsn::face::drawRing(g, knob, anchor, 0, { 61.0f, 61.0f }, 84.0f / 2.0f + 5.0f, 1.0f, juce::Colour(0xffffa94d),
                                1.0f, a0, a);
        });

    // The fader cap, unlit and lit in each machine's light.
    for (int i = 0; i < 5; ++i)
    {
        // The unlit cap still needs a colour, so it is given the Tape light with an amount of 0.
        const auto light = i == 0 ? juce::Colour(0xffffa94d) : machines[i - 1].light;
        const float amount = i == 0 ? 0.0f : 1.0f;
        shootPainted("fader cap", i == 0 ? juce::String("unlit") : juce::String("lit ") + machines[i - 1].name, 72, 60,
                     [light, amount](juce::Graphics& g, auto area)
                     {
                         const float d = deviceScaleOf(g);
                         // Prepares the cap's art for this device scale before the cap is asked
                         // for an image.
                         tsn::face::FaderCap::prepare(d);
                         tsn::face::FaderCap cap;
                         juce::Component off; // made at once
                         const auto image = cap.get(off, juce::roundToInt(56 * d), juce::roundToInt(44 * d), light, amount);
                         // Centres the 56 x 44 cap in the 72 x 60 picture, which leaves 8 px on
                         // every side.
                         art::blit(g, image, d, { juce::roundToInt((area.getCentreX() - 28.0f) * d),
                                                   juce::roundToInt((area.getCentreY() - 22.0f) * d) });
                     });
    }

    // The face popup menu, drawn row by row as the framework lays it out, at scale 1 and 1.6.
    for (const float scale : { 1.0f, 1.6f })
    {
        auto faceLook = std::make_shared<tsn::face::FaceLookAndFeel>();
        // Set before the rows are measured, because widths and border come from the look and would
        // otherwise belong to another scale.
        faceLook->scale = scale;
        faceLook->accent = machines[1].light;
        // Derived from the accent, so it must follow the accent's assignment.
        faceLook->accentLight = loomkit::glass::GlassLookAndFeel::accentLightFor(faceLook->accent);
        // Filled by position; values left off the end keep the defaults of MenuRow. The entry with
        // no text is the separator.
        std::vector<MenuRow> rows {
            { "Engine A" , {}, false, true },
            { "Learn controller", {}, false, false, true, true },
            { "Reset to default", "CTRL + click" },
            { "Sync to host", {}, false, false, true, false, true },
            { "Division", {}, false, false, true, false, false, true },
            { {}, {}, true },
            { "Copy to engine B", {}, false, false, false },
        };
        const int width = measureMenuRows(*faceLook, rows) + 40;
        const int border = faceLook->getPopupMenuBorderSize();
        // The picture is larger than the rows by one border on each side, and the rows are drawn
        // from (border, border) to match.
        shootPainted("face popup menu", "scale " + juce::String(scale, 1), width + 2 * border,
                     menuRowsHeight(rows) + 2 * border, [faceLook, rows, border, width](juce::Graphics& g, auto area)
                     {
                         faceLook->drawPopupMenuBackground(g, (int) area.getWidth(), (int) area.getHeight());
                         drawMenuRows(g, *faceLook, rows, border, border, width);
                     });
    }

    // The precision rotary look at rest, part way, full, hovered and disabled.
    auto faceLook = std::make_shared<tsn::face::FaceLookAndFeel>();
    faceLook->accent = machines[0].light;
    faceLook->accentLight = loomkit::glass::GlassLookAndFeel::accentLightFor(faceLook->accent);
    // Makes a slider for one state, shoots it and drops it. The look is shared by all five
    // pictures and held by the lambda.
    const auto rotary = [this, faceLook](const juce::String& state, double value, Pose pose)
    {
        juce::Slider slider(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        // Marks the slider as a precision rotary for the look, so it is set before anything is
        // drawn.
        slider.getProperties().set(tsn::TessaronLookAndFeel::precisionProperty, true);
        slider.setLookAndFeel(faceLook.get());
        slider.setRange(0.0, 1.0);
        slider.setValue(value, juce::dontSendNotification);
        slider.setSize(64, 64);
        // The last argument is the slider's centre, (32, 32), which gives the hover pose a point
        // on the knob.
        shoot("precision rotary", state, slider, pose, slider.getLocalBounds().getCentre().toFloat());
        // Detaches the look before the slider is destroyed, so no component is left pointing at
        // it.
        slider.setLookAndFeel(nullptr);
    };
    rotary("zero", 0.0, Pose::rest);
    rotary("35 %", 0.35, Pose::rest);
    rotary("full", 1.0, Pose::rest);
    // Hover and disabled share the value 0.6, so the two pictures differ only by state.
    rotary("hover", 0.6, Pose::hover);
    rotary("disabled", 0.6, Pose::disabled);
}

} // namespace belvarine::gallery
