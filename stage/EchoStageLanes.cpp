// One lane's pass of the stage paint: beam, lead streak, the train of lamps, the head's
// marks, the tag and the self-oscillation badge. Records where the head and the last
// repeat were drawn, for the hit test and the readout.
#include "stage/EchoStageDisplay.h"

#include "stage/PreparedSprites.h"
#include "stage/StageInk.h"

#include <algorithm>
#include <cmath>

using tsn::stage::rgbAt;

namespace
{

// The transform that maps the sprite onto `r`, mirrored left to right when asked.
juce::AffineTransform spriteTransform(const juce::Image& image, juce::Rectangle<float> r, bool mirrored)
{
    // Mirroring scales by a negative width and then shifts to the right edge, so the image's first
    // column lands on the right of r and its last on the left. The image must not be empty, since
    // its size is the divisor.
    const float sx = r.getWidth() / static_cast<float>(image.getWidth());
    const float sy = r.getHeight() / static_cast<float>(image.getHeight());
    if (mirrored)
        return juce::AffineTransform::scale(-sx, sy).translated(r.getRight(), r.getY());
    return juce::AffineTransform::scale(sx, sy).translated(r.getX(), r.getY());
}

// A round sprite's trimmed centre covers the same stage pixels as the whole square `r`.
juce::Rectangle<float> trimmedArea(const juce::Image& whole, const juce::Image& trimmed, juce::Rectangle<float> r)
{
    // The scale comes from the whole sprite: 192 pixels drawn 96 wide give 0.5, so an 82 pixel
    // trim covers 41. Sharing the centre is right only because the trim is cut from the sprite's
    // middle.
    const float perPixel = r.getWidth() / static_cast<float>(whole.getWidth());
    return juce::Rectangle<float>(static_cast<float>(trimmed.getWidth()) * perPixel,
                                  static_cast<float>(trimmed.getHeight()) * perPixel)
        .withCentre(r.getCentre());
}

} // namespace

// Paints from back to front, so the order of the blocks matters. The train loop also sets headPos,
// headRadius, lastPos and lastRadius, which the marks after it depend on. With a null canvas all
// sprites go through the graphics context.
void EchoStageDisplay::paintLane(juce::Graphics& g, int index, const tsn::stage::DeviceCanvas* canvas)
{
    auto& lane = lanes[static_cast<size_t>(index)];
    // A lane that has faded out draws nothing and is marked as not placed, so that its old head
    // position does not count as current.
    if (lane.onFade < 0.01f)
    {
        lane.placed = false;
        return;
    }

    const float s = textScale;
    const float x0 = timeOrigin();
    const float xr = timeRight();
    const float k = pixelsPerMs();
    const float xb = bandStart();
    const float d = lane.shownDepth;
    const float ly = laneY(d);
    const float yL = 0.2f * std::max(60.0f, area.getBottom() + 8.0f);
    // Dims the lane with distance: 1.06 at the front, where d is -1, down to 0.45 at the back,
    // where d is 1.
    const float ds = (d + 1.0f) * -0.61f * 0.5f + 1.06f;
    const float u = 2.4f * lane.activity + lane.pulse;
    // Brightness rests at 0.42 and reaches 1 when activity and pulse add up to 1 or more; ducking
    // then scales the result.
    const float B = (u < 0.0f ? 0.42f : std::min(u, 1.0f) * 0.58f + 0.42f) * shownDuck;
    const float e = index == selectedLane ? 0.5f : (hover.lane == index ? 0.38f : 0.25f);
    const bool grabbed = dragging && drag.lane == index;
    const juce::Colour L = lane.spriteLight;
    const juce::Colour Lb = juce::Colour::fromHSV(L.getHue(), std::min(1.0f, L.getSaturation() * 2.0f),
                                                  L.getBrightness(), 1.0f);
    const float G = reveal * lane.onFade * B;
    const float R0 = headRadiusFor(d);
    // How far a fading repeat climbs above the lane's line. It is limited by the room left at the
    // top and by a share of the height, from 0.26 at the front to 0.09 at the back, and is never
    // negative.
    const float rise = std::min(std::max(0.0f, ly - (yL + 6.0f)), area.getHeight() * (0.26f - 0.085f * (d + 1.0f)));
    const float T = lane.shownTime;
    const float F = lane.shownFeedback;
    // Rounded up, so that nothing clipped shows left of the band's start.
    const auto clip = juce::Rectangle<int>::leftTopRightBottom(static_cast<int>(std::ceil(xb)), 0, getWidth(), getHeight());

    // Sprites go through the lane's prepared slots when the device pixels can be reached,
    // otherwise through the graphics context. Each draw has a fixed slot: the lead streak,
    // the head's ring, then seven per node.
    auto& slots = preparedSprites[static_cast<size_t>(index)];
    const auto sprite = [&](size_t slot, const juce::Image& image, juce::Rectangle<float> r, float opacity, bool mirrored,
                            bool laneClip)
    {
        // Written as a negated comparison so that an opacity that is not a number is rejected too.
        if (!image.isValid() || !(opacity > 0.0f) || r.isEmpty())
            return;
        const auto transform = spriteTransform(image, r, mirrored);
        if (canvas != nullptr && slot < slots.size())
        {
            auto limit = tsn::stage::PreparedSprites::unlimited();
            const float clipLeft = static_cast<float>(clip.getX()) * canvas->scale() + canvas->offset().x;
            // The prepared path clips at whole device pixels only. If the band's start falls
            // between two, the sprite goes through the graphics context, which can clip there.
            if (!laneClip || clipLeft == std::round(clipLeft))
            {
                if (laneClip)
                    limit.setLeft(static_cast<int>(clipLeft));
                slots.draw(*canvas, slot, image, transform, std::min(opacity, 1.0f), limit);
                return;
            }
        }
        if (laneClip)
        {
            // Restores the clip region when the block ends, so the next draw is not cut as well.
            const juce::Graphics::ScopedSaveState saved(g);
            g.reduceClipRegion(clip);
            g.setOpacity(std::min(opacity, 1.0f));
            g.drawImageTransformed(image, transform);
        }
        else
        {
            g.setOpacity(std::min(opacity, 1.0f));
            g.drawImageTransformed(image, transform);
        }
    };
    const auto drawTrimmed = [&](size_t slot, const juce::Image& whole, const juce::Image& trimmed, juce::Rectangle<float> r,
                                 float opacity)
    {
        if (trimmed.isValid() && whole.isValid())
            sprite(slot, trimmed, trimmedArea(whole, trimmed, r), opacity, false, false);
        else
            sprite(slot, whole, r, opacity, false, false);
    };
    const auto near = [&g](juce::Rectangle<float> bounds, float margin, auto&& draw)
    { tsn::stage::drawNear(g, bounds, margin, draw); };
    constexpr size_t leadSlot = 0, ringSlot = 1;
    // The loop below makes at most 30 nodes, so the highest slot is 2 + 29 * 7 + 6 = 211. A slot
    // beyond the array is drawn through the graphics context instead.
    const auto nodeSlot = [](int node, int item) { return 2 + static_cast<size_t>(node) * 7 + static_cast<size_t>(item); };

    // Beam.
    {
        // Rounded down to a whole row, so the one pixel beam is not spread over two as the lane
        // moves.
        const float yBeam = std::floor(ly);
        const float product = e * reveal * 0.4f;
        const int A = product <= 0.0f ? 0 : product >= 1.0f ? 255 : static_cast<int>(std::lround(product * 255.0f));
        const auto strip = [&](float from, float to, float weight)
        {
            const int alpha = std::min(255, static_cast<int>(std::lround(static_cast<float>(A) * weight)));
            if (alpha <= 0 || to <= from)
                return;
            g.setColour(Lb.withAlpha(static_cast<juce::uint8>(alpha)));
            g.fillRect(juce::Rectangle<float>(from, yBeam, to - from, 1.0f));
        };
        const float fadeIn = 14.0f * s;
        near(juce::Rectangle<float>::leftTopRightBottom(xb, yBeam, std::max(xb, xr), yBeam + 1.0f), 2.0f, [&]
        {
            // The fade is built from eight flat strips, each weighted at its middle: the first at
            // 1/16, the last at 15/16.
            for (int i = 0; i < 8; ++i)
                strip(xb + static_cast<float>(i) * fadeIn / 8.0f, xb + static_cast<float>(i + 1) * fadeIn / 8.0f,
                      tsn::stage::smoothstep((static_cast<float>(i) + 0.5f) / 8.0f));
            // The fade out takes 16 percent of the beam but at least 40 pixels: 160 for a beam of
            // 1000. On a very short beam the middle strip comes out with no width and is skipped.
            const float tl = std::max(40.0f, (xr - xb) * 0.16f);
            strip(xb + fadeIn, xr - tl, 1.0f);
            for (int j = 0; j < 24; ++j)
                strip(xr - tl + static_cast<float>(j) * tl / 24.0f, xr - tl + static_cast<float>(j + 1) * tl / 24.0f,
                      1.0f - tsn::stage::smoothstep(std::min(1.0f, (static_cast<float>(j) + 0.5f) / 24.0f)));
        });
    }

    // Lead streak from the band's start to the first repeat.
    {
        // Held between the origin and the right edge, so the streak stops at the edge when the
        // first repeat lies beyond it.
        const float xh = juce::jlimit(x0, std::max(x0, xr), x0 + T * k);
        if (lane.sprites[tailPart].isValid() && xh > xb + 6.0f)
        {
            sprite(leadSlot, lane.sprites[tailPart], { xb, ly - 1.3f, xh - xb, 2.6f }, e * reveal, false, false);
            // The graphics path leaves the sprite's opacity set, which would otherwise carry over
            // to later drawing.
            g.setOpacity(1.0f);
        }
    }

    // Streaks and glows are cut at the band's start; the lamp bodies are not.
    const auto clipped = [&](size_t slot, const juce::Image& image, juce::Rectangle<float> r, float opacity,
                             bool mirrored = false)
    {
        if (r.getRight() <= xb)
            return;
        // Clipping is asked for only when the sprite crosses the band's start, so the others avoid
        // its cost.
        sprite(slot, image, r, opacity, mirrored, r.getX() < xb);
    };

    // The train of repeats.
    lane.placed = false;
    // Zero says that no later repeat was drawn. The hover mark below and the readout both test for
    // it.
    lane.lastRadius = 0.0f;
    // Ghost dots are capped at 2 percent, an alpha of 5.
    const float gv = std::min(1.0f, ds * G * 2.0f) * 0.02f;
    const juce::uint8 ghostAlpha = gv <= 0.0f ? 0 : gv >= 1.0f ? 255 : static_cast<juce::uint8>(std::lround(gv * 255.0f));
    float level = 1.0f;
    // Node j is the repeat at (j + 1) * T, and its level is F to the power j. With T 500 and F 0.5
    // the repeats fall at 500, 1000 and 1500 ms with levels 1, 0.5 and 0.25. If the right edge is
    // far enough, nine are drawn, the last three as ghosts.
    for (int j = 0;; ++j)
    {
        const float t = static_cast<float>(j + 1) * T;
        const float x = x0 + t * k;
        // A full level sits on the lane's line and weaker ones climb towards rise. A level above 1
        // sinks below the line, and the next line keeps both within the area.
        float y = ly - (1.0f - level) * rise;
        y = y < yL + 4.0f ? yL + 4.0f : std::min(y, area.getBottom() - 4.0f);
        // The radius is R0 at level 1 and shrinks towards 0.55 of it. The cap at 1.6 stops growing
        // repeats at about 1.12 times R0.
        const float r = (std::sqrt(std::min(level, 1.6f)) * 0.45f + 0.55f) * R0;
        // Done before the right edge is tested, so the head has a position even when the first
        // repeat lies beyond the edge; it is then held at the edge.
        if (j == 0)
        {
            lane.headPos = { juce::jlimit(x0, std::max(x0, xr), x), y };
            lane.headRadius = r;
            lane.placed = true;
        }
        if (x > xr)
            break;

        if (level < 0.02f)
        {
            g.setColour(Lb.withAlpha(ghostAlpha));
            const auto ghost = juce::Rectangle<float>(0.6f * r, 0.6f * r).withCentre({ x, y });
            near(ghost, 2.0f, [&] { g.fillEllipse(ghost); });
        }
        else
        {
            const float a = juce::jlimit(0.0f, 1.0f, (0.75f * level + 0.3f) * ds * G);
            const float glow = j == 0 ? lane.dragGlow : 0.0f;
            if (j == 0)
            {
                // The pool and the wire belong to the first lamp alone and lie on the lane's line.
                // Both axes of the pool shrink by 15 percent at a dragGlow of 1, though its height
                // does not go under 5 pixels.
                const float pw = 2.7f * r * (1.0f - 0.15f * glow);
                const float ph = std::max(5.0f, 0.64f * r * (1.0f - 0.15f * glow));
                clipped(nodeSlot(j, 0), lane.sprites[poolPart], juce::Rectangle<float>(pw, ph).withCentre({ x, ly }), std::min(1.0f, 0.52f * a));
                clipped(nodeSlot(j, 1), lane.sprites[wirePart], juce::Rectangle<float>(x - 2.2f * r, ly - 1.6f, 4.4f * r, 3.2f),
                        std::min(1.0f, (0.5f + 0.2f * glow) * a));
            }
            // The streak grows with level and feedback: at level 1 and F 0.5 it is 6.2 radii long.
            // It trails to the left, or to the right and mirrored when the lane is reversed.
            const float wt = (std::min(F, 1.2f) * 1.6f + level * 2.4f + 3.0f) * r;
            const juce::Rectangle<float> streak(lane.reverse ? x : x - wt, y - 0.34f * r, wt, 0.68f * r);
            clipped(nodeSlot(j, 2), lane.sprites[tailPart], streak, 0.4f * a, lane.reverse);
            const float flareOpacity = std::min(1.0f, (std::min(1.0f, 0.85f * lane.pulse + 0.45f) * 0.22f + 0.16f * glow) * a);
            clipped(nodeSlot(j, 3), lane.sprites[flarePart], juce::Rectangle<float>((1.5f * glow + 4.4f) * r, 1.18f * r).withCentre({ x, y }),
                    flareOpacity);
            g.setOpacity(1.0f);

            // Keeps a fixed share of 0.3 that does not depend on the light, so a lamp's housing
            // stays visible when its glow is low.
            const float o = juce::jlimit(0.0f, 1.0f, (0.7f * a + 0.3f) * ds * lane.onFade * reveal);
            g.setColour(rgbAt(juce::Colour(0xff0b0d11), o));
            const auto shade = juce::Rectangle<float>(1.32f * r, 1.32f * r).withCentre({ x, y });
            // A dark disc goes under the lamp first, to keep the streaks and the beam from showing
            // through it.
            near(shade, 2.0f, [&] { g.fillEllipse(shade); });
            const auto body = juce::Rectangle<float>(3.45f * r, 3.45f * r).withCentre({ x, y });
            // The core is drawn between the lens and the top part. It follows the light's opacity
            // a while the other two follow o, so the light can fade without the housing.
            drawTrimmed(nodeSlot(j, 4), lane.sprites[lensPart], lane.trimmed[lensPart], body, o);
            sprite(nodeSlot(j, 5), lane.sprites[corePart], body, std::min(1.0f, (1.0f + 0.3f * glow) * a), false, false);
            drawTrimmed(nodeSlot(j, 6), lane.sprites[topPart], lane.trimmed[topPart], body, o);
            g.setOpacity(1.0f);

            if (shownFreeze > 0.3f)
            {
                g.setColour(rgbAt(juce::Colour(0xffe8eef4), shownFreeze * a * 0.5f));
                const auto ring = juce::Rectangle<float>(1.24f * r, 1.24f * r).withCentre({ x, y });
                near(ring, 3.0f, [&] { g.drawEllipse(ring, 1.1f); });
            }
            // The head does not count as a last repeat, and neither do ghosts. The values are
            // overwritten on each pass, so the last full lamp remains.
            if (j >= 1)
            {
                lane.lastPos = { x, y };
                lane.lastRadius = r;
            }
        }
        // Ends the train after 30 nodes. With F at 1 or more the level never falls, so only this
        // and the right edge stop the loop, and a T of 0 would never reach the edge.
        if (j >= 29)
            break;
        // A negative feedback counts as zero, which ends the train after the head.
        level *= std::max(0.0f, F);
        if (level < 0.0025f)
            break;
    }

    // Head marks.
    if (lane.placed)
    {
        const bool highlighted = (hover.lane == index && hover.kind == HitKind::head) || grabbed;
        const auto hp = lane.headPos;
        if (lane.sprites[ringPart].isValid() && lane.headGlow > 0.01f)
        {
            drawTrimmed(ringSlot, lane.sprites[ringPart], lane.trimmed[ringPart],
                       juce::Rectangle<float>(3.45f * lane.headRadius, 3.45f * lane.headRadius).withCentre(hp),
                       std::min(1.0f, std::max(0.4f, G) * lane.headGlow * (0.8f + 0.2f * lane.dragGlow)));
            g.setOpacity(1.0f);
        }
        if (highlighted)
        {
            // Four ticks around the head, starting 3 pixels outside 0.92 of its radius. They are
            // 5.5 pixels long on hover and 9 while grabbed.
            const float ri = 0.92f * lane.headRadius + 3.0f;
            const float ro = 0.92f * lane.headRadius + (grabbed ? 12.0f : 8.5f);
            const float thickness = grabbed ? 1.6f : 1.3f;
            // The cast selects the withAlpha overload that takes 0 to 255; the other one expects a
            // fraction from 0 to 1.
            g.setColour(L.withAlpha(static_cast<juce::uint8>(grabbed ? 0xff : 0xcc)));
            near(juce::Rectangle<float>(2.0f * ro, 2.0f * ro).withCentre(hp), 3.0f, [&]
            {
                g.drawLine(hp.x - ro, hp.y, hp.x - ri, hp.y, thickness);
                g.drawLine(hp.x + ri, hp.y, hp.x + ro, hp.y, thickness);
                g.drawLine(hp.x, hp.y - ro, hp.x, hp.y - ri, thickness);
                g.drawLine(hp.x, hp.y + ri, hp.x, hp.y + ro, thickness);
            });
        }
    }

    if (hover.lane == index && hover.kind == HitKind::lastRepeat && lane.lastRadius > 0.0f)
    {
        // At least 13 pixels, so that the mark around a small repeat can still be seen.
        const float Rm = std::max(13.0f, 1.25f * lane.lastRadius);
        const auto lp = lane.lastPos;
        near(juce::Rectangle<float>(2.0f * Rm + 18.0f, 2.0f * Rm).withCentre(lp), 3.0f, [&]
        {
            g.setColour(L.withAlpha(static_cast<juce::uint8>(0xb2)));
            g.drawEllipse(juce::Rectangle<float>(2.0f * Rm, 2.0f * Rm).withCentre(lp), 1.4f);
            g.setColour(L.withAlpha(static_cast<juce::uint8>(0x8c)));
            g.drawLine(lp.x + Rm + 3.0f, lp.y, lp.x + Rm + 9.0f, lp.y, 1.3f);
        });
    }

    // Tag and selection dot.
    const float yt = tagTop(index);
    const auto& frame = texts();
    g.setFont(frame.tag);
    if (index == selectedLane)
        g.setColour(L.withAlpha(static_cast<juce::uint8>(0xf2)));
    else
        g.setColour(juce::Colour(0xffb4bbc6).withAlpha(static_cast<juce::uint8>(hover.lane == index ? 0xff : 0xd9)));
    const juce::Rectangle<float> tagBox(x0 + 22.0f * s, yt, 160.0f * s, 14.0f * s);
    near(tagBox, 6.0f * s, [&] { g.drawText(frame.tags[static_cast<size_t>(index)], tagBox, juce::Justification::centredLeft, true); });
    if (index == selectedLane)
    {
        g.setColour(L);
        const juce::Rectangle<float> dot(x0 + 12.0f * s, yt + 4.5f * s, 5.0f * s, 5.0f * s);
        near(dot, 2.0f, [&] { g.fillEllipse(dot); });
    }

    // Above 1 each repeat is stronger than the one before. The small margin keeps rounding at
    // exactly 100 percent from showing the badge.
    if (F > 1.001f)
    {
        g.setFont(frame.selfOscillation);
        g.setColour(rgbAt(L, std::min(1.0f, 0.35f * lane.pulse + 0.55f)));
        // Placed on the far side of the tag from the lane's line: below a tag that is under the
        // line, above one that is over it.
        const float by = yt > ly ? yt + 14.0f * s : yt - 14.0f * s;
        const juce::Rectangle<float> badge(x0 + 22.0f * s, by, 110.0f * s, 14.0f * s);
        near(badge, 6.0f * s, [&] { g.drawText("SELF-OSC", badge, juce::Justification::centredLeft, true); });
    }
}
