#pragma once

#include <array>
#include <cstdint>

#include <juce_gui_basics/juce_gui_basics.h>

namespace loomkit::glass
{

// The toolkit's dark glass look: dark glass chips for buttons and combo boxes,
// a lit pill for buttons that are on, knob caps from a sprite cache, accent
// arcs and fills. The product's look derives from it; its owner sets the
// accent pair whenever its light changes.
class GlassLookAndFeel : public juce::LookAndFeel_V4
{
public:
    static constexpr int capSlotCount = 24;

    // One cached knob-cap sprite.
    struct CapSlot
    {
        int size = 0;            // cap diameter asked for, logical pixels
        juce::Colour light;      // quantised light the sprite was drawn for
        juce::Image image;
        float scale = 0.0f;      // pixels per logical pixel
        std::uint64_t lastUse = 0;
    };

    GlassLookAndFeel();
    ~GlassLookAndFeel() override;

    // The light: lit pills, fills, arcs, focus rings and the caps' light; and
    // the bright end of accent gradients. Set both together.
    juce::Colour accent;
    juce::Colour accentLight;

    // The default bright partner of `accent`: each channel moved towards white,
    // 255 - (255 - c) * 0.74074, truncated; alpha kept.
    static juce::Colour accentLightFor(juce::Colour accent);

    // The light as the cap cache keys it: hue to the nearest 1/24, saturation
    // and brightness to the nearest 1/16, opaque.
    static juce::Colour quantisedLight(juce::Colour light);

    // Height of a slider's value text: 10.5 when the component's property
    // "lkTightValue" is true, else 13.5.
    static float valueTypeFor(const juce::Component& component);

    // The cached cap sprite of diameter `size` at `scale` pixels per logical
    // pixel, drawn for the current accent. Valid until its slot is drawn again;
    // a null image when none could be made.
    const juce::Image& capSpriteFor(int size, float scale);

    std::array<CapSlot, capSlotCount> capSlots {};
    std::uint64_t capUseCount = 0;

    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                              bool highlighted, bool down) override;
    juce::Font getTextButtonFont(juce::TextButton&, int buttonHeight) override;
    void drawButtonText(juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    juce::Font getPopupMenuFont() override;
    void drawComboBox(juce::Graphics&, int width, int height, bool isButtonDown, int buttonX,
                      int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont(juce::ComboBox&) override;
    void drawLabel(juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont(juce::Label&) override;
    void drawLinearSlider(juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                          float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                          juce::Slider&) override;
    void drawRotarySlider(juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox(juce::Slider&) override;

private:
    void drawCap(juce::Graphics&, int size, float scale, juce::Point<float> centre);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(GlassLookAndFeel)
};

} // namespace loomkit::glass
