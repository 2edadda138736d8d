#pragma once

#include "family/Cap.h"
#include "family/Theme.h"
#include "family/art/Glow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tamrel::family
{

// One header word: a button (or, painted, a slot the header draws itself).
struct HeaderWord
{
    juce::String word;
    juce::String tip;  // first line: the card's title; the rest: its body
    float x = 0.0f;     // designed centre
    float width = 0.0f; // nominal width: the slot is x +- width / 2
    int group = 0;      // words of one group are laid out together
    bool painted = false;
    float minWidth = 0.0f; // smallest width a painted word shrinks to; 0: never shrinks
};

// The header's layout numbers in design units. The defaults describe an 1100-unit header.
struct HeaderLayout
{
    float width = 1100.0f, height = 48.0f, centreY = 24.0f;
    float logoX = 16.0f, logoY = 12.0f, logoWidth = 110.0f, logoHeight = 24.0f;
    float ruleX = 128.0f, ruleY = 14.0f, ruleHeight = 20.0f;
    float titleY = 12.0f, titleHeight = 24.0f, titleX = 144.0f;
    float titleSize = 12.0f, titleTracking = 0.16f;
    float subtitleX = 0.0f, subtitleGap = 9.5f, subtitleSize = 11.0f, subtitleTracking = 0.14f;
    float presetMinX = 322.0f, presetGap = 24.0f;
    float arrowSize = 3.5f, arrowStroke = 1.2f;
    float presetNameSize = 14.0f, presetMaxRoom = 300.0f;
    float seatMargin = 8.0f, seatRadius = 5.0f, seatFeather = 3.0f;
    float presetComfortRoom = 160.0f, presetMinRoom = 64.0f;
    float wordSize = 13.0f, capTop = 10.0f, capHeight = 28.0f;
    float barOffset = 11.0f, barWidth = 20.0f, barHeight = 2.0f;
    float groupGap = 30.0f, ruleGap = 12.0f;
    float packedGap = 14.0f, packedGroupGap = 32.0f, packedPad = 7.0f;
    float undoPad = 9.0f, undoGap = 4.0f, bayGap = 8.0f;
    float lampRadius = 3.6f;
    float pitsX = 1068.0f, pitsY = 24.0f;
    float dotSpacing = 8.0f, dotRadius = 1.7f;
    float bayX = 1046.0f, bayY = 8.0f, bayWidth = 44.0f, bayHeight = 32.0f;
    float arrowSpacing = 16.0f, arrowsWidth = 36.0f;
};

// The strip across the top of the editor: title, preset box, word groups, Undo and Redo and
// the lamp bay that opens the options. A product describes it in a Spec; the header fits it
// to the window's width and places invisible caps over what it paints.
class Header : public juce::Component
{
public:
    enum class Grouping { gapped = 0, ruled = 1, packed = 2 };

    struct Spec
    {
        juce::String title;
        juce::String subtitle;
        std::vector<HeaderWord> words;
        juce::String artSet;
        bool presetBox = true;
        bool options = true;
        HeaderLayout layout;
        Grouping grouping = Grouping::gapped;
        bool undoRedo = true;
        float titleEnd = 0.0f; // > 0: paintTitle draws the title, which ends here
        std::function<void(juce::Graphics&, float)> paintTitle;
        float minScale = 0.0f;
        bool squeeze = false;
    };

    struct Item
    {
        juce::String word;
        int group = 0;
        float x = 0.0f, textWidth = 0.0f, left = 0.0f, right = 0.0f;
    };

    struct Geometry
    {
        float height = 48.0f, rowShift = 0.0f, pitsX = 0.0f, pitsY = 0.0f;
        juce::Rectangle<float> bay;
        std::vector<Item> items;
        std::vector<float> rules;
        float subtitleX = 0.0f, presetX = 0.0f, presetRoom = 0.0f, rowLeft = 0.0f;
        bool showSubtitle = false, fits = true;
        float arrowsWidth = 0.0f;
        bool arrowsHidden = false;
        float wordShrink = 0.0f;
        int level = 0;
        // The update cue's place, right-aligned on the row's content limit: just the status
        // lamp while no update shows.
        float cueLeft = 0.0f, cueWidth = 0.0f;
        bool cueShort = false;
    };

    struct Squeeze
    {
        bool arrowsHidden = false;
        float wordShrink = 0.0f;
    };

    // The status lamp's sprite: its glow and its width in device pixels (0: no lamp).
    struct LampAsk
    {
        art::Glow glow;
        int size = 0;
    };

    Header(Theme theme, Spec spec);
    ~Header() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // Makes the status lamp's sprite for the current state at a device scale.
    void prepareLampAt(float deviceScale);
    LampAsk lampAsk(float deviceScale) const;
    juce::String lampKey(const LampAsk& ask) const;
    // The soft highlight behind the preset name, over a rectangle in design units.
    void paintSeat(juce::Graphics& g, juce::Rectangle<float> area) const;

    // The owner tells the window's width and its own scale (window width / 1240).
    void fitWidth(int windowWidth, float ownerScale);
    void resolve();
    void layoutParts();
    void setPresetName(const juce::String& name);
    void setUndoAvailable(bool canUndo, bool canRedo);
    void lightWord(int wordIndex);
    juce::Rectangle<int> itemArea(int itemIndex) const;
    float presetNameRoom() const { return geometry.presetRoom; }

    std::function<void(int)> onPresetStep;
    std::function<void()> onPresets, onOptions, onUndo, onRedo;
    std::function<void(int)> onWord;
    std::function<void()> onUpdate; // the update cue was clicked

    // Shows the update cue for a newer version ("Update 1.2.0", or "Update" where room is
    // short) and lights the status lamp; an empty version hides it.
    void setUpdateCue(const juce::String& latestVersion);
    const juce::String& getUpdateVersion() const noexcept { return updateVersion; }
    bool showsUpdate() const noexcept { return updateVersion.isNotEmpty(); }
    // The cue's words in the current form ("" while none shows).
    juce::String cueWords() const;

    const Spec& getSpec() const noexcept { return spec; }
    const HeaderLayout& workingLayout() const noexcept { return layout; }
    const Geometry& getGeometry() const noexcept { return geometry; }
    float getScale() const noexcept { return scale; }
    int getRowOffset() const noexcept { return rowOffset; }
    const juce::String& getPresetName() const noexcept { return presetName; }
    bool isLit(int word) const { return word >= 0 && word < (int) lit.size() && lit[(size_t) word]; }
    bool isUndoAvailable() const noexcept { return undoAvailable; }
    bool isRedoAvailable() const noexcept { return redoAvailable; }

    detail::Cap* previous() const noexcept { return previousCap.get(); }
    detail::Cap* next() const noexcept { return nextCap.get(); }
    detail::Cap* presets() const noexcept { return presetsCap.get(); }
    detail::Cap* undo() const noexcept { return undoCap.get(); }
    detail::Cap* redo() const noexcept { return redoCap.get(); }
    detail::Cap* options() const noexcept { return optionsCap.get(); }
    detail::Cap* update() const noexcept { return updateCap.get(); }
    detail::Cap* wordCap(int i) const { return i >= 0 && i < (int) wordCaps.size() ? wordCaps[(size_t) i].get() : nullptr; }

    Theme theme;

private:
    using CapSlot = std::unique_ptr<detail::Cap>;

    void makeCap(CapSlot& slot, const juce::String& name, const juce::String& tip, std::function<void()> click);
    Geometry layRow(const Geometry& start, std::vector<Item> items, Squeeze squeeze, bool cueShort) const;
    float pixelScale() const;
    float measure(const juce::String& text, float size, bool semibold, float tracking) const;
    juce::Rectangle<int> presetArea() const;
    bool hasHeaderEntry() const;
    float cueWidthFor(const juce::String& words, float atScale) const;
    float cueLimit(const Geometry& g) const;
    void paintCue(juce::Graphics& g) const;
    void paintLamp(juce::Graphics& g, float deviceScale) const;
    juce::Colour disabledInk() const;

    Spec spec;
    HeaderLayout layout, baseLayout;
    Geometry geometry;
    float scale = 1.0f, fixedScale = 0.0f, resolvedScale = 0.0f, ownerScale = 1.0f;
    int rowOffset = 0;
    juce::String presetName;
    std::vector<bool> lit;
    bool undoAvailable = false, redoAvailable = false;
    juce::String updateVersion;
    CapSlot previousCap, nextCap, presetsCap, undoCap, redoCap, optionsCap, updateCap;
    // The last lamp sprite made, and the lamp key it was made for (a paint may refresh it).
    mutable juce::Image lampImage;
    mutable juce::String lampImageKey;
    std::vector<CapSlot> wordCaps;

    JUCE_DECLARE_NON_COPYABLE(Header)
};

} // namespace tamrel::family
