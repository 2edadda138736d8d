/*
 * Turns an ArtPlan and measured mean colours into JSON text for the family set, the beldeck set
 * and the fader. Objects are built from the inside out: each value in a Members list is already
 * finished JSON, so plain text has to go through JsonText::string first. Members is a vector,
 * which keeps entries in the order they are pushed. Sizes and cell positions come from ArtPlan's
 * own functions, so the text follows the same rounding as the plan.
 */
#include "ContractWriter.h"

#include "JsonText.h"
#include "KnobPainter.h"

namespace artgen
{
namespace
{
using Members = std::vector<std::pair<juce::String, juce::String>>;

juce::String rectOf(juce::Rectangle<float> r)
{
    return JsonText::rect(r.getX(), r.getY(), r.getWidth(), r.getHeight());
}

// Crop and region rectangles are whole numbers and take this overload; keys, lights and the head
// key cell are fractional and take the one above.
juce::String rectOf(juce::Rectangle<int> r)
{
    return JsonText::rect(r.getX(), r.getY(), r.getWidth(), r.getHeight());
}

juce::String pointOf(juce::Point<float> p)
{
    return JsonText::point(p.x, p.y);
}
} // namespace

// Writes red, green and blue as 0 to 255; alpha is dropped.
juce::String ContractWriter::colour(juce::Colour c)
{
    return JsonText::array({ JsonText::number(c.getRed()), JsonText::number(c.getGreen()), JsonText::number(c.getBlue()) });
}

// Gives the pixel size of one image under each master tag. The 1240 by 840 deck, for example,
// becomes 2480 by 1680 and 4464 by 3024.
juce::String ContractWriter::masters(juce::Point<float> logical)
{
    Members m;
    for (int t = 0; t < 2; ++t)
    {
        const auto size = ArtPlan::masterSize(logical, t);
        m.push_back({ masterTags[(size_t) t], JsonText::point(size.x, size.y) });
    }
    return JsonText::object(m, 4);
}

// Writes one object per knob, keyed by its diameter, such as "knob48", so a list must not hold two
// knobs of the same px. The indent argument is that of the whole list; nested objects add 2 per
// level to it.
juce::String ContractWriter::knobs(const std::vector<KnobSpec>& list, const Means& means, int indent)
{
    Members all;
    for (auto& k : list)
    {
        const juce::String base = "knob" + juce::String(k.px);
        Members m;
        m.push_back({ "px", JsonText::number(k.px) });
        m.push_back({ "frames", JsonText::number(k.frames) });
        m.push_back({ "frame", JsonText::number(k.frame()) });
        m.push_back({ "body", JsonText::string(base + "_body") });
        m.push_back({ "cap", JsonText::string(base + "_cap") });
        m.push_back({ "light", JsonText::string(base + "_light") });
        m.push_back({ "centre", JsonText::point(knobCentreX, knobCentreY) });
        m.push_back({ "radius", JsonText::number(knobRadius) });
        // A knob with no measured colour gets a fixed dark grey, written as 24, 26, 30. The count
        // test comes first because at() throws on a missing key.
        const auto mean = means.count(k.px) ? means.at(k.px) : juce::Colour(0xff181a1e);
        m.push_back({ "mean", colour(mean) });
        m.push_back({ "rangeDeg", JsonText::number(knobSweepDegrees) });
        m.push_back({ "lightUnit", JsonText::string("linear") });
        // Divides the knob's circumference by 2.1 and rounds: 48 px gives 150.8 / 2.1 = 71.8, so
        // 72. The minimum of 36 only matters for knobs below about 24 px.
        m.push_back({ "knurl", JsonText::number(std::max(36, (int) std::lround(juce::MathConstants<float>::twoPi * k.px * 0.5f / 2.1f))) });
        m.push_back({ "finish", JsonText::string("brushed graphite") });
        // Knobs without dimmed images leave the member out altogether instead of writing an empty
        // one.
        if (k.dim)
            m.push_back({ "dim", JsonText::object({ { "body", JsonText::string(base + "_bodydim") },
                                                    { "cap", JsonText::string(base + "_capdim") },
                                                    { "lowerLight", JsonText::number(0.6) } },
                                                  indent + 4) });
        Members tags;
        for (int t = 0; t < 2; ++t)
        {
            std::vector<juce::String> at;
            // One position per frame, in frame order, so the place in the array is the frame
            // number. The points are pixels of this tag's body master and differ between the tags.
            for (int f = 0; f < k.frames; ++f)
            {
                const auto p = ArtPlan::cellAt(k, t, f);
                at.push_back(JsonText::point(p.x, p.y));
            }
            const auto cell = k.cell[(size_t) t];
            // "size" is the side of the square body, while "cell" and "cols" describe the strip:
            // 61 frames in 8 columns fill 8 rows, the last with 5 cells.
            tags.push_back({ masterTags[(size_t) t],
                             JsonText::object({ { "size", JsonText::number(ArtPlan::knobMasterSize(k, t)) },
                                                { "cell", JsonText::point(cell.x, cell.y) },
                                                { "cols", JsonText::number(k.cols) },
                                                { "at", JsonText::array(at) } },
                                              indent + 6) });
        }
        m.push_back({ "masters", JsonText::object(tags, indent + 4) });
        all.push_back({ base, JsonText::object(m, indent + 2) });
    }
    return JsonText::object(all, indent);
}

juce::String ContractWriter::family(const ArtPlan& plan, const Means& knobMeans)
{
    Members top;
    top.push_back({ "family", "1" });
    top.push_back({ "set", JsonText::string("family") });
    // The scales are typed here as literals, so a change to masterScales or masterTags has to be
    // repeated in this line.
    top.push_back({ "masters", JsonText::object({ { "x2", "2" }, { "x36", "3.6" } }, 2) });
    top.push_back({ "fonts", JsonText::object({ { "regular", JsonText::string("Archivo-400.ttf") },
                                                { "semibold", JsonText::string("Archivo-600.ttf") } },
                                              2) });
    top.push_back({ "knobs", knobs(plan.familyKnobs, knobMeans, 2) });
    top.push_back({ "lamp", JsonText::object({ { "size", pointOf(plan.lampSize) },
                                               { "centre", pointOf(plan.lampCentre) },
                                               { "r", JsonText::number(plan.lampRadius) },
                                               { "body", JsonText::string("lamp_body") },
                                               { "light", JsonText::string("lamp_light") },
                                               { "masters", masters(plan.lampSize) } },
                                             2) });
    top.push_back({ "headkey", JsonText::object({ { "size", pointOf(plan.headKeySize) },
                                                  { "cell", rectOf(plan.headKeyCell) },
                                                  { "edge", JsonText::number(plan.headKeyEdge) },
                                                  { "ends", JsonText::point(16, 16) },
                                                  { "body", JsonText::string("headkey_body") },
                                                  { "hover", JsonText::string("headkey_hover") },
                                                  { "masters", masters(plan.headKeySize) } },
                                                2) });
    return JsonText::object(top) + "\n";
}

// Describes the deck: its frame, header, own knobs, crops and regions. Crops are given in master
// pixels, while region, key and light rectangles are in logical units, so the two must not be
// mixed.
juce::String ContractWriter::beldeck(const ArtPlan& plan, const Means& knobMeans, juce::Colour deckMean)
{
    Members top;
    top.push_back({ "family", "1" });
    top.push_back({ "set", JsonText::string("beldeck") });
    top.push_back({ "frame", JsonText::point(plan.frame.x, plan.frame.y) });
    top.push_back({ "deck", JsonText::string("deck") });
    top.push_back({ "deckFormat", JsonText::string("jpeg") });
    top.push_back({ "masters", masters(plan.frame.toFloat()) });
    top.push_back({ "mean", colour(deckMean) });
    top.push_back({ "fonts", JsonText::object({ { "light", JsonText::string("Archivo-300.ttf") } }, 2) });
    std::vector<juce::String> pits;
    for (auto p : plan.pits)
        pits.push_back(pointOf(p));
    top.push_back({ "header", JsonText::object({ { "h", JsonText::number(plan.headerHeight) }, { "pits", JsonText::array(pits) } }, 2) });
    top.push_back({ "knobs", knobs(plan.deckKnobs, knobMeans, 2) });

    Members crops;
    // Crop names become object keys and appear in the plan's sorted order. Indexes 0 and 1 of px
    // belong to x2 and x36, the order of masterScales.
    for (auto& c : plan.crops)
        crops.push_back({ c.name, "{\"x2\": " + rectOf(c.px[0]) + ", \"x36\": " + rectOf(c.px[1]) + "}" });
    top.push_back({ "crops", JsonText::object(crops, 2) });

    Members regions;
    for (auto& r : plan.regions)
    {
        Members m;
        m.push_back({ "type", JsonText::string(r.type) });
        m.push_back({ "rect", rectOf(r.rect) });
        if (! r.keys.empty())
        {
            // A single key is written as one bare rectangle under "key", a bay as an array under
            // "keys". Rings and lamps have neither.
            if (r.singleKey)
                m.push_back({ "key", rectOf(r.keys.front()) });
            else
            {
                std::vector<juce::String> keys;
                for (auto k : r.keys)
                    keys.push_back(rectOf(k));
                m.push_back({ "keys", JsonText::array(keys) });
            }
        }
        if (! r.states.empty())
        {
            std::vector<juce::String> states;
            // Empty names are written too, because the position in the array is the state mask. A
            // bay yields nine entries with names only at 1, 2, 4 and 8; dropping the blanks would
            // shift them.
            for (auto& s : r.states)
                states.push_back(JsonText::string(s));
            m.push_back({ "states", JsonText::array(states) });
        }
        std::vector<juce::String> lights;
        // The name is the same one the light's crop carries, which ties this entry to its pixel
        // rectangles in "crops".
        for (auto& l : r.lights)
            lights.push_back("{\"file\": " + JsonText::string(l.name) + ", \"rect\": " + rectOf(l.rect) + "}");
        if (! lights.empty())
            m.push_back({ "lights", JsonText::array(lights) });
        regions.push_back({ r.name, JsonText::object(m, 4) });
    }
    top.push_back({ "regions", JsonText::object(regions, 2) });
    return JsonText::object(top) + "\n";
}

// Sizes the fader's parts from faderSize, so they follow a change of that size while their margins
// stay fixed.
juce::String ContractWriter::faderGeometry(const ArtPlan& plan)
{
    Members fader;
    fader.push_back({ "size", pointOf(plan.faderSize) });
    fader.push_back({ "cap", JsonText::string("fader_cap") });
    fader.push_back({ "light", JsonText::string("fader_light") });
    fader.push_back({ "masters", masters(plan.faderSize) });
    // Insets of 6 at the sides and 5 at top and bottom leave a body of 44 by 34 in the 56 by 44
    // image.
    fader.push_back({ "body", JsonText::rect(6, 5, plan.faderSize.x - 12, plan.faderSize.y - 10) });
    // The line is 1.1 high and starts half of that above the middle: 22 - 0.55 = 21.45. Its width
    // of 36.8 leaves 9.6 free on both sides.
    fader.push_back({ "line", JsonText::rect(9.6, plan.faderSize.y * 0.5 - 0.55, plan.faderSize.x - 19.2, 1.1) });
    return JsonText::object({ { "fader", JsonText::object(fader, 2) } }) + "\n";
}

} // namespace artgen
