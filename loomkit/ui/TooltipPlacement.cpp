/*
 * Chooses a tooltip card's position by scoring candidate rectangles around a target. makePlacement
 * turns the pointer, the area and an optional anchor into a target, a preferred side and
 * rectangles to keep clear. placeCard drops candidates that leave the inset area or overlap the
 * target; the lowest sum of side penalty, covered obstacles and distance wins. No state is kept
 * between calls, so equal input gives an equal position.
 */
#include "loomkit/ui/TooltipPlacement.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace loomkit::ui::detail
{
namespace
{

constexpr float gap = 8.0f;           // between a card and what it belongs to
constexpr float pointerSquare = 52.0f;
constexpr float pointerGuard = 140.0f; // kept free around the pointer on a large panel
constexpr float pointerGuardWeight = 2.5f;
constexpr float valueBandWeight = 4.0f;
constexpr float alignmentCost = 0.01f;
// Before distance and obstacles, the preferred side costs 0, the opposite one 0.03, a container
// corner 0.04, right 0.05 and left 0.06. Obstacle weights are far larger, so covering much of a
// control outweighs the choice of side.
constexpr float sideBias = 0.03f;
constexpr float rightCost = 0.05f;
constexpr float leftCost = 0.06f;
constexpr float pushedCost = 0.02f;
constexpr float containerCost = 0.04f;
constexpr float distanceScale = 500.0f;
constexpr float scoreEpsilon = 0.0001f;

struct Option
{
    juce::Rectangle<float> bounds;
    float penalty = 0.0f;
};

float areaOf(const juce::Rectangle<float>& r)
{
    return std::max(r.getWidth(), 0.0f) * std::max(r.getHeight(), 0.0f);
}

bool positive(const juce::Rectangle<float>& r)
{
    return r.getWidth() > 0.0f && r.getHeight() > 0.0f;
}

// Strict comparisons: rectangles that merely share an edge do not overlap, and an empty one
// overlaps nothing.
bool overlaps(const juce::Rectangle<float>& a, const juce::Rectangle<float>& b)
{
    return positive(a) && positive(b) && a.getX() < b.getRight() && b.getX() < a.getRight()
           && a.getY() < b.getBottom() && b.getY() < a.getBottom();
}

float distanceBetween(const juce::Rectangle<float>& a, const juce::Rectangle<float>& b)
{
    const auto dx = std::max({ 0.0f, b.getX() - a.getRight(), a.getX() - b.getRight() });
    const auto dy = std::max({ 0.0f, b.getY() - a.getBottom(), a.getY() - b.getBottom() });
    return std::hypot(dx, dy);
}

// NaN is caught first because std::clamp would let it through, and converting it to int is
// undefined, as it is for values beyond int's range.
int saturated(double v)
{
    constexpr double lo = std::numeric_limits<int>::min();
    constexpr double hi = std::numeric_limits<int>::max();
    if (std::isnan(v))
        return 0;
    return static_cast<int>(std::clamp(v, lo, hi));
}

juce::Rectangle<int> outward(const juce::Rectangle<float>& r)
{
    return juce::Rectangle<int>::leftTopRightBottom(saturated(std::floor(static_cast<double>(r.getX()))),
                                                    saturated(std::floor(static_cast<double>(r.getY()))),
                                                    saturated(std::ceil(static_cast<double>(r.getRight()))),
                                                    saturated(std::ceil(static_cast<double>(r.getBottom()))));
}

} // namespace

Placement makePlacement(CardSize cardSize, juce::Point<int> pointer, juce::Rectangle<int> area, float inset,
                        const std::optional<CardAnchor>& anchor, std::vector<Avoid> avoid)
{
    Placement p;
    p.cardSize = cardSize;
    p.area = area;
    p.inset = inset;
    p.avoid = std::move(avoid);

    const auto px = static_cast<float>(pointer.x);
    const auto py = static_cast<float>(pointer.y);
    const juce::Rectangle<float> square(px - pointerSquare / 2, py - pointerSquare / 2, pointerSquare, pointerSquare);

    if (!anchor)
    {
        p.target = square;
        p.preferBelow = area.getY() + area.getHeight() / 2 > pointer.y;
        return p;
    }

    const auto& b = anchor->bounds;
    const auto anchorArea = static_cast<double>(b.getWidth()) * b.getHeight();
    const auto faceArea = static_cast<double>(area.getWidth()) * area.getHeight();
    // In a 1000 by 600 area, large means taller than 270 or more than 72000 square pixels, so a
    // 400 by 200 panel qualifies by its 80000 alone.
    const bool large = b.getHeight() > 0.45 * area.getHeight() || anchorArea > 0.12 * faceArea;

    if (!anchor->isControl && large)
    {
        // A big panel: the card goes by the pointer, not by the panel.
        p.target = square;
        p.preferBelow = static_cast<float>(b.getY()) + 0.5f * static_cast<float>(b.getHeight()) > py;
        p.container = b.toFloat();
        // This weight makes the guard a hard obstacle, so placeCard also tries cards moved past
        // its edge, 70 pixels from the pointer, instead of just past the target square's 26.
        p.avoid.push_back({ { px - pointerGuard / 2, py - pointerGuard / 2, pointerGuard, pointerGuard },
                            pointerGuardWeight });
        return p;
    }

    // Controls and smaller panels are the target themselves. preferBelow stays false, so above
    // wins when both sides are equally free.
    p.target = b.toFloat();
    if (const auto band = anchor->valueBand; band > 0.0f)
    {
        const auto t = p.target;
        p.avoid.push_back({ { t.getX(), t.getY() - band, t.getWidth(), band }, valueBandWeight });
        p.avoid.push_back({ { t.getX(), t.getBottom(), t.getWidth(), band }, valueBandWeight });
    }
    return p;
}

juce::Rectangle<int> placeCard(const Placement& placement)
{
    const auto& area = placement.area;
    const auto aw = static_cast<float>(area.getWidth());
    const auto ah = static_cast<float>(area.getHeight());
    // The margin shrinks with the area, leaving at least half of each dimension: an area 16 pixels
    // high gets 4 instead of the default 6.
    const auto m = std::min({ aw * 0.25f, ah * 0.25f, placement.inset });
    const auto L = static_cast<float>(area.getX()) + m;
    const auto T = static_cast<float>(area.getY()) + m;
    const auto R = L + std::max(aw - 2 * m, 0.0f);
    const auto B = T + std::max(ah - 2 * m, 0.0f);

    const auto cw = static_cast<float>(placement.cardSize.width);
    const auto ch = static_cast<float>(placement.cardSize.height);
    // A card larger than the inset area is pinned to its left or top edge, because the upper limit
    // may not drop below the lower one.
    const auto hiX = std::max(R - cw, L);
    const auto hiY = std::max(B - ch, T);
    const auto clampX = [&](float x) { return x < L ? L : std::min(x, hiX); };
    const auto clampY = [&](float y) { return y < T ? T : std::min(y, hiY); };

    const auto aboveBias = placement.preferBelow ? sideBias : 0.0f;
    const auto belowBias = placement.preferBelow ? 0.0f : sideBias;

    const auto& t = placement.target;
    const auto tx = t.getX(), ty = t.getY(), tw = t.getWidth(), th = t.getHeight();
    const auto cx = tx + tw / 2 - cw / 2;
    const auto cy = ty + th / 2 - ch / 2;
    const auto aboveY = ty - gap - ch;
    const auto belowY = ty + th + gap;
    const auto rightX = tx + tw + gap;
    const auto leftX = tx - gap - cw;
    // NaN != NaN, so even the centred alignment costs when it is not a number.
    const auto costX = [&](float x) { return x != cx ? alignmentCost : 0.0f; };
    const auto costY = [&](float y) { return y != cy ? alignmentCost : 0.0f; };
    const auto card = [&](float x, float y) { return juce::Rectangle<float>(x, y, cw, ch); };

    // The loop below relies on this order: the first six alternate above and below, the last six
    // right and left. Clamping applies only along the target's edge; the other axis keeps its gap
    // and may leave the area, which the scoring loop rejects.
    std::vector<Option> options {
        { card(clampX(cx), aboveY), aboveBias + costX(cx) },
        { card(clampX(cx), belowY), belowBias + costX(cx) },
        { card(clampX(tx), aboveY), aboveBias + costX(tx) },
        { card(clampX(tx), belowY), belowBias + costX(tx) },
        { card(clampX(tx + tw - cw), aboveY), aboveBias + costX(tx + tw - cw) },
        { card(clampX(tx + tw - cw), belowY), belowBias + costX(tx + tw - cw) },
        { card(rightX, clampY(cy)), rightCost + costY(cy) },
        { card(leftX, clampY(cy)), leftCost + costY(cy) },
        { card(rightX, clampY(ty)), rightCost + costY(ty) },
        { card(leftX, clampY(ty)), leftCost + costY(ty) },
        { card(rightX, clampY(ty + th - ch)), rightCost + costY(ty + th - ch) },
        { card(leftX, clampY(ty + th - ch)), leftCost + costY(ty + th - ch) },
    };

    // Copies of the primary options moved clear of the hard obstacles they hit.
    for (size_t i = 0; i < 12; ++i)
    {
        // A copy, not a reference: push_back at the end of the body can reallocate options.
        const auto o = options[i];
        std::optional<juce::Rectangle<float>> hit;
        for (const auto& a : placement.avoid)
            if (a.weight >= hardAvoidWeight && overlaps(o.bounds, a.area))
                hit = hit ? hit->getUnion(a.area) : a.area;
        if (!hit)
            continue;

        // One jump clears the union of all hits. With the target's top at 100, a card 40 high and
        // a value band of 20, the card above starts at 52, hits the band at 80 and moves to 80 - 8
        // - 40 = 32. Anything it covers there is charged by the scoring.
        auto moved = o.bounds;
        if (i < 6)
            moved.setY(i % 2 == 0 ? hit->getY() - gap - ch : hit->getBottom() + gap);
        else
            moved.setX(i % 2 == 0 ? hit->getRight() + gap : hit->getX() - gap - cw);
        options.push_back({ moved, o.penalty + pushedCost });
    }

    if (const auto& c = placement.container)
    {
        // The inner corners of a large target.
        const auto nearX = c->getX() + gap;
        const auto nearY = c->getY() + gap;
        const auto farX = c->getX() + gap + std::max(c->getWidth() - 2 * gap, 0.0f) - cw;
        const auto farY = c->getY() + gap + std::max(c->getHeight() - 2 * gap, 0.0f) - ch;
        for (const auto& [x, y] : { std::pair { nearX, nearY }, std::pair { farX, nearY },
                                    std::pair { nearX, farY }, std::pair { farX, farY } })
            options.push_back({ card(clampX(x), clampY(y)), containerCost });
    }

    const auto cardArea = std::max(cw * ch, 1.0f);
    std::optional<Option> best;
    float bestScore = 0.0f;
    for (const auto& o : options)
    {
        const auto& r = o.bounds;
        if (r.getX() < L || r.getY() < T || r.getX() + cw > R || r.getY() + ch > B)
            continue;
        if (overlaps(r, t))
            continue;

        auto score = o.penalty;
        // Overlap counts as a share of the smaller of obstacle and card, so hiding a small knob
        // completely costs its full weight. The floor of 1 avoids dividing by zero.
        for (const auto& a : placement.avoid)
            score += a.weight * areaOf(r.getIntersection(a.area)) / std::max(std::min(areaOf(a.area), cardArea), 1.0f);
        // The normal gap is free; 50 pixels beyond it cost 0.1.
        score += std::max(distanceBetween(r, t) - gap, 0.0f) / distanceScale;

        // A later candidate must win by more than the epsilon, so rounding noise cannot displace
        // an earlier one of equal score.
        if (!best || score < bestScore - scoreEpsilon)
        {
            best = o;
            bestScore = score;
        }
    }

    if (best)
        return outward(best->bounds);

    // Nothing fits: keep the card inside the area, on the roomier side.
    const auto roomAbove = ty - T;
    // Here the card may cover the target, since staying inside the area comes first. Equal room
    // goes below.
    const auto roomBelow = B - (ty + th);
    return outward(card(clampX(cx), clampY(roomAbove > roomBelow ? aboveY : belowY)));
}

} // namespace loomkit::ui::detail
