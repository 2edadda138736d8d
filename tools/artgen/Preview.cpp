/*
 * Builds three pictures from art files that an earlier run has written, so the art folder must be
 * filled first. Sprites are drawn with normal blending, then their grey light images are added in
 * linear light, tinted with a glow colour. Positions come from the plan and are scaled by 2 to
 * match the x2 masters. The deck copy gathers knobs and rings first, then key and bay states, then
 * lamps. A failed save does not stop the later ones, but it makes the result false.
 */
#include "Preview.h"

#include <cmath>

namespace artgen
{
namespace
{
juce::Image load(const juce::File& f)
{
    return juce::ImageFileFormat::loadFrom(f).convertedToFormat(juce::Image::ARGB);
}

float toLinear(float c)
{
    // Takes a channel from 0 to 255 and returns 0 to 1; 128 gives about 0.216.
    c /= 255.0f;
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

float toSrgb(float l)
{
    // Added lights can exceed 1. Clamping here makes them saturate at 255 instead of overflowing
    // the byte they are cast to.
    l = juce::jlimit(0.0f, 1.0f, l);
    return 255.0f * (l <= 0.0031308f ? 12.92f * l : 1.055f * std::pow(l, 1.0f / 2.4f) - 0.055f);
}

// Adds a light (its red channel) in a colour to dst at a position, in linear light.
void addLight(juce::Image& dst, const juce::Image& light, juce::Rectangle<int> from, juce::Point<int> at, juce::Colour glow,
              float strength, const std::function<bool(int, int)>& mask = {})
{
    // The area in from must lie inside the light image; only the destination is clipped. The mask
    // is asked in destination coordinates.
    juce::Image::BitmapData d(dst, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData l(light, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < from.getHeight(); ++y)
        for (int x = 0; x < from.getWidth(); ++x)
        {
            const int dx = at.x + x, dy = at.y + y;
            if (dx < 0 || dy < 0 || dx >= d.width || dy >= d.height)
                continue;
            if (mask && ! mask(dx, dy))
                continue;
            const float m = toLinear((float) l.getPixelColour(from.getX() + x, from.getY() + y).getRed());
            if (m <= 0.0f)
                continue;
            auto c = d.getPixelColour(dx, dy);
            // On black, a light of 128 with a glow channel of 255 and strength 1 adds 0.216, which
            // comes back as 128. The pixel's alpha is kept, so light over a fully transparent
            // pixel stays unseen.
            auto add = [&](juce::uint8 v, juce::uint8 g) { return (juce::uint8) std::lround(toSrgb(toLinear(v) + m * toLinear(g) * strength)); };
            d.setPixelColour(dx, dy, juce::Colour(add(c.getRed(), glow.getRed()), add(c.getGreen(), glow.getGreen()),
                                                  add(c.getBlue(), glow.getBlue()), c.getAlpha()));
        }
}

// A knob sprite at master resolution: body, the frame's pointer cell, and its light.
juce::Image knobAt(const juce::File& set, const KnobSpec& k, int tag, int frame, juce::Colour glow, float strength)
{
    const juce::String base = "knob" + juce::String(k.px), t = masterTags[(size_t) tag];
    auto body = load(set.getChildFile(base + "_body_" + t + ".png"));
    const auto cap = load(set.getChildFile(base + "_cap_" + t + ".png"));
    const auto light = load(set.getChildFile(base + "_light_" + t + ".png"));
    const auto cell = k.cell[(size_t) tag];
    // Frames fill the strip row by row: with 8 columns, frame 13 is in column 5 of row 1. The
    // light strip has the same layout, so src serves both.
    const juce::Point<int> src { (frame % k.cols) * cell.x, (frame / k.cols) * cell.y };
    const auto at = ArtPlan::cellAt(k, tag, frame);
    {
        juce::Graphics g(body);
        g.drawImage(cap, at.x, at.y, cell.x, cell.y, src.x, src.y, cell.x, cell.y);
    }
    addLight(body, light, { src.x, src.y, cell.x, cell.y }, at, glow, strength);
    return body;
}

bool save(const juce::Image& image, const juce::File& f)
{
    // A JUCE file stream appends to an existing file, so an old picture has to go first.
    f.deleteFile();
    juce::FileOutputStream out(f);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream(image, out);
}
} // namespace

bool Preview::write(const ArtPlan& plan, const juce::File& art, const juce::File& folder)
{
    folder.createDirectory();
    const auto deckSet = art.getChildFile("beldeck"), familySet = art.getChildFile("family");
    const auto deck2 = load(deckSet.getChildFile("deck_x2.jpg"));
    const juce::Colour glow(0xff6fd8ff);

    // The deck at 1x, from the x2 master, 2:1.
    auto deck1 = deck2.rescaled(plan.frame.x, plan.frame.y, juce::Graphics::highResamplingQuality);
    bool ok = save(deck1, folder.getChildFile("deck_1x.png"));

    // The controls at 2x: knobs on their seats, rings lit to some values, lights on, a key down.
    auto controls = deck2.createCopy();
    {
        // The plan must have a region of this name, with its lights in the order of the seats, as
        // one index picks both.
        const auto& rings = *std::find_if(plan.regions.begin(), plan.regions.end(), [](auto& r) { return r.name == "rings"; });
        int index = 0;
        for (auto& seat : plan.seats)
        {
            // Each seat's knobPx must match a knob in one of the two lists, since the result is
            // used directly below.
            const auto* knob = [&]() -> const KnobSpec*
            {
                for (auto* list : { &plan.deckKnobs, &plan.familyKnobs })
                    for (auto& k : *list)
                        if (k.px == seat.knobPx)
                            return &k;
                return nullptr;
            }();
            // Spreads the knobs over 0.15 to 0.95 in a repeatable way: 37 leaves 3 modulo 17, so
            // the first seats get 0.15, 0.30 and 0.45.
            const float p = 0.15f + 0.8f * (float) ((index * 37) % 17) / 16.0f;
            const int frame = (int) std::lround(p * (float) (knob->frames - 1));
            const auto set = knob->px == 84 ? familySet : deckSet;
            const auto sprite = knobAt(set, *knob, 0, frame, glow, 0.7f);
            const float f = knob->frame();
            {
                juce::Graphics g(controls);
                // The knob's axis is centred across the sprite but lies at the fraction
                // knobCentreY down it, so each axis has its own offset.
                g.drawImageAt(sprite, (int) std::lround((seat.centre.x - f * 0.5f) * 2.0f),
                              (int) std::lround((seat.centre.y - f * (float) knobCentreY) * 2.0f));
            }
            const auto& ring = rings.lights[(size_t) index];
            const auto ringLight = load(deckSet.getChildFile(ring.name + "_x2.png"));
            const auto crop = ArtPlan::enclosing(ring.rect, 2.0);
            const float r = seat.ringRadius() * 2.0f, k = 3.0f;
            // Maps the value to a 270 degree sweep with zero at the top: 0.5 points straight up,
            // 0.15 gives -94.5 degrees.
            const float a = p * 4.712389f - 2.356194f;
            const auto c = seat.centre * 2.0f;
            addLight(controls, ringLight, ringLight.getBounds(), crop.getPosition(), glow, 1.0f, [&](int x, int y)
            {
                const float dx = (float) x + 0.5f - c.x, dy = (float) y + 0.5f - c.y;
                // Swapping the arguments measures the angle clockwise from the top. The jump at
                // plus or minus 180 degrees falls in the ring's open gap at the bottom.
                const float rho = std::hypot(dx, dy), ang = std::atan2(dx, -dy);
                // Lights only a band of 3 pixels either side of the ring's radius, from the start
                // of the sweep to the knob's value.
                return rho > r - k && rho < r + k && ang >= -2.356194f && ang <= a;
            });
            ++index;
        }
        for (auto& region : plan.regions)
        {
            if (region.type != "bay" && region.type != "key")
                continue;
            // Bays light their second entry, sync its first; -1 matches no index and leaves the
            // other keys dark.
            int lit = region.type == "bay" ? 1 : (region.name == "sync" ? 0 : -1);
            for (int i = 0; i < (int) region.lights.size(); ++i)
                if (i == lit)
                {
                    const auto& l = region.lights[(size_t) i];
                    const auto img = load(deckSet.getChildFile(l.name + "_x2.png"));
                    addLight(controls, img, img.getBounds(), ArtPlan::enclosing(l.rect, 2.0).getPosition(), glow, 0.92f);
                }
            if (region.name == "machine" || region.name == "tap")
            {
                const auto name = region.states[region.name == "machine" ? 2 : 1];
                const auto img = load(deckSet.getChildFile(name + "_x2.png"));
                for (auto& crop : plan.crops)
                    if (crop.name == name)
                    {
                        juce::Graphics g(controls);
                        g.drawImageAt(img, crop.px[0].getX(), crop.px[0].getY());
                    }
            }
        }
        // A second pass, so that no state picture drawn above can cover a lamp's light, whatever
        // the order of the regions.
        for (auto& region : plan.regions)
            if (region.type == "lamps")
            {
                const auto& l = region.lights[0];
                const auto img = load(deckSet.getChildFile(l.name + "_x2.png"));
                addLight(controls, img, img.getBounds(), ArtPlan::enclosing(l.rect, 2.0).getPosition(), glow, 1.4f);
            }
    }
    // The save stands before ok, so it runs even when an earlier one has failed.
    ok = save(controls.getClippedImage({ 0, 940, 2480, 740 }), folder.getChildFile("controls_2x.png")) && ok;

    // A knob strip: the big knob at 3.6x through its sweep, then dimmed.
    {
        const auto& k84 = plan.familyKnobs.back();
        const int size = ArtPlan::knobMasterSize(k84, 1);
        juce::Image strip(juce::Image::ARGB, size * 5, size * 2, true);
        juce::Graphics g(strip);
        g.fillAll(juce::Colour(0xff11131a));
        for (int i = 0; i < 5; ++i)
        {
            // Integer steps that hit the first and last frame exactly: 101 frames would give 0,
            // 25, 50, 75 and 100. The middle one gets a stronger light.
            const int frame = i * (k84.frames - 1) / 4;
            g.drawImageAt(knobAt(familySet, k84, 1, frame, glow, i == 2 ? 1.54f : 0.7f), i * size, 0);
        }
        const auto& k56 = plan.deckKnobs.back();
        const int small = ArtPlan::knobMasterSize(k56, 1);
        for (int i = 0; i < 8; ++i)
        {
            // The same for eight positions, rounding down: 101 frames would give 0, 14, 28, 42,
            // 57, 71, 85 and 100.
            const int frame = i * (k56.frames - 1) / 7;
            g.drawImageAt(knobAt(deckSet, k56, 1, frame, juce::Colour(0xffffb347), 0.9f), i * small, size);
        }
        ok = save(strip, folder.getChildFile("knobs_x36.png")) && ok;
    }
    return ok;
}

} // namespace artgen
