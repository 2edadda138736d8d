/*
 * Paints the header row: title or logo, subtitle, preset box, separator rules, word items with
 * undo and redo, update cue, lamp and options dots. Layout and geometry values are in design
 * units; multiplying by scale gives component pixels, and by the device scale as well gives the
 * physical pixels that art is blitted at. Text and shapes are drawn straight from those numbers,
 * while lamp, seat and pit highlights are images obtained through the shared art store. The lamp
 * image and its key are kept on the header, so prepareLampAt can fill them before paint needs
 * them.
 */
#include "family/Header.h"

#include "family/Cards.h"
#include "family/Logo.h"
#include "family/TextWidth.h"
#include "family/art/Blit.h"
#include "family/art/Store.h"
#include "family/art/TextStamps.h"

#include <cmath>

namespace tamrel::family
{

namespace
{

using art::Store;

// Nearest, ties to even.
float roundEven(float v)
{
    // In the default rounding mode 2.5 becomes 2 and 3.5 becomes 4, whereas roundAway gives 3 and
    // 4. The two are not interchangeable: swapping them can move an edge by a pixel.
    return std::nearbyint(v);
}

int roundEvenInt(float v)
{
    return (int) std::nearbyint(v);
}

float roundAway(float v)
{
    // Halves go away from zero on both sides, so 2.5 becomes 3 and -2.5 becomes -3.
    return std::round(v);
}

float physicalScale(juce::Graphics& g)
{
    // Held at 1 or more, so art is requested at no less than one image pixel per component pixel
    // even when the context reports a smaller scale.
    return std::max(1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
}

juce::Colour halfway(juce::Colour from, juce::Colour to)
{
    return from.interpolatedWith(to, 0.5f);
}

} // namespace

juce::Colour Header::disabledInk() const
{
    // Scales the alpha that muted already has instead of replacing it: alpha 200 with
    // disabledAlpha 0.5 gives 100. The cap at 255 keeps a factor above 1 from wrapping in the cast
    // to uint8.
    return theme.muted.withAlpha(
        (juce::uint8) std::min(255, (int) std::lround((float) theme.muted.getAlpha() * theme.disabledAlpha)));
}

// Works out which lamp sprite the present theme, update state and scales call for, without making
// it. The width is the art's width times the wanted radius over the art's radius: device scale 2,
// radius 6 against 12, art 64 wide and scale 1 give 64.
Header::LampAsk Header::lampAsk(float deviceScale) const
{
    LampAsk ask;
    // prepareLampAt and paintLamp take a size under 2 as no lamp, so handing back this default
    // when the set has no lamp art makes them stop early.
    ask.glow = { 0u, 1.0f, 0.0f, 1.0f };
    ask.size = 0;
    const auto* set = Store::get().setWithLamp(theme.shellSet);
    if (set == nullptr)
        return ask;
    const float hue = hueOf(theme.accent), saturation = saturationOf(theme.accent);
    // Warm means saturated enough and within 70 degrees of red on either side, since 290 to 360 is
    // the far end of the hue circle. A hue of 0.9 is 324 degrees and passes; 0.5 is 180 and does
    // not.
    const bool warm = saturation > 0.3f && (hue * 360.0f <= 70.0f || hue * 360.0f >= 290.0f);
    ask.glow = { theme.accent.getARGB(), showsUpdate() ? theme.lampLit : theme.lampDim, 0.0f,
                 warm ? theme.lampWarmKeep : 1.0f };
    // The lamp art's size is read as its width: the sprite is made for a device width.
    ask.size = roundEvenInt(deviceScale * (layout.lampRadius / std::max(set->lampRadius, 0.1f)) * (float) set->lampSize.x
                            * scale);
    return ask;
}

// Joins the set, the pixel size and the glow, the same three values that go to lampSprite, so a
// change of theme, scale or update state gives a new key and the kept image is no longer used.
juce::String Header::lampKey(const LampAsk& ask) const
{
    return theme.shellSet + "|" + juce::String(ask.size) + Store::glowKey(ask.glow);
}

// Makes the sprite directly, where paintLamp goes through store.ask. Paint reuses the result when
// it arrives at the same size and glow, so pass the device scale of the coming paint.
void Header::prepareLampAt(float deviceScale)
{
    const auto ask = lampAsk(deviceScale);
    if (ask.size < 2)
        return;
    const auto key = lampKey(ask);
    if (key == lampImageKey && lampImage.isValid())
        return;
    lampImage = Store::get().lampSprite(theme.shellSet, ask.glow, ask.size);
    // A sprite that could not be made gets an empty key, so image and key agree and the next call
    // tries again.
    lampImageKey = lampImage.isValid() ? key : juce::String();
}

void Header::paintLamp(juce::Graphics& g, float p) const
{
    const auto ask = lampAsk(p);
    if (ask.size < 2)
        return;
    auto& store = Store::get();
    const auto key = lampKey(ask);
    if (key != lampImageKey || ! lampImage.isValid())
    {
        // The job captures copies of these three values, so it needs nothing from the header when
        // it runs.
        const auto set = theme.shellSet;
        const auto glow = ask.glow;
        const int size = ask.size;
        auto made = store.ask(const_cast<Header&>(*this), getLocalBounds(),
                              [set, glow, size](Store& s) { return s.lampSprite(set, glow, size); }, nullptr);
        // Without an image this paint shows no lamp. The old image and key stay as they were, so
        // the next paint asks again.
        if (! made.isValid())
            return;
        lampImage = made;
        lampImageKey = key;
    }
    const auto* lampSet = store.setWithLamp(theme.shellSet);
    if (lampSet == nullptr || lampSet->lampSize.x <= 0)
        return;
    const float s = scale;
    const float cx = (geometry.cueLeft + 5.1f) * s * p, cy = (layout.centreY + geometry.rowShift) * s * p;
    // k is image pixels per art pixel and brings the art's lamp centre onto (cx, cy). With art 128
    // wide, an image 64 wide and a centre at 60, k is 0.5 and the image starts 30 pixels left of
    // cx.
    const float k = (float) lampImage.getWidth() / (float) lampSet->lampSize.x;
    art::blit(g, lampImage, p,
              { (int) std::lround(cx - lampSet->lampCentre.x * k), (int) std::lround(cy - lampSet->lampCentre.y * k) });
}

void Header::paintCue(juce::Graphics& g) const
{
    const auto words = cueWords();
    if (words.isEmpty())
        return;
    const float s = scale;
    // Keeps the cue text at 11 component pixels or more: scale 1 gives 13 units, while scale 0.5
    // gives 22 units and so 11 pixels. k then enlarges the arrow, gaps and chevron stroke by the
    // same ratio, here 22 / 13.
    const float c = std::max(11.0f / std::max(s, 0.1f), 13.0f);
    const float k = c / 13.0f;
    const auto font = Store::get().font(c * s, false, 0.0f);
    const float xh = cards::xHeight(font);
    const float y = roundEven((layout.titleY + geometry.rowShift) * s), hb = roundEven(layout.titleHeight * s);
    const float fh = font.getHeight(), ascent = font.getAscent(), descent = font.getDescent();
    // b is the baseline of a line centred in the title box, and m lies half a capital's height
    // above it. The arrow is centred on m and the chevron stands on b, so both follow the font
    // rather than the box.
    const float b = y + (hb - fh) / 2.0f + fh * ascent / std::max(ascent + descent, 0.001f);
    const float m = b + 0.5f * std::min(-cards::capHeight(font), -1.0f);

    const bool active = updateCap->isOver() || updateCap->showsFocus();
    const bool down = updateCap->isDown();
    const auto ink = theme.updateInk(active, down);
    g.setColour(ink);

    float px = roundAway((geometry.cueLeft + 17.1f) * s);
    const float th = 5.0f * k * s;
    // Snapping the left end and the base to whole pixels keeps the flat edge crisp; the tip lies
    // th higher, so the arrow points up. The 9 units added to px afterwards are 6 of arrow and 3
    // of gap.
    const float a = roundAway(px), yb = roundAway(m + th / 2.0f);
    juce::Path arrow;
    arrow.addTriangle(a, yb, a + 6.0f * k * s, yb, a + 3.0f * k * s, yb - th);
    g.fillPath(arrow);
    px = roundAway(a + 9.0f * k * s);

    // Measured at the unscaled size and then multiplied, so the chevron's place stays in
    // proportion to the scale. The text box gets 4 spare units against clipping, but px moves on
    // by the bare width.
    const float measured = art::lineWidthOf(Store::get().font(c, false, 0.0f), words) * s;
    art::drawTextLine(g, font, ink, words, juce::Rectangle<float>(roundAway(px), y, std::ceil(measured + 4.0f * s), hb),
                      juce::Justification::centredLeft);
    px += measured;

    const float x0 = roundAway(px + 4.0f * k * s);
    juce::Path chevron;
    chevron.startNewSubPath(x0, b - xh);
    chevron.lineTo(x0 + 0.5f * xh, b - 0.5f * xh);
    chevron.lineTo(x0, b);
    g.strokePath(chevron, juce::PathStrokeType(1.25f * k * s, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
}

// Brightens the ground behind the hovered preset name. The area is in design units and includes
// rowShift but not rowOffset, which paint has already put into the graphics origin.
void Header::paintSeat(juce::Graphics& g, juce::Rectangle<float> area) const
{
    const float p = g.getInternalContext().getPhysicalPixelScaleFactor();
    const float P = std::max(p, 1.0f);
    // Images are drawn with the opacity of the current fill, so a translucent colour left by
    // earlier drawing would fade the seat.
    g.setOpacity(1.0f);
    auto& store = Store::get();
    const auto* set = spec.artSet.isNotEmpty() ? store.find(spec.artSet) : nullptr;
    const float width = (float) getWidth();

    if (set != nullptr && set->hasHeader && set->frame.x >= 1 && set->frame.y >= 1)
    {
        // u is design units per art pixel, so dividing by it turns area, radius and feather into
        // art pixels. With a layout 800 wide and art 1600 wide, u is 0.5 and a radius of 20 units
        // becomes 40.
        const float u = layout.width / (float) set->frame.x;
        const int W = roundEvenInt(width * P);
        // The height is rounded in component pixels first and again after P. Width 500 with art
        // 1600 by 101 gives 31.56, then 32, and 48 at P 1.5; one rounding would give 47. The
        // options dots use the same steps, so change both together.
        const int H = roundEvenInt(roundEven((float) set->frame.y * width / (float) set->frame.x) * P);
        // Lift positions count from the top of the deck, while the area counts from the shifted
        // row, so rowOffset is converted to art pixels and added to y.
        const float o = (float) rowOffset * (float) set->frame.x / std::max(width, 1.0f);
        const art::Lift lift { { area.getX() / u, area.getY() / u + o, area.getWidth() / u, area.getHeight() / u },
                               layout.seatRadius / u, theme.seatGain, layout.seatFeather / u };
        const auto artSet = spec.artSet;
        const auto patch = store.ask(const_cast<Header&>(*this), getLocalBounds(),
                                     [artSet, W, H, lift](Store& s) { return s.patch(artSet, {}, {}, W, H, { lift }); },
                                     nullptr);
        // The patch position also counts from the top of the deck, but the graphics origin is
        // already rowOffset lower, so that shift comes off again. An offset of 10 at P 2 takes 20
        // from y.
        if (patch.image.isValid())
            art::blit(g, patch.image, P, { patch.rect.getX(), patch.rect.getY() - (int) std::lround((float) rowOffset * P) });
        // Returns even when there is no patch to draw, so a header with deck art does not fall
        // back to the white sheen for a paint or two.
        return;
    }

    // No deck to brighten: a soft white sheen.
    const auto colour = juce::Colours::white.withAlpha(theme.seatSheen <= 0.0f   ? (juce::uint8) 0
                                                       : theme.seatSheen >= 1.0f ? (juce::uint8) 255
                                                                                 : (juce::uint8) std::lround(theme.seatSheen * 255.0f));
    // Scales position and size together; from here on the numbers are physical pixels.
    const auto r = area * (scale * P);
    // A radius above half the shorter side would make hx or hy negative below and spoil the shape.
    const float rho = std::max(0.0f, std::min(layout.seatRadius * scale * P, std::min(r.getWidth(), r.getHeight()) / 2.0f));
    // At least one pixel of feather keeps the edge smooth and the division by phi defined. The pad
    // then makes room for the half of the feather that falls outside the outline.
    const float phi = std::max(layout.seatFeather * scale * P, 1.0f);
    const float pad = std::max(phi / 2.0f + 0.5f, 1.0f);
    const int x0 = (int) std::floor(r.getX() - pad), y0 = (int) std::floor(r.getY() - pad);
    const int x1 = (int) std::ceil(r.getRight() + pad), y1 = (int) std::ceil(r.getBottom() + pad);
    const int w = x1 - x0, h = y1 - y0;
    if (w < 1 || h < 1)
        return;
    // The sub-pixel start belongs in the key, because seats of equal size starting at 10.25 and
    // 10.75 have different edge pixels.
    const auto key = "soft|" + juce::String(w) + "x" + juce::String(h) + "|" + juce::String(rho, 3) + "|"
                     + juce::String(phi, 3) + "|" + juce::String::toHexString((int) colour.getARGB())
                     + "|" + juce::String(r.getX() - (float) x0, 3) + "," + juce::String(r.getY() - (float) y0, 3);
    juce::Image image;
    {
        // The lock covers the lookup alone; the pixel loop below runs without it, so other users
        // of the store do not wait for it.
        const juce::ScopedLock held(store.lock());
        image = store.spriteCache().find(key);
    }
    if (! image.isValid())
    {
        image = art::softwareImage(juce::Image::ARGB, w, h);
        const juce::Image::BitmapData data(image, juce::Image::BitmapData::writeOnly);
        const float cxr = r.getCentreX() - (float) x0, cyr = r.getCentreY() - (float) y0;
        // hx and hy are the half extents left after taking the corner radius off. Measuring from
        // that inner rectangle and subtracting rho gives d, the signed distance to the rounded
        // outline, negative inside.
        const float hx = r.getWidth() / 2.0f - rho, hy = r.getHeight() / 2.0f - rho;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const float qx = std::abs((float) x + 0.5f - cxr) - hx, qy = std::abs((float) y + 0.5f - cyr) - hy;
                const float d = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - rho;
                // Coverage falls from 1 at half a feather inside the outline to 0 at half a
                // feather outside. With phi 4, d = -2 gives 1, d = 0 gives 0.5 and d = 1 gives
                // 0.25.
                const float coverage = std::clamp(0.5f - d / phi, 0.0f, 1.0f);
                if (coverage <= 0.0f)
                    continue;
                const auto alpha = (juce::uint8) std::min(255, (int) std::lround(coverage * (float) colour.getAlpha()));
                auto* px = reinterpret_cast<juce::PixelARGB*>(data.getPixelPointer(x, y));
                // PixelARGB holds premultiplied colour, so white at this alpha has the alpha value
                // in all four channels.
                px->setARGB(alpha, alpha, alpha, alpha);
            }
        image = store.keep(store.spriteCache(), key, image);
    }
    art::blit(g, image, P, { x0, y0 });
}

void Header::paint(juce::Graphics& g)
{
    const float s = scale;
    const float p = physicalScale(g);
    auto& store = Store::get();
    juce::Graphics::ScopedSaveState whole(g);
    // Text and shapes below leave rowOffset out because the origin carries it; the deck patches
    // have to subtract it again. The saved state puts the origin back on return.
    if (rowOffset != 0)
        g.setOrigin(0, rowOffset);
    const float rowY = layout.centreY + geometry.rowShift;

    // Title.
    if (spec.titleEnd > 0.0f)
    {
        // The callback is free to change clip, font or transform; this restores them before the
        // rest of the row is painted.
        juce::Graphics::ScopedSaveState saved(g);
        if (spec.paintTitle)
            spec.paintTitle(g, s);
    }
    else
    {
        drawLogo(g, juce::Rectangle<float>(layout.logoX, layout.logoY + geometry.rowShift, layout.logoWidth, layout.logoHeight) * s,
                 juce::Justification::centredLeft);
        g.setColour(theme.hairline.withAlpha((juce::uint8) 0x24));
        // One component pixel wide whatever the scale, with x on a whole pixel, so the hairline
        // does not thicken as the header grows.
        g.fillRect(juce::Rectangle<float>(roundAway(layout.ruleX * s), (layout.ruleY + geometry.rowShift) * s, 1.0f,
                                          layout.ruleHeight * s));
        // The width is found at design size and scaled with the box, with 6 units to spare and 90
        // as the least. A title 100 units wide at scale 1.5 gets 159 pixels.
        const float w = art::lineWidthOf(store.font(layout.titleSize, true, layout.titleTracking), spec.title);
        art::drawTextLine(g, store.font(layout.titleSize * s, true, layout.titleTracking), theme.text, spec.title,
                          juce::Rectangle<int>(roundEvenInt(layout.titleX * s),
                                               roundEvenInt((layout.titleY + geometry.rowShift) * s),
                                               roundEvenInt(std::max(w + 6.0f, 90.0f) * s),
                                               roundEvenInt(layout.titleHeight * s))
                              .toFloat(),
                          juce::Justification::centredLeft);
    }

    if (geometry.showSubtitle)
    {
        const float w = art::lineWidthOf(store.font(layout.subtitleSize, false, layout.subtitleTracking), spec.subtitle);
        art::drawTextLine(g, store.font(layout.subtitleSize * s, false, layout.subtitleTracking), theme.muted,
                          spec.subtitle,
                          juce::Rectangle<int>(roundEvenInt(geometry.subtitleX * s),
                                               roundEvenInt((layout.titleY + geometry.rowShift) * s),
                                               roundEvenInt((w + 6.0f) * s), roundEvenInt(layout.titleHeight * s))
                              .toFloat(),
                          juce::Justification::centredLeft);
    }

    if (spec.presetBox)
    {
        if (! geometry.arrowsHidden)
        {
            // The order of the tests sets the priority: disabled beats pressed, and pressed beats
            // hover. Without a cap the arrow is still drawn, in plain muted ink.
            const auto arrowInk = [this](const detail::Cap* cap)
            {
                if (cap == nullptr)
                    return theme.muted;
                if (! cap->isEnabled())
                    return disabledInk();
                if (cap->isDown())
                    return halfway(theme.textSecondary, theme.text);
                return cap->isOver() ? theme.text : theme.muted;
            };
            const float cy = rowY * s, a = layout.arrowSize * s;
            const juce::PathStrokeType stroke(layout.arrowStroke * s, juce::PathStrokeType::mitered,
                                              juce::PathStrokeType::butt);
            for (int side : { -1, 1 })
            {
                const float cx = roundAway((geometry.presetX + (side > 0 ? layout.arrowSpacing : 0.0f)) * s);
                // The sign of tip mirrors the chevron about cx. With a = 4 the right arrow runs
                // from cx - 2 to cx + 2 and is 8 pixels high.
                const float tip = side > 0 ? a / 2.0f : -a / 2.0f;
                juce::Path chevron;
                chevron.startNewSubPath(cx - tip, cy - a);
                chevron.lineTo(cx + tip, cy);
                chevron.lineTo(cx - tip, cy + a);
                g.setColour(arrowInk(side > 0 ? nextCap.get() : previousCap.get()));
                g.strokePath(chevron, stroke);
            }
        }

        // False while the button is held, so a press drops both the seat and the white ink, and
        // the name takes the halfway ink instead.
        const bool over = presetsCap != nullptr && presetsCap->isOver() && ! presetsCap->isDown();
        if (over)
        {
            // The seat hugs the name as shown: its width stops at the room available, because a
            // longer name is cut with an ellipsis below.
            const float w = art::lineWidthOf(store.font(layout.presetNameSize, true, 0.0f), presetName);
            paintSeat(g, { geometry.presetX + geometry.arrowsWidth - layout.seatMargin, layout.titleY + geometry.rowShift,
                           2.0f * layout.seatMargin + std::min(presetNameRoom(), w), layout.titleHeight });
        }
        // Set after paintSeat, which changes the opacity of the current fill.
        g.setColour(presetsCap != nullptr && presetsCap->isDown() ? halfway(theme.textSecondary, theme.text)
                    : over                                         ? juce::Colours::white
                                                                   : theme.text);
        g.setFont(store.font(layout.presetNameSize * s, true, 0.0f));
        g.drawText(presetName, roundEvenInt((geometry.presetX + geometry.arrowsWidth) * s),
                   roundEvenInt((layout.titleY + geometry.rowShift) * s), roundEvenInt(presetNameRoom() * s),
                   roundEvenInt(layout.titleHeight * s), juce::Justification::centredLeft, true);
    }

    g.setColour(theme.hairline.withAlpha((juce::uint8) 0x24));
    for (float x : geometry.rules)
        g.fillRect(juce::Rectangle<float>(roundAway(x * s), (layout.ruleY + geometry.rowShift) * s, 1.0f,
                                          layout.ruleHeight * s));

    const auto wordFont = store.font(layout.wordSize * s, false, 0.0f);
    const float fh = wordFont.getHeight();
    g.setFont(wordFont);
    for (size_t i = 0; i < geometry.items.size(); ++i)
    {
        // Words come first, then undo, then redo: with three words, item 3 is undo and item 4 is
        // redo. The lit flags run parallel to wordCaps, so they are read for words alone.
        const auto& item = geometry.items[i];
        const float cx = roundAway(item.x * s);
        const bool isWord = i < wordCaps.size();
        juce::Colour ink;
        if (isWord)
        {
            const auto* cap = wordCaps[i].get();
            // Skips the accent bar as well as the word.
            if (cap == nullptr)
                continue;
            const bool on = lit[i];
            if (cap->isDown())
                ink = on ? halfway(theme.textSecondary, theme.text) : halfway(theme.muted, theme.textSecondary);
            else if (cap->isOver())
                ink = on ? juce::Colours::white : theme.textSecondary;
            else
                ink = on ? theme.text : theme.muted;
        }
        else
        {
            const auto* cap = i == wordCaps.size() ? undoCap.get() : redoCap.get();
            if (cap == nullptr || ! cap->isEnabled())
                ink = disabledInk();
            else if (cap->isDown())
                ink = halfway(theme.muted, theme.textSecondary);
            else
                ink = cap->isOver() ? theme.textSecondary : theme.muted;
        }
        // The box is 300 units wide and two line heights tall around (cx, rowY), so centred text
        // lands on the point without being measured.
        art::drawTextLine(g, wordFont, ink, item.word,
                          juce::Rectangle<int>(roundEvenInt(cx - 150.0f * s), roundEvenInt(rowY * s - fh),
                                               roundEvenInt(300.0f * s), roundEvenInt(2.0f * fh))
                              .toFloat(),
                          juce::Justification::centred);
        if (isWord && lit[i])
        {
            g.setColour(theme.accent);
            g.fillRect(roundEvenInt(cx - 0.5f * layout.barWidth * s), roundEvenInt((rowY + layout.barOffset) * s),
                       roundEvenInt(layout.barWidth * s), roundEvenInt(layout.barHeight * s));
        }
    }

    paintCue(g);
    paintLamp(g, p);

    if (spec.options)
    {
        // A press counts as over, so the highlight stays while the button is held.
        const bool over = optionsCap != nullptr && (optionsCap->isOver() || optionsCap->isDown());
        const bool down = optionsCap != nullptr && optionsCap->isDown();
        const auto* set = spec.artSet.isNotEmpty() ? store.find(spec.artSet) : nullptr;
        if (set != nullptr && set->hasHeader)
        {
            // The art already shows the pits, so at rest there is nothing to paint. Hover or press
            // brightens a circle a quarter unit larger than the dot radius at each pit.
            if (over && set->frame.x >= 1 && set->frame.y >= 1)
            {
                const float u = layout.width / (float) set->frame.x;
                const float r = (layout.dotRadius + 0.25f) / u;
                std::vector<art::Lift> lifts;
                for (const auto& pit : set->pits)
                    lifts.push_back({ { pit.x - r, pit.y - r, 2.0f * r, 2.0f * r }, r,
                                      down ? theme.pitPressGain : theme.pitHoverGain, 0.0f });
                const float width = (float) getWidth();
                const int W = roundEvenInt(width * p);
                const int H = roundEvenInt(roundEven((float) set->frame.y * width / (float) set->frame.x) * p);
                const auto artSet = spec.artSet;
                const auto patch = store.ask(*this, getLocalBounds(),
                                             [artSet, W, H, lifts](Store& st) { return st.patch(artSet, {}, {}, W, H, lifts); },
                                             nullptr);
                if (patch.image.isValid())
                {
                    g.setOpacity(1.0f);
                    art::blit(g, patch.image, p,
                              { patch.rect.getX(), patch.rect.getY() - (int) std::lround((float) rowOffset * p) });
                }
            }
        }
        else
        {
            g.setColour(down ? halfway(theme.textSecondary, theme.text) : over ? theme.text : theme.textSecondary);
            // Without deck art the dots are drawn here, at pitsX and one dotSpacing to either
            // side.
            for (int i = -1; i <= 1; ++i)
            {
                const float cx = (geometry.pitsX + (float) i * layout.dotSpacing) * s, cy = geometry.pitsY * s;
                const float radius = layout.dotRadius * s;
                g.fillEllipse(cx - radius, cy - radius, 2.0f * radius, 2.0f * radius);
            }
        }
    }
}

} // namespace tamrel::family
