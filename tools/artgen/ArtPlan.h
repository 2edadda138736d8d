#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

namespace artgen
{

// Master resolutions: device pixels per logical pixel and the file tag of each.
inline constexpr std::array<double, 2> masterScales { 2.0, 3.6 };
inline constexpr std::array<const char*, 2> masterTags { "x2", "x36" };

// Every knob is centred a little above the middle of its frame, to leave room for its shadow.
inline constexpr double knobCentreX = 0.5;
inline constexpr double knobCentreY = 0.49168330430984497;
inline constexpr double knobRadius = 0.3333333134651184; // of the frame: the knob is two thirds of it
inline constexpr double knobSweepDegrees = 270.0;

struct KnobSpec
{
    int px = 0;            // knob diameter, logical
    int frames = 0;
    int cols = 1;          // cells per filmstrip row
    bool dim = false;      // has dimmed body and cap
    std::array<juce::Point<int>, 2> cell; // cap and light cell per tag

    float frame() const noexcept { return (float) px * 1.5f; }
};

enum class GlowShape { slot, ring, lamp };

struct LightSpec
{
    juce::String name;
    juce::Rectangle<float> rect; // logical deck rectangle of the crop
    GlowShape shape = GlowShape::slot;
    float radius = 0.0f;         // ring: mid radius; lamp: glass radius
};

struct RegionSpec
{
    juce::String name, type;
    juce::Rectangle<int> rect;
    std::vector<juce::Rectangle<float>> keys;
    bool singleKey = false;             // written as "key" instead of "keys"
    std::vector<juce::String> states;   // index: state mask
    std::vector<LightSpec> lights;
};

// A seat on the deck for a knob: its value ring groove and the knob size it carries.
struct SeatSpec
{
    juce::Point<float> centre;
    int knobPx = 0;
    float ringRadius() const noexcept { return (float) knobPx * 0.5f + 5.0f; }
};

// A crop of the deck: an image cut exactly at its pixel rectangle in each deck master.
struct CropSpec
{
    juce::String name;
    juce::Rectangle<float> logical;
    bool light = false;                 // greyscale light, else an RGBA state face
    LightSpec glow;                     // for lights
    juce::Rectangle<float> pressedFace; // for state faces: the key shown pressed
    std::array<juce::Rectangle<int>, 2> px;
};

// The one table all art and both contracts are made from.
class ArtPlan
{
public:
    ArtPlan();

    static int roundEven(double v) noexcept;
    static int roundAway(double v) noexcept;
    // The smallest pixel rectangle enclosing a logical rectangle at a scale.
    static juce::Rectangle<int> enclosing(juce::Rectangle<float> logical, double scale) noexcept;

    // Side of a knob's square body master at a tag.
    static int knobMasterSize(const KnobSpec& knob, int tag) noexcept;
    // Angle of a frame, radians, 0 at 12 o'clock, clockwise.
    static double frameAngle(const KnobSpec& knob, int frame) noexcept;
    // Where the pointer's cell sits on the body master for a frame.
    static juce::Point<int> cellAt(const KnobSpec& knob, int tag, int frame) noexcept;
    // The pointer, in body master pixels: from its inner to its outer end.
    static juce::Line<double> pointer(const KnobSpec& knob, int tag, int frame) noexcept;
    static double pointerHalfWidth(const KnobSpec& knob, int tag) noexcept;
    static double pointerHalo(const KnobSpec& knob, int tag) noexcept;

    static juce::Point<int> masterSize(juce::Point<float> logical, int tag) noexcept;

    std::vector<KnobSpec> familyKnobs, deckKnobs;
    std::vector<RegionSpec> regions;
    std::vector<CropSpec> crops; // sorted by name
    std::vector<SeatSpec> seats;

    juce::Point<int> frame { 1240, 840 };
    float headerHeight = 48.0f;
    std::vector<juce::Point<float>> pits;
    std::vector<juce::Rectangle<float>> tabSeats;
    juce::Rectangle<float> stageWell { 16.0f, 56.0f, 1208.0f, 404.0f };
    float stageRadius = 7.0f;
    std::vector<juce::Rectangle<float>> plates;

    juce::Point<float> lampSize { 20.0f, 20.0f };
    juce::Point<float> lampCentre { 10.0f, 10.0f };
    float lampRadius = 3.6f;

    juce::Point<float> headKeySize { 204.0f, 27.0f };
    juce::Rectangle<float> headKeyCell { 2.0f, 2.0f, 200.0f, 23.0f };
    float headKeyEdge = 1.1f;

    juce::Point<float> faderSize { 56.0f, 44.0f };

    juce::Point<int> logoSize { 394, 96 };
    int logoBytes = 19087;
};

} // namespace artgen
