/*
 * Takes pictures of the look's components and painting primitives and saves them as PNG files. A
 * section builds a short-lived specimen and hands it to shoot(), which puts it on the shared
 * stage, applies a pose, takes both scales and clears the stage again. The shots gather in one
 * list in the order the sections run. render() starts that list afresh and write() only reads it,
 * so render() must run before there is anything to save.
 */
#include "Gallery.h"

#include <memory>

#include "ContactSheet.h"
#include "PaintedSpecimen.h"
#include "PressableComboBox.h"
#include "loomkit/glass/BrandFont.h"
#include "loomkit/glass/GlassPainting.h"
#include "loomkit/glass/GlassPalette.h"
#include "loomkit/glass/LightMix.h"

namespace belvarine::gallery
{
namespace
{

using loomkit::glass::GlassLookAndFeel;

// Lights the product's engines take on, beside the toolkit's default accent.
const juce::Colour blueLight { 0xff3d9df2 };
const juce::Colour greenLight { 0xff45d483 };
const juce::Colour violetLight { 0xffa070ff };

std::unique_ptr<juce::Slider> makeLinear(juce::Slider::SliderStyle style, int width, int height, double value)
{
    auto slider = std::make_unique<juce::Slider>(style, juce::Slider::NoTextBox);
    // The range is set before the value because setValue() clamps to the range in force.
    slider->setRange(0.0, 1.0);
    slider->setValue(value, juce::dontSendNotification);
    slider->setSliderSnapsToMousePosition(false); // a press must not move the thumb
    slider->setSize(width, height);
    return slider;
}

// `value` is a fraction of the full range, as in makeLinear(): 0.7 sets the knob to 70, shown as
// "70 %".
std::unique_ptr<juce::Slider> makeRotary(int width, int height, bool textBox, double value)
{
    auto slider = std::make_unique<juce::Slider>(juce::Slider::RotaryHorizontalVerticalDrag,
                                                 textBox ? juce::Slider::TextBoxBelow : juce::Slider::NoTextBox);
    slider->setRange(0.0, 100.0, 1.0);
    slider->setTextValueSuffix(" %");
    if (textBox)
        slider->setTextBoxStyle(juce::Slider::TextBoxBelow, false, 72, 20);
    slider->setValue(value * 100.0, juce::dontSendNotification);
    slider->setSize(width, height);
    return slider;
}

// Gives the point where hover and press have to land to hit the thumb. The slider reports its
// position along the track only, so the other axis takes the middle. The size must already be set,
// since the position depends on it.
juce::Point<float> thumbOf(const juce::Slider& slider)
{
    const auto position = static_cast<float>(slider.getPositionOfValue(slider.getValue()));
    if (slider.getSliderStyle() == juce::Slider::LinearVertical)
        return { static_cast<float>(slider.getWidth()) / 2.0f, position };
    return { position, static_cast<float>(slider.getHeight()) / 2.0f };
}

juce::Point<float> centreOf(const juce::Component& component)
{
    return component.getLocalBounds().getCentre().toFloat();
}

// Sprites are rendered in physical pixels, so the size is divided by the scale to map one sprite
// pixel to one device pixel: 80 pixels at scale 2 cover 40 units around `centre`. An invalid
// sprite draws nothing.
void drawSprite(juce::Graphics& g, const juce::Image& sprite, juce::Point<float> centre)
{
    if (! sprite.isValid())
        return;
    const float scale = std::max(g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0f);
    const float w = static_cast<float>(sprite.getWidth()) / scale;
    const float h = static_cast<float>(sprite.getHeight()) / scale;
    // Images are drawn with the current opacity, which an earlier colour or fill may have lowered.
    g.setOpacity(1.0f);
    g.drawImageTransformed(sprite, juce::AffineTransform::scale(1.0f / scale)
                                       .translated(centre.x - w / 2.0f, centre.y - h / 2.0f));
}

} // namespace

Gallery::Gallery()
{
    stage.setLookAndFeel(&look);
}

Gallery::~Gallery()
{
    // The stage is emptied and detached while the look still exists, so it holds no reference to
    // the look when the members are destroyed.
    stage.clear();
    stage.setLookAndFeel(nullptr);
}

// The result refers to the member list, so the next call replaces its contents under anyone still
// holding it. The order of the sections is also the order of the groups on the contact sheet.
const std::vector<Shot>& Gallery::render()
{
    shots.clear();
    buttons();
    comboBoxes();
    labels();
    linearSliders();
    rotarySliders();
    lightChanges();
    primitives();
    parameterControls();
    toolkit();
    echoStage();
    face();
    cards();
    controllerSheet();
    header();
    machineBay();
    faceControls();
    engineControls();
    engineColumn();
    editorWindow();
    editorActions();
    presetBox();
    return shots;
}

// The specimen is only borrowed and has to live until this returns. `at` is in the specimen's own
// coordinates and counts for hover and pressed alone; the other poses ignore it.
void Gallery::shoot(const juce::String& group, const juce::String& state, juce::Component& specimen, Pose pose,
                    juce::Point<float> at)
{
    // The specimen is presented before it is posed, because hover, press and focus all go through
    // the stage.
    stage.present(specimen);
    switch (pose)
    {
        case Pose::rest: break;
        case Pose::hover: stage.hover(at); break;
        case Pose::pressed:
            specimen.setMouseClickGrabsKeyboardFocus(false); // show the press alone, not the focus it would take
            stage.press(at);
            break;
        case Pose::focused: stage.focus(specimen); break;
        case Pose::disabled: specimen.setEnabled(false); break;
    }

    // Both scales are taken in the same pose, so the pair differs in resolution and not in state.
    shots.push_back({ group, state, stage.snapshot(1.0f), stage.snapshot(2.0f) });

    // Callers destroy their specimen right after this call, so it must be off the stage by then.
    // It is handed back enabled, whatever state it came in with.
    stage.clear();
    specimen.setEnabled(true);
}

// Wraps a paint function in a component so that primitives take the same path as real controls, in
// the rest pose. The painter runs for both scales and must give the same drawing each time.
void Gallery::shootPainted(const juce::String& group, const juce::String& state, int width, int height,
                           std::function<void(juce::Graphics&, juce::Rectangle<float>)> painter)
{
    PaintedSpecimen specimen(width, height, std::move(painter));
    shoot(group, state, specimen);
}

void Gallery::buttons()
{
    // A fresh button for each picture keeps the hover, focus or toggle of one shot out of the
    // next.
    const auto take = [this](const juce::String& state, bool toggled, Pose pose)
    {
        juce::TextButton button("ECHO");
        button.setSize(104, 34);
        button.setToggleState(toggled, juce::dontSendNotification);
        shoot("button", state, button, pose, centreOf(button));
    };

    take("rest", false, Pose::rest);
    take("hover", false, Pose::hover);
    take("pressed", false, Pose::pressed);
    take("focused", false, Pose::focused);
    take("disabled", false, Pose::disabled);
    take("toggled", true, Pose::rest);
    take("toggled hover", true, Pose::hover);
    take("toggled pressed", true, Pose::pressed);
    take("toggled focused", true, Pose::focused);
    take("toggled disabled", true, Pose::disabled);

    juce::TextButton longText("FREEZE THE REPEATS");
    // The same size as the short buttons, so the picture shows how the look fits text that is too
    // long for it.
    longText.setSize(104, 34);
    shoot("button", "long text", longText);
}

void Gallery::comboBoxes()
{
    const auto take = [this](const juce::String& state, Pose pose, bool down)
    {
        PressableComboBox box;
        box.addItem("Dual", 1);
        box.addItem("Ping-pong", 2);
        box.addItem("Serial", 3);
        box.addItem("Mid/Side", 4);
        // Item ids start at 1 because a ComboBox uses 0 for no selection; 2 selects "Ping-pong".
        box.setSelectedId(2, juce::dontSendNotification);
        box.showDown = down;
        box.setSize(170, 30);
        shoot("combo box", state, box, pose, centreOf(box));
    };

    take("rest", Pose::rest, false);
    take("hover", Pose::hover, false);
    // The down state comes from `showDown` under a plain hover, since a real press on a combo box
    // would open its popup menu.
    take("pressed", Pose::hover, true);
    take("focused", Pose::focused, false);
    take("disabled", Pose::disabled, false);
}

void Gallery::labels()
{
    const auto take = [this](const juce::String& state, Pose pose)
    {
        juce::Label label({}, "FEEDBACK");
        label.setFont(loomkit::brandFont(13.0f, false));
        label.setSize(130, 24);
        shoot("label", state, label, pose);
    };

    take("rest", Pose::rest);
    take("disabled", Pose::disabled);
}

void Gallery::linearSliders()
{
    for (const double value : { 0.0, 0.5, 1.0 })
    {
        auto slider = makeLinear(juce::Slider::LinearHorizontal, 200, 20, value);
        shoot("linear slider", "value " + juce::String(value), *slider);
    }
    for (const auto pose : { Pose::hover, Pose::pressed, Pose::focused, Pose::disabled })
    {
        // Indexed by the value of Pose, so the names must keep the order of the enum:
        // Pose::pressed is 2 and gives "pressed". "rest" holds place 0 although this loop does not
        // ask for it.
        static const char* const names[] = { "rest", "hover", "pressed", "focused", "disabled" };
        auto slider = makeLinear(juce::Slider::LinearHorizontal, 200, 20, 0.5);
        shoot("linear slider", names[static_cast<int>(pose)], *slider, pose, thumbOf(*slider));
    }
    // `cross` is the height across the track; 15 and 30 lie on either side of the 20 used above.
    for (const int cross : { 15, 30 })
    {
        auto slider = makeLinear(juce::Slider::LinearHorizontal, 200, cross, 0.5);
        shoot("linear slider", "cross " + juce::String(cross), *slider);
    }

    for (const double value : { 0.0, 0.5, 1.0 })
    {
        // The sides trade roles here: 24 across and 150 along the track.
        auto slider = makeLinear(juce::Slider::LinearVertical, 24, 150, value);
        shoot("vertical slider", "value " + juce::String(value), *slider);
    }
    for (const auto pose : { Pose::hover, Pose::pressed, Pose::focused, Pose::disabled })
    {
        static const char* const names[] = { "rest", "hover", "pressed", "focused", "disabled" };
        auto slider = makeLinear(juce::Slider::LinearVertical, 24, 150, 0.5);
        shoot("vertical slider", names[static_cast<int>(pose)], *slider, pose, thumbOf(*slider));
    }
}

void Gallery::rotarySliders()
{
    static const char* const names[] = { "rest", "hover", "pressed", "focused", "disabled" };

    for (const double value : { 0.0, 0.5, 1.0 })
    {
        auto knob = makeRotary(104, 128, true, value);
        shoot("rotary knob", "value " + juce::String(value), *knob);
    }
    for (const auto pose : { Pose::hover, Pose::pressed, Pose::focused, Pose::disabled })
    {
        auto knob = makeRotary(104, 128, true, 0.5);
        // The aim is the middle of the dial, not of the component: the text box takes the lowest
        // 20 of 128, which leaves 108 and a centre at y 54.
        shoot("rotary knob", names[static_cast<int>(pose)], *knob, pose, { 52.0f, 54.0f });
    }
    {
        auto knob = makeRotary(104, 128, true, 0.5);
        knob->getProperties().set("lkTightValue", true);
        knob->setTextBoxStyle(juce::Slider::TextBoxBelow, false, 72, 20); // the value box picks up the tight size
        shoot("rotary knob", "tight value", *knob);
    }

    for (const double value : { 0.0, 0.5, 1.0 })
    {
        auto knob = makeRotary(64, 64, false, value);
        shoot("small knob", "value " + juce::String(value), *knob);
    }
    {
        auto knob = makeRotary(64, 64, false, 0.5);
        shoot("small knob", "hover", *knob, Pose::hover, centreOf(*knob));
    }
    for (const int side : { 40, 24 })
    {
        auto knob = makeRotary(side, side, false, 0.5);
        shoot("small knob", juce::String(side) + " px", *knob);
    }
}

// Recolours the look that all specimens share, so the defaults are saved first and put back before
// the fade and the later sections run.
void Gallery::lightChanges()
{
    const auto defaultAccent = look.accent;
    const auto defaultAccentLight = look.accentLight;

    for (const auto& [name, light] : { std::pair<const char*, juce::Colour> { "blue", blueLight },
                                       std::pair<const char*, juce::Colour> { "green", greenLight },
                                       std::pair<const char*, juce::Colour> { "violet", violetLight } })
    {
        look.accent = light;
        // The lighter tone is derived from the accent and has to change with it, or the two would
        // come from different lights.
        look.accentLight = GlassLookAndFeel::accentLightFor(light);

        auto knob = makeRotary(104, 128, true, 0.7);
        shoot("other lights", juce::String(name) + " knob", *knob);

        juce::TextButton button("ECHO");
        button.setSize(104, 34);
        button.setToggleState(true, juce::dontSendNotification);
        shoot("other lights", juce::String(name) + " button", button);

        auto slider = makeLinear(juce::Slider::LinearHorizontal, 160, 20, 0.7);
        shoot("other lights", juce::String(name) + " slider", *slider);
    }

    look.accent = defaultAccent;
    look.accentLight = defaultAccentLight;

    // A fade from the default light to blue, frame by frame.
    loomkit::glass::LightMix mix;
    // Relies on the accent having just been restored; otherwise the fade would start from violet.
    mix.jumpTo(look.accent);
    mix.setTarget(blueLight);
    for (int ms = 0; ms <= 280; ms += 40)
    {
        // Read before the mix advances, so the 0 ms picture shows the starting colour. The loop
        // gives eight frames, from 0 to 280 ms.
        const auto colour = mix.current();
        shootPainted("light fade", juce::String(ms) + " ms", 56, 40, [colour](juce::Graphics& g, auto area)
        {
            g.setColour(colour);
            g.fillRoundedRectangle(area.reduced(2.0f), 6.0f);
        });
        mix.advance(40.0f);
    }
}

void Gallery::primitives()
{
    const auto accent = loomkit::colours::accent;

    const auto cap = [this](const juce::String& state, int size, juce::Colour light)
    {
        const int d = std::max(size, 8);
        // Leaves a margin of 30 percent of the cap, rounded up, plus 4 on each side: size 36 gives
        // 36 + 2 * 11 + 8 = 66.
        const int side = d + 2 * static_cast<int>(std::ceil(0.3 * d)) + 8;
        shootPainted("tactile cap", state, side, side, [size, light](juce::Graphics& g, auto area)
        {
            // The cap is rendered anew at the scale of the current snapshot, so the doubled
            // picture is not an enlarged small one.
            const float scale = std::max(g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0f);
            drawSprite(g, loomkit::glass::renderTactileCap(size, light, scale), area.getCentre());
        });
    };
    for (const int size : { 8, 12, 20, 36, 60 })
        cap(juce::String(size) + " px", size, accent);
    cap("36 px blue", 36, blueLight);
    cap("36 px grey", 36, juce::Colour(0xff9aa0a8));

    const auto pill = [this](const juce::String& state, juce::Colour base, bool pressed)
    {
        shootPainted("wet pill", state, 110, 36, [base, pressed](juce::Graphics& g, auto area)
        {
            // The inset turns 110 by 36 into 100 by 26, and half that height as corner radius
            // gives fully round ends.
            const auto bounds = area.reduced(5.0f);
            loomkit::glass::drawWetPill(g, bounds, base, GlassLookAndFeel::accentLightFor(base),
                                        bounds.getHeight() / 2.0f, pressed);
        });
    };
    pill("rest", accent, false);
    pill("pressed", accent, true);
    pill("blue", blueLight, false);
    pill("blue pressed", blueLight, true);

    const auto chip = [this](const juce::String& state, bool highlighted, bool pressed)
    {
        shootPainted("glass chip", state, 110, 36, [highlighted, pressed](juce::Graphics& g, auto area)
        {
            const auto bounds = area.reduced(5.0f);
            loomkit::glass::drawGlassChip(g, bounds, bounds.getHeight() / 2.0f, highlighted, pressed);
        });
    };
    chip("rest", false, false);
    chip("highlighted", true, false);
    chip("pressed", false, true);
    shootPainted("glass chip", "corner 8", 170, 36, [](juce::Graphics& g, auto area)
    {
        loomkit::glass::drawGlassChip(g, area.reduced(5.0f), 8.0f, false, false);
    });

    for (const float strength : { 0.1f, 0.2f, 1.0f })
    {
        shootPainted("corner vignette", "strength " + juce::String(strength), 220, 130,
                     [strength](juce::Graphics& g, auto area)
        {
            g.setColour(juce::Colour(0xff3a404b));
            g.fillRect(area);
            loomkit::glass::paintCornerVignette(g, area, strength);
        });
    }

    // A juce::Image is a shared handle, so the painters can capture the tile by value without
    // copying its pixels.
    const auto tile = loomkit::glass::grainTile();
    shootPainted("grain", "tile", 128, 128, [tile](juce::Graphics& g, auto area)
    {
        g.setColour(juce::Colour(0xff808080));
        g.fillRect(area);
        g.setOpacity(1.0f);
        g.drawImageAt(tile, 0, 0);
    });
    for (const float opacity : { 0.05f, 0.008f })
    {
        shootPainted("grain", "tiled " + juce::String(opacity), 220, 130, [tile, opacity](juce::Graphics& g, auto area)
        {
            g.setColour(juce::Colour(0xff242933));
            g.fillRect(area);
            // Replaces the solid colour as the current fill, so the second fillRect() lays
            // repeated tiles over the ground just painted.
            g.setTiledImageFill(tile, 0, 0, opacity);
            g.fillRect(area);
        });
    }
}

// Keeps letters, digits and dots in lower case and turns each run of other characters into one
// dash: "rotary knob" with "value 0.5" becomes "rotary-knob-value-0.5". A dash is written only
// when another kept character follows, so none stands at either end. Shots need names that differ
// in the kept characters or the breaks between them, or the later file replaces the earlier.
juce::String Gallery::fileStem(const Shot& shot)
{
    juce::String stem;
    bool dash = false;
    for (const auto character : (shot.group + " " + shot.state).toLowerCase())
    {
        if (juce::CharacterFunctions::isLetterOrDigit(character) || character == '.')
        {
            if (dash && stem.isNotEmpty())
                stem << '-';
            stem << juce::String::charToString(character);
            dash = false;
        }
        else
        {
            dash = true;
        }
    }
    return stem;
}

// Stops at the first failure and returns an empty list, though files saved before it stay in the
// folder. `error` is written only on failure, so the caller should judge by the list and not by
// old text in `error`.
juce::Array<juce::File> Gallery::write(const juce::File& folder, juce::String& error) const
{
    juce::Array<juce::File> written;
    // A folder that already exists counts as success.
    if (! folder.createDirectory())
    {
        error = "cannot create the folder " + folder.getFullPathName();
        return {};
    }

    const auto save = [&](const juce::Image& image, const juce::File& file)
    {
        // A FileOutputStream opens an existing file at its end, so without this the new picture
        // would be appended to the old one.
        file.deleteFile();
        juce::FileOutputStream out(file);
        if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream(image, out))
        {
            error = "cannot write " + file.getFullPathName();
            return false;
        }
        written.add(file);
        return true;
    };

    for (const auto& shot : shots)
    {
        const auto stem = fileStem(shot);
        if (! save(shot.normal, folder.getChildFile(stem + "@1x.png"))
            || ! save(shot.doubled, folder.getChildFile(stem + "@2x.png")))
            return {};
    }

    // The sheet comes last and is listed last, after every single picture has been written.
    if (! save(ContactSheet::compose(shots, "BELVARINE GALLERY - GLASS LOOK"), folder.getChildFile(contactSheetName)))
        return {};

    return written;
}

} // namespace belvarine::gallery
