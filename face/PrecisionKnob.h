#pragma once

#include "face/FaceArt.h"
#include "family/art/KnobSprite.h"
#include "loomkit/ui/FeelSlider.h"
#include "loomkit/ui/ParameterValueEntry.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

namespace tsnui
{

// The product's parameter knob: a rotary slider, an exact-value readout and a caption bound to
// one parameter. Every interaction runs the owner's beforeInteraction first; the hook may hide,
// disable or delete the knob, and every step after it checks that the knob is still there.
// Message thread only.
class PrecisionKnob : public juce::Component
{
public:
    enum class Layout
    {
        sideBySide = 0,
        stacked = 1,
        stackedSmall = 2
    };

    // The rotary control: the toolkit slider behind a guard.
    class Slider : public loomkit::ui::FeelSlider
    {
    public:
        Slider() = default;

        void mouseDown(const juce::MouseEvent&) override;
        void mouseDrag(const juce::MouseEvent&) override;
        void mouseUp(const juce::MouseEvent&) override;
        void mouseDoubleClick(const juce::MouseEvent&) override;
        void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
        void paint(juce::Graphics&) override;
        bool keyPressed(const juce::KeyPress&) override;

        // True when the slider may act: enabled, the guard agrees, and it is still there and
        // enabled afterwards.
        bool preflight();

        // Ends a drag whose release has not arrived (hands the last event to the toolkit's
        // mouse-up, which ends the drag's host gesture).
        void endDrag();
        bool settleForPress();

        std::function<bool()> interactionGuard;
        bool selfPaint = true;
        bool dragActive = false;
        std::optional<juce::MouseEvent> lastEvent;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Slider)
    };

    // The exact-value box under the knob; the depth rail uses it alone too.
    class Readout : public loomkit::ui::ParameterValueEntry
    {
    public:
        Readout(juce::RangedAudioParameter& parameter, const juce::String& label, const juce::String& tooltip,
                tamrel::GuardedUndo* undo);

        // Switches to the knob look (for good) and restyles.
        void setLook(float scale, juce::Colour light, int justification);

        // Leaves editing (dropping an error) and ends the box's own step gesture.
        void endEntry();

        void paint(juce::Graphics&) override;
        void resized() override;

        // The number and unit a display text splits into (at its last space, from index 1).
        struct Parts
        {
            juce::String number, unit;
        };
        static Parts split(const juce::String& text);

        // The display text as the knob look lays it out in a box `width` wide.
        struct Measured
        {
            juce::String number, unit;
            juce::Font numberFont, unitFont;
            float numberWidth = 0.0f, unitWidth = 0.0f, gap = 0.0f, total = 0.0f, startX = 0.0f;
        };
        static Measured measure(const juce::String& text, float scale, int justification, float width);

        std::function<juce::String(float)> textFunction;
        bool hasLook = false;
        int justification = 0;
        juce::Colour light { 0xff6fd8ff };

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Readout)
    };

    PrecisionKnob(juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, const juce::String& label,
                  double resetValue, loomkit::ui::FeelSpec feel, Layout layout);
    ~PrecisionKnob() override;

    void setRing(int slot, bool bipolar, juce::Component* anchor);

    // Frame cell size (design pixels) of the knob art of a size; size x 1.5 without art.
    static float frameOf(int size);
    // Switches to the placed look (for good) and sets the bounds around the centre.
    void place(juce::Point<float> centre, int size, float scale, float captionOffset, float readoutOffset,
               float readoutWidth);
    // Queues the sprite frame the next paint needs.
    void prepareSprite();
    // The sprite frame of a value proportion for a filmstrip of `frames` frames.
    static int frameIndex(double proportion, int frames);
    tamrel::family::art::Glow glowNow() const;

    // The value ring's angles (radians, clockwise from twelve) and whether it shows at all.
    struct RingAngles
    {
        float start = 0.0f, value = 0.0f;
        bool drawn = false;
    };
    static RingAngles ringAngles(double proportion, bool bipolar);
    void endInteraction();
    // False only when the knob was destroyed while its interaction was ended.
    bool setAvailable(bool available);
    void setLight(juce::Colour colour);

    // 0 rest, 1 hover, 2 pressed.
    int stateNow() const;
    static float glowStrength(int state);

    // Where a placed knob goes (parent coordinates) for a frame cell of `frame` design pixels.
    static juce::Rectangle<int> placedBounds(juce::Point<float> centre, float frame, float scale, float captionOffset,
                                             float readoutOffset, float readoutWidth);

    // The children of a placed knob, in its local coordinates (c: the centre there).
    struct PlacedLayout
    {
        juce::Rectangle<int> spriteArea, slider, readout;
    };
    static PlacedLayout placedLayout(juce::Point<float> c, float frame, int size, float scale, float readoutOffset,
                                     float readoutWidth);

    // The children of a knob that was never placed.
    struct UnplacedLayout
    {
        juce::Rectangle<int> caption, readout, slider;
        juce::Justification captionJustification { juce::Justification::centred };
    };
    static UnplacedLayout unplacedLayout(Layout layout, int width, int height);

    void visibilityChanged() override;
    void enablementChanged() override;
    void paint(juce::Graphics&) override;
    void resized() override;

    std::function<void()> beforeInteraction;
    Slider slider;

    Readout& getReadout() noexcept { return readout; }
    juce::Rectangle<int> getSpriteArea() const noexcept { return spriteArea; }
    bool isBusy() const noexcept { return busy; }

private:
    bool sliderGuard();
    void prepareReadout();
    void repaintSpriteArea();
    void layoutUnplaced();

    bool busy = false;
    Readout readout;
    Layout layout;
    juce::Label caption;
    juce::String label;
    juce::Colour light { 0xffffa94d };
    bool placed = false;
    bool bipolar = false;
    int size = 56;
    int ringSlot = -1;
    float scale = 1.0f;
    float captionOffset = -58.0f, readoutOffset = 58.0f, readoutWidth = 76.0f;
    juce::Point<float> centre;
    juce::Rectangle<int> spriteArea;
    juce::Component* glassAnchor = nullptr;
    tamrel::family::art::KnobSprite sprite;
    tsn::face::RingMemo ringMemo;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PrecisionKnob)
};

} // namespace tsnui
