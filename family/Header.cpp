/*
 * Lays out a header row in design units and turns it into pixel bounds for the invisible buttons
 * that carry its clicks. The constructor makes the buttons; resolve() works out one Geometry by
 * calling layRow() with ever tighter settings until the row fits, and layoutParts() multiplies
 * that geometry by scale and adds rowOffset. fitWidth() or resized() chooses the scale first,
 * because resolve() reads it and layoutParts() reads both. The setters for the preset name, the
 * lit words, Undo and Redo and the update cue change their state and then repaint what it touches.
 */
#include "family/Header.h"

#include "family/Cards.h"
#include "family/TextWidth.h"
#include "family/art/Store.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace tamrel::family
{

namespace
{

using art::Store;

// The layout takes groups from right to left by falling number, so this key puts Undo and Redo
// rightmost as long as the spec's own groups stay below it.
constexpr int undoRedoGroup = 0x100000;

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
float roundAway(float v)
{
    return std::round(v);
}

int roundAwayInt(float v)
{
    return (int) std::lround(v);
}

} // namespace

Header::Header(Theme t, Spec s) : theme(std::move(t)), spec(std::move(s))
{
    // The strip itself lets clicks through; only its child caps take them.
    setInterceptsMouseClicks(false, true);
    setTitle(spec.title + " header");
    geometry.fits = true;

    if (spec.presetBox)
    {
        makeCap(previousCap, "Previous preset", "Previous preset", [this]
        {
            // The handler is copied before it is called, so it may replace or clear onPresetStep
            // while it runs. The other click handlers do the same.
            if (auto step = onPresetStep)
                step(-1);
        });
        makeCap(nextCap, "Next preset", "Next preset", [this]
        {
            if (auto step = onPresetStep)
                step(+1);
        });
        makeCap(presetsCap, "Presets", "Presets\nBrowse, save and manage presets.", [this]
        {
            if (auto open = onPresets)
                open();
        });
    }

    // One slot for each word, painted ones included. A painted word leaves its slot null, which
    // keeps the indices in step but means that users of wordCaps must check for null.
    wordCaps.resize(spec.words.size());
    for (size_t i = 0; i < spec.words.size(); ++i)
    {
        const auto& word = spec.words[i];
        if (word.painted)
            continue;
        const int index = (int) i;
        makeCap(wordCaps[i], word.word, word.tip, [this, index]
        {
            if (auto pick = onWord)
                pick(index);
        });
        // Replaces the whole-header repaint that makeCap() installed with one of this word's area.
        wordCaps[i]->onVisual = [this, index] { repaint(itemArea(index)); };
    }

    lit.assign(spec.words.size(), false);
    // baseLayout keeps the designed numbers. fitWidth() derives layout from it each time, so
    // repeated resizes do not add up.
    baseLayout = spec.layout;
    layout = baseLayout;

    if (spec.undoRedo)
    {
        const int undoIndex = (int) spec.words.size();
        makeCap(undoCap, "Undo", "Undo\nUndo the last change.", [this]
        {
            // The flag is tested as well as the handler, so a click that arrives while nothing can
            // be undone does nothing.
            if (auto act = onUndo; act && undoAvailable)
                act();
        });
        undoCap->onVisual = [this, undoIndex] { repaint(itemArea(undoIndex)); };
        makeCap(redoCap, "Redo", "Redo\nRedo the change you undid.", [this]
        {
            if (auto act = onRedo; act && redoAvailable)
                act();
        });
        redoCap->onVisual = [this, undoIndex] { repaint(itemArea(undoIndex + 1)); };
        // The flags already start false, but new caps start enabled. setUndoAvailable() compares
        // the caps too, so this call does disable them.
        setUndoAvailable(false, false);
    }

    if (spec.options)
        makeCap(optionsCap, "Options", "Options\nWindow size, settings and help.", [this]
        {
            if (auto open = onOptions)
                open();
        });

    // Over the update cue; shown only while an update is offered.
    makeCap(updateCap, "Update", "Update", [this]
    {
        if (auto open = onUpdate)
            open();
    });
    // makeCap() shows every cap it makes, so this one has to be hidden again. It exists in every
    // header, and setUpdateCue() and layoutParts() use it without a null check.
    updateCap->setVisible(false);

    resolve();
}

Header::~Header() = default;

// The slot owns the cap; the raw pointer captured for the focus ring is used only from that cap's
// own callback. The default onVisual repaints the whole header, and callers that know a smaller
// area replace it afterwards.
void Header::makeCap(CapSlot& slot, const juce::String& name, const juce::String& tip, std::function<void()> click)
{
    slot = std::make_unique<detail::Cap>(name);
    auto* cap = slot.get();
    cap->setTooltip(tip);
    cap->onVisual = [this] { repaint(); };
    cap->paintFocus = [this, cap](juce::Graphics& g)
    {
        g.setColour(theme.muted.withAlpha((juce::uint8) 0xd9));
        // The inset keeps the one-pixel stroke inside the cap's bounds, and the corner radius
        // follows the header's scale.
        g.drawRoundedRectangle(cap->getLocalBounds().toFloat().reduced(2.5f), 3.0f * scale, 1.0f);
    };
    cap->onClick = std::move(click);
    addAndMakeVisible(*cap);
}

// The font is taken at its design size, not the scaled one, so the result is in design units and
// can be added to layout numbers directly.
float Header::measure(const juce::String& text, float size, bool semibold, float tracking) const
{
    return lineWidth(Store::get().font(size, semibold, tracking), text);
}

bool Header::hasHeaderEntry() const
{
    if (spec.artSet.isEmpty())
        return false;
    const auto* set = Store::get().find(spec.artSet);
    return set != nullptr && set->hasHeader;
}

// The form comes from geometry.cueShort, so the answer is right only after resolve() has run for
// the current version.
juce::String Header::cueWords() const
{
    if (! showsUpdate())
        return {};
    return geometry.cueShort ? juce::String("Update") : "Update " + updateVersion;
}

float Header::cueWidthFor(const juce::String& words, float atScale) const
{
    // The room the lamp needs even without words: 12 + 3.6 + 1.5 = 17.1 units with the default
    // radius.
    const float lamp = 12.0f + layout.lampRadius + 1.5f;
    if (words.isEmpty())
        return lamp;
    // 13 units, but never below 11 pixels.
    const float c = std::max(11.0f / std::max(atScale, 0.1f), 13.0f);
    const float k = c / 13.0f;
    const auto font = Store::get().font(c, false, 0.0f);
    return measure(words, c, false, 0.0f) + 9.0f * k + 4.625f * k + 0.5f * cards::xHeight(font) + lamp;
}

float Header::cueLimit(const Geometry& g) const
{
    // 14 units left of the leftmost pit, which is where the bay begins; without pits the
    // layout's own bay.
    return g.bay.getX();
}

void Header::setUpdateCue(const juce::String& latestVersion)
{
    if (latestVersion == updateVersion)
        return;
    // The version is stored first because showsUpdate(), the tooltip and resolve() all read it.
    // The cue takes room from the row, so the geometry is worked out again before the caps are
    // placed.
    updateVersion = latestVersion;
    updateCap->setTooltip(showsUpdate() ? "Update\nVersion " + updateVersion + " is available." : juce::String("Update"));
    resolve();
    layoutParts();
    repaint();
}

// Rebuilds geometry from the layout, the art set, the words and the cue. It places no caps;
// layoutParts() has to follow for those to move.
void Header::resolve()
{
    // Remembered so that resized() and fitWidth() can skip the work at an unchanged scale. The
    // scale matters here because the cue has a minimum size in pixels.
    resolvedScale = scale;

    Geometry start;
    start.height = 48.0f;
    start.rowShift = 0.0f;
    start.pitsX = layout.pitsX;
    start.pitsY = layout.pitsY;
    start.bay = { layout.bayX, layout.bayY, layout.bayWidth, layout.bayHeight };
    start.fits = true;

    const auto* set = spec.artSet.isNotEmpty() ? Store::get().find(spec.artSet) : nullptr;
    if (set != nullptr && set->hasHeader)
    {
        const float h = set->headerHeight;
        start.height = h;
        // Without pits the row is centred on the artwork's height: a height of 56 with centreY 24
        // shifts it down by 4.
        if (set->pits.empty())
            start.rowShift = h / 2.0f - layout.centreY;
        else
        {
            // Converts pit x positions from the set's frame width to the layout's width. A frame
            // without a width leaves them as they are.
            const float ratio = set->frame.x > 0 ? layout.width / (float) set->frame.x : 1.0f;
            float minX = std::numeric_limits<float>::max(), maxX = std::numeric_limits<float>::lowest(), sumY = 0.0f;
            for (const auto& p : set->pits)
            {
                minX = std::min(minX, p.x * ratio);
                maxX = std::max(maxX, p.x * ratio);
                sumY += p.y;
            }
            const float meanY = sumY / (float) set->pits.size();
            start.rowShift = meanY - layout.centreY;
            start.pitsX = (minX + maxX) / 2.0f;
            start.pitsY = meanY;
            // Pits from 1060 to 1076 at a mean height of 24 give a bay from x 1046, 44 wide, and
            // from y 8, 32 high.
            start.bay = { minX - 14.0f, meanY - 16.0f, maxX - minX + 28.0f, 32.0f };
        }
    }
    else
        start.height = layout.height;

    // The order is the spec's words, then Undo, then Redo. layoutParts(), setUndoAvailable() and
    // the repaint callbacks find items by this index.
    std::vector<Item> items;
    for (const auto& w : spec.words)
    {
        Item item;
        item.word = w.word;
        item.group = w.group;
        item.x = w.x;
        // A painted word counts with its nominal width; the others are measured.
        item.textWidth = w.painted ? w.width : measure(w.word, layout.wordSize, false, 0.0f);
        item.left = w.x - w.width / 2.0f;
        item.right = std::max(w.x + w.width / 2.0f, item.left);
        items.push_back(item);
    }
    if (spec.undoRedo)
    {
        const float uW = measure("Undo", layout.wordSize, false, 0.0f);
        const float rW = measure("Redo", layout.wordSize, false, 0.0f);
        // Placed from 0 for now, since layRow() moves the group to its real position. With both
        // texts 30 wide and default padding, Undo spans 0 to 48 and Redo 52 to 100.
        Item undoItem { "Undo", undoRedoGroup, 0.0f, uW, 0.0f, uW + 2.0f * layout.undoPad };
        undoItem.x = (undoItem.left + undoItem.right) / 2.0f;
        Item redoItem { "Redo", undoRedoGroup, 0.0f, rW, undoItem.right + layout.undoGap, 0.0f };
        redoItem.right = redoItem.left + rW + 2.0f * layout.undoPad;
        redoItem.x = (redoItem.left + redoItem.right) / 2.0f;
        items.push_back(undoItem);
        items.push_back(redoItem);
    }

    // Tries the plain row first, then without preset arrows, then with narrower painted words, and
    // stops at the first that fits. level records how far it went (0, 2 or 5); at 5 the row may
    // still not fit.
    const auto attempt = [&](bool cueShort)
    {
        auto result = layRow(start, items, {}, cueShort);
        result.level = 0;
        if (spec.squeeze && ! result.fits)
        {
            Squeeze squeeze;
            if (spec.presetBox)
            {
                squeeze.arrowsHidden = true;
                result = layRow(start, items, squeeze, cueShort);
                result.level = 2;
            }
            if (! result.fits)
            {
                float slack = 0.0f;
                // The largest slack of any word is enough as the upper limit, because layRow()
                // stops each word at its own minWidth.
                for (const auto& w : spec.words)
                    if (w.painted && w.minWidth > 0.0f)
                        slack = std::max(slack, w.width - w.minWidth);
                if (slack > 0.0f)
                {
                    squeeze.wordShrink = slack;
                    float keep = slack;
                    if (layRow(start, items, squeeze, cueShort).fits)
                    {
                        // Bisects for the smallest shrink that fits. hi always fits and lo does
                        // not, since a shrink of 0 has just failed; 40 halvings narrow the gap to
                        // about the precision of a float.
                        float lo = 0.0f, hi = slack;
                        for (int round = 0; round < 40; ++round)
                        {
                            squeeze.wordShrink = (lo + hi) / 2.0f;
                            (layRow(start, items, squeeze, cueShort).fits ? hi : lo) = squeeze.wordShrink;
                        }
                        keep = hi;
                    }
                    squeeze.wordShrink = keep;
                    // The last width tried may have been one that failed, so the row is laid out
                    // once more with the value kept.
                    result = layRow(start, items, squeeze, cueShort);
                    result.level = 5;
                }
            }
        }
        return result;
    };

    // The full cue goes through all the squeeze steps before its preset room is judged; the short
    // cue then repeats them from the start.
    geometry = attempt(false);
    // The short cue ("Update") when the full one would squeeze the preset name.
    if (showsUpdate() && spec.presetBox && geometry.presetRoom < layout.presetComfortRoom)
        geometry = attempt(true);
}

// Lays the row from right to left and changes nothing in the header, so resolve() can call it
// repeatedly with the same start. items is a copy that is moved into the result.
Header::Geometry Header::layRow(const Geometry& start, std::vector<Item> items, Squeeze squeeze, bool cueShort) const
{
    auto g = start;

    if (squeeze.wordShrink > 0.0f)
        for (size_t i = 0; i < spec.words.size() && i < items.size(); ++i)
        {
            const auto& w = spec.words[i];
            if (! w.painted || w.minWidth <= 0.0f)
                continue;
            // The word narrows around its centre. With width 120, minWidth 80 and a shrink of 50
            // it stops at 80.
            const float width = std::max(w.width - squeeze.wordShrink, w.minWidth);
            auto& item = items[i];
            item.textWidth = width;
            item.left = item.x - width / 2.0f;
            item.right = std::max(item.x + width / 2.0f, item.left);
        }

    g.arrowsWidth = squeeze.arrowsHidden ? 0.0f : layout.arrowsWidth;
    g.arrowsHidden = squeeze.arrowsHidden;
    g.wordShrink = squeeze.wordShrink;

    g.cueShort = cueShort;
    const auto words = showsUpdate() ? (cueShort ? juce::String("Update") : "Update " + updateVersion) : juce::String();
    g.cueWidth = cueWidthFor(words, scale);
    g.cueLeft = cueLimit(g) - g.cueWidth;

    // The right limit of the row: 1046 - 8 = 1038 with the default bay, or 1100 - 10 - 8 = 1082
    // without options.
    float right = (spec.options ? g.bay.getX() : layout.width - 10.0f) - layout.bayGap;
    // A shown cue pushes the row to its left; the lamp alone sits in the last word's padding.
    if (showsUpdate())
        right = std::min(right, g.cueLeft - layout.bayGap);
    // Packed groups are placed by their text edges, so the last slot's padding is set aside here
    // and given back in last.right.
    if (spec.grouping == Grouping::packed)
        right -= layout.packedPad;

    // The set removes duplicates and sorts the groups; walking it backwards puts the highest
    // number on the right.
    std::set<int> keys;
    for (const auto& item : items)
        keys.insert(item.group);

    g.rules.clear();
    for (auto key = keys.rbegin(); key != keys.rend(); ++key)
    {
        // These pointers into items hold only because items does not grow or shrink while they are
        // in use.
        std::vector<Item*> members;
        for (auto& item : items)
            if (item.group == *key)
                members.push_back(&item);

        if (spec.grouping == Grouping::packed)
        {
            // Texts are placed first, from the right. With right at 1000, a text 40 wide is
            // centred on 980 and the next one ends at 946.
            for (auto it = members.rbegin(); it != members.rend(); ++it)
            {
                auto& item = **it;
                item.x = right - item.textWidth / 2.0f;
                right = item.x - item.textWidth / 2.0f - layout.packedGap;
            }
            const auto textLeft = [](const Item& i) { return i.x - i.textWidth / 2.0f; };
            const auto textRight = [](const Item& i) { return i.x + i.textWidth / 2.0f; };
            // Set before the loop because the first pass compares a.right with it. Neighbouring
            // slots then meet halfway between their texts, leaving no dead strip between buttons.
            members.front()->left = textLeft(*members.front()) - layout.packedPad;
            for (size_t i = 0; i + 1 < members.size(); ++i)
            {
                auto& a = *members[i];
                auto& b = *members[i + 1];
                const float mid = (textRight(a) + textLeft(b)) / 2.0f;
                a.right = std::max(mid, a.left);
                b.left = mid;
            }
            auto& last = *members.back();
            last.right = std::max(textRight(last) + layout.packedPad, last.left);
            right = textLeft(*members.front()) - layout.packedGroupGap;
        }
        else
        {
            float maxRight = std::numeric_limits<float>::lowest();
            for (auto* item : members)
                maxRight = std::max(maxRight, item->right);
            // The group moves as one block and keeps its designed spacing. If its rightmost edge
            // is 620 and the limit 1038, every member moves by 418.
            const float shift = right - maxRight;
            float left = std::numeric_limits<float>::max();
            for (auto* item : members)
            {
                item->x += shift;
                item->left += shift;
                item->right += shift;
                left = std::min(left, item->left);
            }
            if (spec.grouping == Grouping::gapped)
                right = left - layout.groupGap;
            else
            {
                // With the group starting at 900 and a ruleGap of 12, the rule stands at 888 and
                // the next group ends at 876. The leftmost group gets a rule too.
                g.rules.push_back(left - layout.ruleGap);
                right = left - 2.0f * layout.ruleGap;
            }
        }
    }

    // In a gapped row the last groupGap is taken back and presetGap used instead: a row starting
    // at 900 gives 876. The other groupings already left their gap in the loop.
    if (! keys.empty())
        g.rowLeft = spec.grouping == Grouping::gapped ? right + layout.groupGap - layout.presetGap : right;
    else
        g.rowLeft = spec.grouping == Grouping::ruled ? right - layout.presetGap : right;

    const bool ownTitle = spec.titleEnd <= 0.0f;
    const float titleEnd = ownTitle ? layout.titleX + measure(spec.title, layout.titleSize, true, layout.titleTracking)
                                    : spec.titleEnd;
    g.subtitleX = layout.subtitleX > 0.0f ? layout.subtitleX : roundAway(titleEnd + layout.subtitleGap);
    const float subtitleEnd = g.subtitleX + measure(spec.subtitle, layout.subtitleSize, false, layout.subtitleTracking);
    const bool hasSubtitle = ownTitle && spec.subtitle.isNotEmpty();

    g.showSubtitle = false;
    if (spec.presetBox)
    {
        if (! ownTitle)
            g.presetX = roundAway(titleEnd + layout.presetGap);
        else if (! hasSubtitle)
            g.presetX = layout.presetMinX;
        else
        {
            // Say the title ends at 230 and the subtitle at 340: the preset box starts at 254
            // without the subtitle or at 364 with it. With rowLeft 600 and arrows 36 wide, 200
            // units remain, at least 160, so the subtitle shows; with rowLeft 540 only 140 remain
            // and it goes.
            const float hidden = std::min(roundAway(titleEnd + layout.presetGap), layout.presetMinX);
            const float shown = std::max(roundAway(subtitleEnd + layout.presetGap), layout.presetMinX);
            g.showSubtitle = g.rowLeft - g.arrowsWidth - shown >= layout.presetComfortRoom;
            g.presetX = g.showSubtitle ? shown : hidden;
        }
        // The room is capped above but not below, so a crowded row can give a negative value,
        // which then fails the test for fits.
        g.presetRoom = std::min(g.rowLeft - g.arrowsWidth - g.presetX, layout.presetMaxRoom);
        g.fits = g.presetRoom >= layout.presetMinRoom;
    }
    else
    {
        // A gapped row without items has no gap in rowLeft yet, so it is added to the text's side
        // of the comparison.
        const float extra = keys.empty() && spec.grouping == Grouping::gapped ? layout.presetGap : 0.0f;
        g.showSubtitle = hasSubtitle && subtitleEnd + extra <= g.rowLeft;
        g.fits = titleEnd + extra <= g.rowLeft;
    }

    g.items = std::move(items);
    return g;
}

// Below minScale the header stops shrinking and lays itself out in fewer design units instead. A
// 744-pixel window at owner scale 0.6 with minScale 0.75 gets a layout 992 units wide.
void Header::fitWidth(int windowWidth, float owner)
{
    ownerScale = owner;
    const bool held = spec.minScale > ownerScale;
    const float s = held ? spec.minScale : ownerScale;
    const float designWidth = held ? (float) windowWidth / spec.minScale : baseLayout.width;

    if (designWidth != layout.width)
    {
        // The pits and the bay keep their distance from the right edge, so they move by the full
        // change in width.
        const float delta = designWidth - baseLayout.width;
        layout = baseLayout;
        layout.width = designWidth;
        layout.pitsX += delta;
        layout.bayX += delta;
        // Forces the resolve() below, since the layout may have changed while the scale has not.
        resolvedScale = 0.0f;
    }

    // A fixedScale above 0 also stops resized() from deriving the scale from the width.
    scale = fixedScale = s;
    if (scale != resolvedScale)
    {
        resolve();
        repaint();
    }

    const bool shorter = held && hasHeaderEntry();
    // A held header with artwork takes its height from the owner's scale while the row uses the
    // larger one, so the row is moved up. For 0.6 against 0.75 and a centre at 24 that is -3.6,
    // rounded to -4.
    const int offset = shorter ? roundAwayInt((ownerScale - s) * (layout.centreY + geometry.rowShift)) : 0;
    if (offset != rowOffset)
    {
        rowOffset = offset;
        repaint();
    }

    const int height = std::max(0, roundAwayInt(geometry.height * (shorter ? ownerScale : s)));
    // Comes last because a change of size calls resized(), which places the caps from the scale,
    // geometry and offset set above.
    setBounds(0, 0, windowWidth, height);
}

void Header::resized()
{
    // Only for a header that fitWidth() has not sized. A width of 0 is skipped, as it would give a
    // scale of 0.
    if (fixedScale <= 0.0f && getWidth() > 0)
        scale = (float) getWidth() / layout.width;
    if (scale != resolvedScale)
        resolve();
    layoutParts();
    prepareLampAt(pixelScale());
}

float Header::pixelScale() const
{
    float display = 1.0f;
    if (auto* peer = getPeer())
        display = (float) peer->getPlatformScaleFactor();
    const float s = juce::Component::getApproximateScaleFactorForComponent(this)
                    * juce::Desktop::getInstance().getGlobalScaleFactor() * display;
    // Without a peer the display factor stays 1, and the result never falls below one device pixel
    // per logical pixel.
    return std::max(1.0f, s);
}

void Header::layoutParts()
{
    // px serves x positions and all sizes; py adds rowOffset and is for y positions only, or
    // heights would change with the offset.
    const auto px = [this](float v) { return roundAwayInt(v * scale); };
    const auto py = [this](float v) { return roundAwayInt(v * scale) + rowOffset; };
    const float top = geometry.rowShift + layout.capTop;

    if (spec.presetBox)
    {
        const float p = geometry.presetX;
        if (spec.squeeze)
        {
            previousCap->setVisible(! geometry.arrowsHidden);
            nextCap->setVisible(! geometry.arrowsHidden);
        }
        previousCap->setBounds(px(p - 9.0f), py(top), px(17.0f), px(layout.capHeight));
        // With the default spacing the arrow caps touch without overlapping: for p at 322 they
        // cover 313 to 330 and 330 to 347.
        nextCap->setBounds(px(p + layout.arrowSpacing - 8.0f), py(top), px(17.0f), px(layout.capHeight));
        const float room = presetNameRoom();
        // The button follows the name's width plus 7 units on each side, at least 60 and at most
        // the room. The inner min keeps the lower bound from passing the upper one, which
        // std::clamp requires: a room of 30 gives 44 for both.
        const float box = std::clamp(measure(presetName, layout.presetNameSize, true, 0.0f) + 14.0f,
                                     std::min(room + 14.0f, 60.0f), room + 14.0f);
        presetsCap->setBounds(px(p + (geometry.arrowsHidden ? -7.0f : geometry.arrowsWidth - 7.0f)), py(top - 2.0f),
                              px(box), px(layout.capHeight + 4.0f));
    }

    for (size_t i = 0; i < geometry.items.size(); ++i)
    {
        // Indices past the words belong to Undo and then Redo. Painted words have no cap and are
        // skipped.
        detail::Cap* cap = i < wordCaps.size() ? wordCaps[i].get()
                           : i == wordCaps.size() ? undoCap.get()
                                                  : redoCap.get();
        if (cap == nullptr)
            continue;
        const auto& item = geometry.items[i];
        cap->setBounds(px(item.left), py(top), px(item.right - item.left), px(layout.capHeight));
    }

    if (optionsCap != nullptr)
        optionsCap->setBounds(px(geometry.bay.getX()), py(geometry.bay.getY()), px(geometry.bay.getWidth()),
                              px(geometry.bay.getHeight()));

    updateCap->setVisible(showsUpdate());
    // Over the cue's arrow and words; the lamp beside them is not part of the button.
    const float cueStart = geometry.cueLeft + 12.0f;
    updateCap->setBounds(px(cueStart), py(top), px(geometry.cueLeft + geometry.cueWidth - cueStart), px(layout.capHeight));
}

// Covers the full preset room and the soft edge around it, 13 units with the default layout, plus
// 2 pixels for rounding.
juce::Rectangle<int> Header::presetArea() const
{
    const float m = layout.seatMargin + layout.seatFeather + 2.0f;
    const juce::Rectangle<float> area(geometry.presetX + geometry.arrowsWidth - m, layout.titleY + geometry.rowShift - m,
                                      geometry.presetRoom + 2.0f * m, layout.titleHeight + 2.0f * m);
    return (area * scale).getSmallestIntegerContainer().expanded(2).translated(0, rowOffset);
}

void Header::setPresetName(const juce::String& name)
{
    if (name == presetName)
        return;
    juce::Rectangle<int> before;
    if (spec.presetBox)
        before = presetArea();
    presetName = name;
    if (presetsCap != nullptr)
        presetsCap->setDescription(name);
    // The name changes only the width of its button, not the row, so no resolve() is needed.
    layoutParts();
    if (spec.presetBox)
        repaint(before.getUnion(presetArea()).getIntersection(getLocalBounds()));
}

void Header::setUndoAvailable(bool canUndo, bool canRedo)
{
    const auto matches = [](const CapSlot& cap, bool on) { return cap == nullptr || cap->isEnabled() == on; };
    if (canUndo == undoAvailable && canRedo == redoAvailable && matches(undoCap, canUndo) && matches(redoCap, canRedo))
        return;
    undoAvailable = canUndo;
    redoAvailable = canRedo;
    if (undoCap != nullptr)
        undoCap->setEnabled(canUndo);
    if (redoCap != nullptr)
        redoCap->setEnabled(canRedo);
    const int words = (int) spec.words.size();
    // Without undoRedo, or before the first resolve(), these items do not exist.
    for (int i : { words, words + 1 })
        if (i < (int) geometry.items.size())
            repaint(itemArea(i).getIntersection(getLocalBounds()));
}

// Lights one word and puts out the others of its group; words of other groups keep their state. An
// index out of range changes nothing.
void Header::lightWord(int wordIndex)
{
    if (wordIndex < 0 || wordIndex >= (int) spec.words.size())
        return;
    const int group = spec.words[(size_t) wordIndex].group;
    for (size_t j = 0; j < spec.words.size(); ++j)
    {
        if (spec.words[j].group != group)
            continue;
        const bool on = (int) j == wordIndex;
        if (lit[j] == on)
            continue;
        lit[j] = on;
        // No notification is sent, so lighting a word from code does not act as a click.
        if (wordCaps[j] != nullptr)
            wordCaps[j]->setToggleState(on, juce::dontSendNotification);
        repaint(itemArea((int) j));
    }
}

// The pixel area that a word and its bar can cover, used for repaints. It measures with the scaled
// font, and an unknown index gives an empty rectangle.
juce::Rectangle<int> Header::itemArea(int itemIndex) const
{
    if (itemIndex < 0 || itemIndex >= (int) geometry.items.size())
        return {};
    const auto& item = geometry.items[(size_t) itemIndex];
    const auto font = Store::get().font(layout.wordSize * scale, false, 0.0f);
    const float tw = lineWidth(font, item.word);
    const float th = font.getHeight();
    const float cx = roundAway(item.x * scale);
    const float cy = (layout.centreY + geometry.rowShift) * scale;
    // At scale 1, a text 40 wide centred on 980 reaches from 958 to 1002; a text narrower than the
    // bar takes the bar's width. The result adds 2 pixels on each side.
    const float hw = std::max(layout.barWidth * scale / 2.0f, tw / 2.0f) + 2.0f * scale;
    const int left = (int) std::floor(cx - hw), right = (int) std::ceil(cx + hw);
    const int top = (int) std::floor(cy - th);
    const int bottom = (int) std::ceil(std::max(cy + (layout.barOffset + layout.barHeight) * scale, cy + th));
    return { left - 2, top + rowOffset - 2, std::max(0, right - left + 4), std::max(0, bottom - top + 4) };
}

} // namespace tamrel::family
