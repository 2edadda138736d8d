#pragma once

#include "face/ProductImages.h"
#include "stage/PreparedSprites.h"
#include "loomkit/ui/FeelSpec.h"
#include "loomkit/ui/GestureCoalescer.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TessaronDelayAudioProcessor;

// The echo stage: one lane per engine (0 = A, 1 = B) drawn as a train of lamps on a lit
// floor. Sideways is delay time, height is depth (front at the bottom), the train's
// length and fade show the feedback. Dragged, wheeled and right-clicked to edit the
// engines. Message thread only; the editor's frame loop calls advance() once per frame.
class EchoStageDisplay : public juce::Component, public juce::SettableTooltipClient
{
public:
    enum class HitKind : int
    {
        none = 0,
        head = 1,       // the lane's first repeat
        body = 2,       // the lane's horizontal band
        lastRepeat = 3  // the last lit repeat that painting drew
    };

    struct Hit
    {
        int lane = -1;
        HitKind kind = HitKind::none;

        bool operator==(const Hit& other) const noexcept { return lane == other.lane && kind == other.kind; }
        bool operator!=(const Hit& other) const noexcept { return !(*this == other); }
    };

    // The lamp's eight baked parts, in cache order.
    enum SpritePart : int { lensPart = 0, corePart, topPart, ringPart, flarePart, tailPart, poolPart, wirePart, spritePartCount };

    struct Lane
    {
        float shownTime = 500.0f;
        float shownFeedback = 0.4f;
        float shownDepth = 0.0f;
        float activity = 0.0f;
        float onFade = 1.0f;
        float pulse = 0.0f;
        float lastActivity = 0.0f;
        bool reverse = false;
        bool sync = true;
        int machine = 1;

        std::array<juce::Image, spritePartCount> sprites;
        // The lens, top and ring cut to their round content: the same pixels for a third of the work.
        std::array<juce::Image, spritePartCount> trimmed;
        int spriteCharacter = -1;
        int spriteSize = 0;
        juce::Colour spriteLight;

        float headGlow = 0.0f;
        float dragGlow = 0.0f;
        juce::Point<float> headPos;
        juce::Point<float> lastPos;
        float headRadius = 0.0f;
        float lastRadius = 0.0f;
        bool placed = false;

        const std::atomic<float>* characterValue = nullptr;
        const std::atomic<float>* feedbackValue = nullptr;
        const std::atomic<float>* depthValue = nullptr;
        const std::atomic<float>* onValue = nullptr;
        const std::atomic<float>* reverseValue = nullptr;
        const std::atomic<float>* syncValue = nullptr;
        const std::atomic<float>* timeValue = nullptr;
        const std::atomic<float>* divisionValue = nullptr;

        juce::RangedAudioParameter* timeParam = nullptr;
        juce::RangedAudioParameter* divisionParam = nullptr;
        juce::RangedAudioParameter* depthParam = nullptr;
        juce::RangedAudioParameter* feedbackParam = nullptr;
    };

    explicit EchoStageDisplay(TessaronDelayAudioProcessor& processor);
    ~EchoStageDisplay() override;

    void mouseMove(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void mouseDoubleClick(const juce::MouseEvent&) override;
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void visibilityChanged() override;
    void enablementChanged() override;
    void paint(juce::Graphics&) override;
    void resized() override;

    // What lies under a point in stage coordinates: a head beats a last repeat beats a band.
    Hit probe(juce::Point<float> point) const;

    // One frame: eases every shown value, places the nodes and decides on a repaint.
    void advance(float elapsedMs);

    void setReducedEffects(bool reduced);

    // Ends the drag and the wheel run and closes the host gestures the drag opened.
    void endInteraction();

    void setHudFromGesture();

    // The lane menu, built from the engine's state now; ids 1 to 8.
    juce::PopupMenu buildLaneMenu(int lane);
    void showLaneMenu(int lane);
    // Applies a lane menu choice (0 = dismissed).
    void applyLaneMenuChoice(int lane, int id);

    juce::String laneTag(int lane) const;
    juce::Rectangle<float> laneTagInk(int lane) const;

    // Layers and sprites.
    void bakeLayers();
    juce::String layerKey() const;
    // Starts the bakes of the layers a paint at device scale P will want and does not have on
    // the art store's workers, so that they are made while the window paints what lies under
    // the stage; the paint takes them, waiting for one still being made. Message thread.
    void bakeAhead(float P);
    struct AheadBake;
    int aheadBakes() const noexcept { return static_cast<int>(ahead.size()); }
    void rebuildBackground();
    tsn::face::ProductImages::Lease atmosphereFor(juce::Colour lightColour);
    void rebuildSprite(Lane& lane, int machine);

    // Geometry shared by painting, hit testing and gestures (stage coordinates).
    float timeOrigin() const noexcept { return area.getX() + 38.0f * textScale; }
    float timeRight() const noexcept { return area.getRight() - 8.0f; }
    float pixelsPerMs() const noexcept;
    float depthTop() const noexcept { return area.getY() + 0.19f * area.getHeight(); }
    float depthBottom() const noexcept { return area.getY() + 0.87f * area.getHeight(); }
    float laneY(float depth) const noexcept;
    float headRadiusFor(float depth) const noexcept;
    float bandStart() const noexcept { return area.getX() + 32.0f * textScale; }
    static float depthCurve(float depth) noexcept;

    // Repaints the stage asked for (by advance, hover, presses); for tests and the bench.
    int repaintCount() const noexcept { return repaints; }

    // What the stage has asked to repaint since it was last painted, in its own
    // coordinates: all of it, or the parts a frame's animation changed.
    juce::RectangleList<int> pendingRepaint() const;

    // The popup presenter; replaced by tests, which cannot show a menu without a display.
    std::function<void(juce::PopupMenu&&, std::function<void(int)>)> presentMenu;

    static juce::Colour machineLight(int machine) noexcept;
    static const std::array<const char*, 4>& characterNames() noexcept;

    // Members, in the order the editor and the painters know them.
    std::function<void(int)> onLaneSelect;
    std::function<void(int)> onLaneTouch;
    int bottomInset = 0;
    mutable std::array<float, 2> tagWidths { 0.0f, 0.0f };
    mutable std::array<int, 2> tagWidthKeys { -1, -1 };

    TessaronDelayAudioProcessor& processor;
    std::array<Lane, 2> lanes;
    float shownDuck = 1.0f;
    float shownFreeze = 0.0f;
    float meterDb = -120.0f;
    float meterHoldDb = -120.0f;
    float meterHoldMs = 0.0f;
    float shownMeterDb = -120.0f;
    float shownMeterHoldDb = -120.0f;
    float shownSpan = 2000.0f;
    double bpm = 120.0;
    double lastBpm = 120.0;
    int selectedLane = 0;
    int quietFrames = 0;
    int idleFrames = 0;
    int busyFrames = 6;
    int idleRepaintInterval = 120;
    bool reducedEffects = false;

    float renderScale = 1.0f;
    std::array<int, 2> renderPhase { 0, 0 };
    float paintScale = 0.0f;
    int spriteSize = 192;
    int bakes = 0; // layer and sprite bakes, for tests and the bench

    // What the frames copy and blend when the paint reaches the device pixels: the stage
    // under the lanes, painted again only when a value it shows changes, and each lane's
    // sprites at their device size and place.
    // What gliding moves on the stage: the span, the lanes' depths and their on/off fades.
    struct Glide
    {
        float span = 0.0f;
        std::array<float, 2> depth { 0.0f, 0.0f };
        std::array<float, 2> fade { 0.0f, 0.0f };

        bool operator==(const Glide& other) const noexcept
        {
            return span == other.span && depth == other.depth && fade == other.fade;
        }
        bool operator!=(const Glide& other) const noexcept { return !(*this == other); }
    };
    Glide glideNow() const noexcept;

    // A change of the gliding values alone paints the image again only where the furniture
    // they move lies, over a copy of the layers under it (`base`, made when first needed).
    struct FurnitureCache
    {
        static constexpr size_t valueCount = 23;
        std::array<double, valueCount> values {};
        Glide glide;
        std::array<juce::Image, 3> layers;
        juce::Image image;
        juce::Image base;
        bool baseValid = false;
        juce::RectangleList<int> patch;
        int paints = 0;  // whole or in part
        int patches = 0; // in part
    };
    FurnitureCache furnitureCache;
    bool reachDevicePixels = true; // off: every frame paints through the graphics context
    static constexpr size_t preparedSlots = 2 + 30 * 7;
    std::array<tsn::stage::PreparedSprites, 2> preparedSprites { tsn::stage::PreparedSprites(preparedSlots),
                                                                 tsn::stage::PreparedSprites(preparedSlots) };
    juce::SharedResourcePointer<tsn::face::ProductImages> productImages;

    // The pins on the stage's cached images, released last first.
    struct Leases
    {
        tsn::face::ProductImages::Lease background;
        tsn::face::ProductImages::Lease atmosphere;
        tsn::face::ProductImages::Lease outgoingAtmosphere;
        std::array<std::array<tsn::face::ProductImages::Lease, spritePartCount>, 2> sprites;

        Leases() = default;
        ~Leases();
        Leases(const Leases&) = delete;
        Leases& operator=(const Leases&) = delete;
    };
    Leases leases;
    std::vector<std::shared_ptr<AheadBake>> ahead;
    bool layersDirty = true;
    float textScale = 1.0f;
    juce::Colour outgoingLight { 0xff6fd8ff };
    juce::Image background;
    juce::Rectangle<float> area;
    juce::Image outgoingAtmosphere;
    juce::Image atmosphere;
    juce::Colour light { 0xff6fd8ff };
    float atmosphereFade = 1.0f;
    float reveal = 1.0f;

    Hit hover;
    Hit drag;
    int dragGestures = 0;
    juce::Point<float> dragOffset;
    juce::Point<float> dragLastDelta;
    float wheelResidue = 0.0f;
    std::int64_t lastWheelTime = 0;
    loomkit::ui::GestureCoalescer wheelCoalescer;
    Hit wheelHit;
    bool wheelDepth = false;
    bool dragging = false;
    float downTime = 0.0f;
    float downFeedback = 0.0f;
    float downDepth = 0.0f;
    int downDivision = 0;
    juce::Point<float> downPos;
    bool dragEditsTime = false;
    bool dragEditsFeedback = false;
    bool dragEditsDepth = false;

    bool hudDirty = false;
    std::array<juce::String, 3> hudLabels;
    std::array<juce::String, 3> hudValues;
    int hudRows = 0;
    float hudAlpha = 0.0f;
    float hudHoldMs = 0.0f;
    float hudLabelWidth = 0.0f;
    float hudValueWidth = 0.0f;
    juce::Point<float> hudAnchor;

    static constexpr int gestureTime = 1;
    static constexpr int gestureDivision = 2;
    static constexpr int gestureDepth = 4;
    static constexpr int gestureFeedback = 8;

    // The wheel's step feel per target.
    static loomkit::ui::FeelSpec wheelFeel(bool time, bool synced, bool depth);

    // The time axis: the step between labelled ticks for a span, and a tick's label.
    static float axisStep(float spanMs);
    static juce::String axisLabel(float timeMs);

    // The input meter's segments in device pixels.
    struct MeterGeometry
    {
        bool shown = false;
        int left = 0, right = 0, top = 0, bottom = 0, segment = 2, gap = 1, count = 8;
    };
    MeterGeometry meterGeometry(float deviceScale, juce::Point<float> deviceOrigin) const;

    // The wanted lamp sprite edge at a device scale.
    int spriteSizeFor(float deviceScale) const noexcept;
    // The stage's top-left corner in device pixels of the window's surface.
    juce::Point<float> deviceOrigin(float scale) const;
    float tagTop(int lane) const;
    float tagTopFor(int lane, std::array<float, 2> depths) const;

    // The parts of the stage a frame may change while everything else it shows stays as
    // it was: around each lit lane's lamps, its lead streak and badge, and the meter's well;
    // and the values that hold the rest.
    struct FrameInk
    {
        static constexpr size_t valueCount = 37;
        static constexpr size_t laneCapacity = 64; // two per lamp, the head's marks, the lead, the badge
        static constexpr size_t partCapacity = 2 * laneCapacity + 1;
        std::array<double, valueCount> values {};
        Glide glide; // in the values unless the paint reached the device pixels
        std::array<juce::Rectangle<int>, partCapacity> parts;
        size_t partCount = 0;

        void add(juce::Rectangle<int> part) noexcept;
    };
    FrameInk frameInk() const;
    // Adds where the furniture moved by the gliding values lies at `glide`: the depth lines'
    // rows, the time axis and the beat grid; with the lanes, also each lit lane's beam, tag
    // and dot. Stage coordinates.
    void addGlideInk(const Glide& glide, bool withLanes, FrameInk& into) const;
    bool partialRepaints = true; // off: every frame repaints the whole stage
    bool paintedDirect = false; // the last paint reached the device pixels

private:
    void requestRepaint();
    void requestFrameRepaint();
    void refreshLayersForScale();
    // What a layer bake reads of the stage, so that it can run on another thread.
    struct LayerSpec
    {
        float w = 0.0f, h = 0.0f;
        juce::Rectangle<float> area;
        float renderScale = 1.0f, textScale = 1.0f;
        std::array<int, 2> phase { 0, 0 };
    };
    LayerSpec layerSpec() const;
    juce::String layerKeyFor(float scale, std::array<int, 2> phase) const;
    juce::Image bakeBackground() const { return bakeBackground(layerSpec()); }
    juce::Image bakeAtmosphere(juce::Colour lightColour) const { return bakeAtmosphere(layerSpec(), lightColour); }
    static juce::Image bakeBackground(const LayerSpec& spec);
    static juce::Image bakeAtmosphere(const LayerSpec& spec, juce::Colour lightColour);
    // The image a bake ahead made under the keys (waiting for it, or making it here when no
    // worker has started it), else null.
    juce::Image takeAhead(const juce::String& first, const juce::String& second);
    void dropAhead();
    void setAtmosphere(tsn::face::ProductImages::Lease lease);
    void setOutgoingAtmosphere(tsn::face::ProductImages::Lease lease);
    void dropOutgoingAtmosphere();
    void releaseImages();
    void resetParameter(const juce::String& id);
    void toggleParameter(const juce::String& id);
    float rawOf(int lane, const char* suffix) const;
    void paintLane(juce::Graphics& g, int index, const tsn::stage::DeviceCanvas* canvas);
    // backgroundLaid: the background is already in the image (laid over its cleared pixels).
    // The layers are the background and atmosphere, the marks all that is drawn over them.
    enum class FurniturePart { all, layers, marks };
    void paintFurniture(juce::Graphics& g, float P, juce::Point<float> O, bool aligned, bool backgroundLaid = false,
                        FurniturePart parts = FurniturePart::all);
    void paintFurnitureThrough(const tsn::stage::DeviceCanvas& canvas, float P, juce::Point<float> O);
    void paintMeterScale(juce::Graphics& g, float P, juce::Point<float> O);
    void paintMeterSegments(juce::Graphics& g, float P, juce::Point<float> O);
    void paintHud(juce::Graphics& g);

    int repaints = 0;
    FrameInk shownInk;
    bool shownInkValid = false;
    bool pendingWhole = false;
    std::array<juce::Rectangle<int>, 2 * FrameInk::partCapacity> pendingParts;
    size_t pendingCount = 0;
    std::array<juce::RectangleList<float>, 4> meterLists; // unlit, normal, warm, hot

    // The frame's texts and faces, made again only when the machine or the text scale changes.
    struct FrameTexts
    {
        float scale = -1.0f;
        juce::Font tag, selfOscillation, frozen;
        std::array<int, 2> machines { -1, -1 };
        std::array<juce::String, 2> tags;
    };
    FrameTexts frameTexts;
    const FrameTexts& texts();

    JUCE_DECLARE_WEAK_REFERENCEABLE(EchoStageDisplay)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EchoStageDisplay)
};
