#pragma once

#include "core/Palettes.h"
#include "family/art/Store.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace tsn::face
{

// The art store with the product's own set "beldeck" registered (once, whoever asks first).
tamrel::family::art::Store& art();

// One line of text starting at x, vertically centred on y.
void leftAt(juce::Graphics& g, const juce::Font& font, juce::Colour colour, const juce::String& text, float x, float y);
// One line of text centred on (x, y).
void centred(juce::Graphics& g, const juce::Font& font, juce::Colour colour, const juce::String& text, float x, float y);

// The box leftAt and centred draw into: the text's width plus room to spare, so that the box
// never cuts a glyph. Whole pixels.
juce::Rectangle<float> leftAtBox(const juce::Font& font, const juce::String& text, float x, float y);
juce::Rectangle<float> centredBox(const juce::Font& font, const juce::String& text, float x, float y);

// The controller-learn popup of a control, opened at the control; nothing when the control
// edits no parameter or sits outside any controller context. The point is not used.
void showLearnMenu(juce::Component& component, juce::Point<int> point);

// What a knob keeps of its ring between paints: the sectors' coverage in device pixels, for
// the geometry they were made for, so that a paint of an unchanged ring only blends.
struct RingMemo
{
    struct Geometry
    {
        juce::Point<float> centre, origin;
        float radius = 0.0f, scale = 0.0f, start = 0.0f, end = 0.0f, device = 0.0f;
        bool operator==(const Geometry& o) const noexcept;
    };
    Geometry made;
    juce::Rectangle<int> reach; // device pixels the sectors can cover
    std::vector<juce::EdgeTable> sectors;

    // The lit patch, kept for what it was asked with; the store's trim count stands for
    // its art, which a trim drops.
    struct PatchAsk
    {
        int ring = -1, width = 0, height = 0, trims = -1;
        juce::uint32 light = 0;
        float alpha = -1.0f;
        bool operator==(const PatchAsk& o) const noexcept
        {
            return ring == o.ring && width == o.width && height == o.height && trims == o.trims && light == o.light
                && alpha == o.alpha;
        }
    };
    PatchAsk asked;
    tamrel::family::art::Store::Patch patch;
};

// The knob's lit value ring: the product deck's ring crop "ring_l<index>" lit in the light at
// strength `alpha`, as a patch of the deck the anchor shows, clipped to the ring of mid radius
// `radius` around `centre` from the start to the end angle (radians, clockwise from twelve),
// with a fading tail of three 1-degree steps. Waits for its art like any painter. Given a
// memo, the same pixels come from the sectors it keeps where it can.
void drawRing(juce::Graphics& g, juce::Component& knob, juce::Component& anchor, int ringIndex, juce::Point<float> centre,
              float radius, float scale, juce::Colour light, float alpha, float startAngle, float endAngle,
              RingMemo* memo = nullptr);

// The ring's art request: the patch lighting the crop of the ring at the anchor's device size.
tamrel::family::art::Store::Patch ringPatch(tamrel::family::art::Store& store, int ringIndex, juce::Colour light, float alpha,
                                            int anchorWidth, int anchorHeight);

// The product's light typeface (Archivo 300), made on first use and kept until the framework
// shuts down.
class LightType : public juce::DeletedAtShutdown
{
public:
    ~LightType() override;

    // The one holder, made when there is none.
    static LightType& get();
    static LightType* getIfExists() noexcept { return instance; }

    // Null when the font file is missing.
    juce::Typeface::Ptr typeface() const { return face; }

private:
    LightType();

    static LightType* instance;
    juce::Typeface::Ptr face;
};

} // namespace tsn::face
