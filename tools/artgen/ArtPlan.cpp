/*
 * Holds the measurements of the artwork in logical units and turns them into pixels for the two
 * master scales. The constructor first fills in the knobs and regions by hand, then derives one
 * crop for each named state and each light, adds the pixel rectangles and sorts the crops. The
 * static functions work from a KnobSpec and a tag, which indexes masterScales, and build on each
 * other: size, then angle, then pointer, then cell position. Regions must be complete before the
 * crops are derived, since later additions would get none.
 */
#include "ArtPlan.h"

#include <algorithm>
#include <cfenv>
#include <cmath>

namespace artgen
{
namespace
{
// The two cells follow the order of masterScales: cell2 is used with tag 0 (scale 2.0) and cell36
// with tag 1 (scale 3.6).
KnobSpec knob(int px, int frames, int cols, bool dim, juce::Point<int> cell2, juce::Point<int> cell36)
{
    KnobSpec k;
    k.px = px;
    k.frames = frames;
    k.cols = cols;
    k.dim = dim;
    k.cell = { cell2, cell36 };
    return k;
}

LightSpec slot(const juce::String& name, float x, float y)
{
    return { name, { x, y, 22.0f, 13.0f }, GlowShape::slot, 0.0f };
}
} // namespace

ArtPlan::ArtPlan()
{
    familyKnobs = {
        knob(48, 61, 8, true, { 49, 49 }, { 84, 85 }),
        knob(60, 61, 8, true, { 57, 58 }, { 99, 100 }),
        knob(72, 73, 9, true, { 65, 65 }, { 114, 114 }),
        knob(84, 91, 10, true, { 71, 70 }, { 124, 126 }),
    };
    deckKnobs = {
        knob(40, 61, 8, false, { 44, 44 }, { 77, 78 }),
        knob(56, 61, 8, false, { 54, 55 }, { 94, 95 }),
    };

    pits = { { 1200.0f, 24.0f }, { 1208.0f, 24.0f }, { 1216.0f, 24.0f } };
    tabSeats = { { 20.0f, 480.0f, 156.0f, 24.0f }, { 180.0f, 480.0f, 180.0f, 24.0f } };
    plates = { { 10.0f, 514.0f, 858.0f, 316.0f }, { 886.0f, 514.0f, 344.0f, 316.0f } };

    // Bays of four keys: state mask 1 << i shows key i pressed.
    auto bay = [](const juce::String& name, juce::Rectangle<int> rect, std::vector<juce::Rectangle<float>> keys,
                  std::vector<LightSpec> lights)
    {
        RegionSpec r;
        r.name = name;
        r.type = "bay";
        r.rect = rect;
        r.keys = std::move(keys);
        // Nine entries make mask 8, the fourth key, the last valid index. Only 1, 2, 4 and 8 get
        // names; 0 and the combined masks stay empty and so yield no crop. In "machine", the key
        // with index 2 gets "machine_m4".
        r.states.assign(9, {});
        for (int i = 0; i < 4; ++i)
            r.states[(size_t) (1 << i)] = name + "_m" + juce::String(1 << i);
        r.lights = std::move(lights);
        return r;
    };
    auto key = [](const juce::String& name, juce::Rectangle<int> rect, juce::Rectangle<float> face, LightSpec light)
    {
        RegionSpec r;
        r.name = name;
        r.type = "key";
        r.rect = rect;
        r.keys = { face };
        r.singleKey = true;
        // Index 0 is the key at rest, which has no image of its own, and index 1 is the pressed
        // key.
        r.states = { "", name + "_down" };
        r.lights = { light };
        return r;
    };

    regions.push_back(bay("machine", { 610, 555, 260, 45 },
                          { { 620.0f, 565.0f, 55.5f, 29.0f }, { 681.5f, 565.0f, 55.5f, 29.0f },
                            { 743.0f, 565.0f, 55.5f, 29.0f }, { 804.5f, 565.0f, 55.5f, 29.0f } },
                          { slot("machine_l0", 637, 580), slot("machine_l1", 698, 580), slot("machine_l2", 760, 580),
                            slot("machine_l3", 821, 580) }));
    regions.push_back(key("tap", { 170, 540, 75, 45 }, { 176, 548, 60, 29 }, slot("tap_l", 195, 563)));
    regions.push_back(key("sync", { 170, 575, 75, 45 }, { 176, 581, 60, 29 }, slot("sync_l", 195, 596)));
    regions.push_back(key("rev", { 170, 605, 75, 45 }, { 176, 614, 60, 29 }, slot("rev_l", 195, 629)));
    regions.push_back(key("noise", { 90, 660, 70, 45 }, { 96, 666, 56, 29 }, slot("noise_l", 113, 681)));
    regions.push_back(bay("keys", { 1130, 510, 90, 140 },
                          { { 1140.0f, 516.0f, 72.0f, 29.0f }, { 1140.0f, 549.0f, 72.0f, 29.0f },
                            { 1140.0f, 582.0f, 72.0f, 29.0f }, { 1140.0f, 615.0f, 72.0f, 29.0f } },
                          { slot("keys_l0", 1165, 531), slot("keys_l1", 1165, 564), slot("keys_l2", 1165, 597),
                            slot("keys_l3", 1165, 630) }));

    // Value rings: one lit crop per knob seat, indexed as the editor numbers them.
    {
        RegionSpec r;
        r.name = "rings";
        r.type = "rings";
        r.rect = { 21, 529, 1180, 266 };
        // Adds a seat and its light together, so both lists keep the same order. The seat goes in
        // first because the light takes its radius from it: ring 0 has side 102 and knob 84,
        // giving centre (306, 580) and radius 84 / 2 + 5 = 47.
        auto ring = [&r, this](int index, float x, float y, float side, int knobPx)
        {
            const juce::Point<float> centre { x + side * 0.5f, y + side * 0.5f };
            seats.push_back({ centre, knobPx });
            r.lights.push_back({ "ring_l" + juce::String(index), { x, y, side, side }, GlowShape::ring,
                                 seats.back().ringRadius() });
        };
        ring(0, 255, 529, 102, 84);
        // The three rows continue the numbering without gaps: 1 to 9 here, then 10 to 12 and 13 to
        // 17. The index becomes part of the light's name, so inserting a ring renames those after
        // it.
        const float lowX[] = { 21, 95, 225, 299, 429, 503, 633, 707, 781 };
        for (int i = 0; i < 9; ++i)
            ring(1 + i, lowX[i], 721, 74, 56);
        const float midX[] = { 897, 977, 1057 };
        for (int i = 0; i < 3; ++i)
            ring(10 + i, midX[i], 543, 74, 56);
        const float smallX[] = { 895, 957, 1019, 1081, 1143 };
        for (int i = 0; i < 5; ++i)
            ring(13 + i, smallX[i], 729, 58, 40);
        // This stores a copy, so the ring calls, which write to the local r, have to come before
        // it.
        regions.push_back(r);
    }
    {
        RegionSpec r;
        r.name = "tabs";
        r.type = "lamps";
        r.rect = { 20, 482, 180, 20 };
        r.lights = { { "tab_l0", { 20, 482, 20, 20 }, GlowShape::lamp, 3.2f },
                     { "tab_l1", { 180, 482, 20, 20 }, GlowShape::lamp, 3.2f } };
        regions.push_back(r);
    }

    for (auto& region : regions)
    {
        // Starts at 1 to skip the resting state. Regions without states, such as the rings and
        // tabs, never enter the loop, so their empty key list is not indexed.
        for (size_t s = 1; s < region.states.size(); ++s)
        {
            if (region.states[s].isEmpty())
                continue;
            CropSpec c;
            c.name = region.states[s];
            // Turns a one-bit mask back into its key index: 1, 2, 4 and 8 give 0, 1, 2 and 3. The
            // clamp below keeps the index within the region's keys.
            const auto keyIndex = (size_t) std::log2((double) s);
            c.pressedFace = region.keys[std::min(keyIndex, region.keys.size() - 1)];
            c.logical = c.pressedFace;
            crops.push_back(c);
        }
        for (auto& l : region.lights)
        {
            CropSpec c;
            c.name = l.name;
            c.logical = l.rect;
            c.light = true;
            c.glow = l;
            crops.push_back(c);
        }
    }
    // Runs once the logical rectangles of both kinds of crop are set, because the pixel rectangles
    // are computed from them.
    for (auto& c : crops)
        for (int t = 0; t < 2; ++t)
            c.px[(size_t) t] = enclosing(c.logical, masterScales[(size_t) t]);
    // std::sort does not keep equal elements in order, so crop names have to be unique for a
    // repeatable result.
    std::sort(crops.begin(), crops.end(), [](const CropSpec& a, const CropSpec& b) { return a.name < b.name; });
}

int ArtPlan::roundEven(double v) noexcept
{
    return (int) std::nearbyint(v); // the default rounding mode sends halves to even
}

// Halves go away from zero, so 2.5 becomes 3, where roundEven gives 2. The two are not
// interchangeable: knob sizes and cell positions use roundEven, masterSize uses this one.
int ArtPlan::roundAway(double v) noexcept
{
    return (int) std::round(v);
}

juce::Rectangle<int> ArtPlan::enclosing(juce::Rectangle<float> logical, double scale) noexcept
{
    // A hair of tolerance so that 95 * 3.6 stays 342 and does not become 343.
    const auto x0 = (int) std::floor(logical.getX() * scale + 1e-9);
    const auto y0 = (int) std::floor(logical.getY() * scale + 1e-9);
    // The far edges round up and the near edges down, and the size is their difference. From 637
    // to 659 at 3.6 the span is 2293.2 to 2372.4, which gives x 2293 and width 80.
    const auto x1 = (int) std::ceil(logical.getRight() * scale - 1e-9);
    const auto y1 = (int) std::ceil(logical.getBottom() * scale - 1e-9);
    return { x0, y0, x1 - x0, y1 - y0 };
}

// The frame is 1.5 times the knob, so a 48 px knob gives 72 * 2.0 = 144 and 72 * 3.6 = 259.2,
// rounded to 259.
int ArtPlan::knobMasterSize(const KnobSpec& knob, int tag) noexcept
{
    return roundEven(knob.frame() * masterScales[(size_t) tag]);
}

// Spreads the frames evenly from -135 to +135 degrees, both ends included. With 61 frames the step
// is 4.5 degrees and frame 30 points straight up. A knob with a single frame stays at -135 and
// avoids a division by zero.
double ArtPlan::frameAngle(const KnobSpec& knob, int frame) noexcept
{
    const double sweep = juce::degreesToRadians(knobSweepDegrees);
    const double p = knob.frames > 1 ? (double) frame / (double) (knob.frames - 1) : 0.0;
    return -sweep * 0.5 + sweep * p;
}

juce::Line<double> ArtPlan::pointer(const KnobSpec& knob, int tag, int frame) noexcept
{
    const double size = knobMasterSize(knob, tag);
    // Taken from the rounded size rather than from masterScales, so the pointer fits the real
    // image: 259 / 72 is about 3.597, not 3.6.
    const double unit = size / knob.frame(); // master pixels per logical unit
    const double r = knob.px * 0.5 * unit;
    const juce::Point<double> c { size * knobCentreX, size * knobCentreY };
    const double a = frameAngle(knob, frame);
    // Pixel y grows downwards, hence the minus on the cosine: angle 0 gives (0, -1), which is up.
    const juce::Point<double> dir { std::sin(a), -std::cos(a) };
    return { c + dir * (0.34 * r), c + dir * (0.70 * r) };
}

double ArtPlan::pointerHalfWidth(const KnobSpec& knob, int tag) noexcept
{
    const double unit = knobMasterSize(knob, tag) / (double) knob.frame();
    // The half width is 4.5% of the knob radius but at least 0.9 logical units, a floor that takes
    // over for knobs smaller than 40 px.
    return std::max(0.045 * knob.px * 0.5, 0.9) * unit;
}

double ArtPlan::pointerHalo(const KnobSpec& knob, int tag) noexcept
{
    const double unit = knobMasterSize(knob, tag) / (double) knob.frame();
    return 0.11 * knob.px * 0.5 * unit;
}

// Centres the cell on the middle of the pointer and returns its top left corner. For the 48 px
// knob at tag 0, frame 30, the middle is about (72, 45.84); less half of the 49 px cell that is
// (47.5, 21.34), which rounds to (48, 21).
juce::Point<int> ArtPlan::cellAt(const KnobSpec& knob, int tag, int frame) noexcept
{
    const auto line = pointer(knob, tag, frame);
    const auto mid = (line.getStart() + line.getEnd()) * 0.5;
    const auto cell = knob.cell[(size_t) tag];
    return { roundEven(mid.x - cell.x * 0.5), roundEven(mid.y - cell.y * 0.5) };
}

juce::Point<int> ArtPlan::masterSize(juce::Point<float> logical, int tag) noexcept
{
    return { roundAway(logical.x * masterScales[(size_t) tag]), roundAway(logical.y * masterScales[(size_t) tag]) };
}

} // namespace artgen
