// The MIDI controller sheet in the gallery, over a bare editor of the real processor:
// its table with mappings, learning without and with a device, an Apply refusal, small
// windows and the window-size words.
#include "Gallery.h"

#include <memory>

#include "core/TessaronDelayAudioProcessor.h"
#include "loomkit/ui/EditorSize.h"
#include "midi/ControllerSheet.h"
#include "midi/MidiLearn.h"

namespace belvarine::gallery
{
namespace
{

using tamrel::midi::Mapping;

// Two hardware controllers that are always there and never send anything.
class StandingDevices final : public tamrel::midi::DeviceBackend
{
public:
    juce::Array<juce::MidiDeviceInfo> listDevices() override
    {
        juce::Array<juce::MidiDeviceInfo> devices;
        devices.add({ "Faderbank 16", "gallery-faderbank" });
        devices.add({ "Pad Controller", "gallery-pads" });
        return devices;
    }

    // Both arguments are ignored: each device gives back an input whose start and stop do nothing,
    // and the callback is never called. Choosing a device therefore changes what the sheet shows
    // without any controller message arriving, so a pose that needs a received message has to
    // write the status text itself.
    std::unique_ptr<Input> open(const juce::String&, juce::MidiInputCallback&) override
    {
        struct Silent final : Input
        {
            void start() override {}
            void stop() override {}
        };
        return std::make_unique<Silent>();
    }
};

// A real AudioProcessorEditor with one flat colour, so the sheet gets the editor type it expects
// and no product control shows behind it.
class BareEditor final : public juce::AudioProcessorEditor
{
public:
    explicit BareEditor(juce::AudioProcessor& p) : juce::AudioProcessorEditor(p) { setSize(1240, 840); }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xff1b1f26)); }
};

// The theme the editor gives the sheet: the focused engine's machine light, 2 px strokes.
tamrel::midi::SheetTheme editorTheme(juce::Colour light)
{
    tamrel::midi::SheetTheme theme;
    theme.accent = theme.signal = light;
    theme.stroke = 2.0f;
    return theme;
}

// One gallery scene with everything the sheet hangs on. Members are built from top to bottom:
// learn takes references into processor, editor takes processor, and size takes editor. The sheet
// is made last, in the constructor body, because it needs learn, editor and size. Keep that order
// when adding members.
struct SheetScene
{
    explicit SheetScene(bool withLimits)
    {
        processor.midiLearn.shutdown(); // the gallery's own devices stand in for the system's
        if (withLimits)
        {
            // The limits run from 1000 x 680 to 1.5 times the base size, 1860 x 1260, with the
            // base proportions held. Scenes that pose a smaller or narrower window pass false and
            // skip both calls.
            editor.setResizeLimits(1000, 680, 1860, 1260);
            editor.getConstrainer()->setFixedAspectRatio(1240.0 / 840.0);
        }
        // Set after the limits, so the sheet is built over an editor of the base size in both
        // cases. A scene that wants another size changes it before the shot opens the sheet.
        editor.setSize(1240, 840);
        sheet = std::make_unique<tamrel::midi::ControllerSheet>(learn, editor, size, tamrel::midi::SheetTheme {});
    }

    // Drops the sheet while the learn, editor and size objects it was given still exist. As the
    // last member it would also go first by itself, and the explicit reset keeps that true if the
    // members are reordered.
    ~SheetScene() { sheet.reset(); }

    void mapFive()
    {
        // The five rows differ so that one table shows several kinds: full ranges, a 14-bit one, a
        // range starting at 0.25, a toggle, and a range running backwards from 1.0 to 0.0. The
        // shots below count on these values, such as CC 21 for a_feedback.
        learn.setMapping({ "a_feedback", 21, 0, 0.0f, 1.0f, false, false });
        learn.setMapping({ "mix", 1, 1, 0.0f, 1.0f, true, false }); // 14-bit
        learn.setMapping({ "a_time", 22, 0, 0.25f, 1.0f, false, false });
        learn.setMapping({ "freeze", 64, 0, 0.0f, 1.0f, false, true }); // toggle
        learn.setMapping({ "b_pitch", 23, 2, 1.0f, 0.0f, false, false });
    }

    // Opens the sheet themed for Tape, as the editor would.
    void open()
    {
        sheet->setTheme(editorTheme(juce::Colour(0xffffa94d)));
        sheet->open();
    }

    TessaronDelayAudioProcessor processor;
    tamrel::midi::MidiLearn learn { processor.parameters, processor.stateLock, "TessaronDelay",
                                    std::make_shared<StandingDevices>() };
    BareEditor editor { processor };
    loomkit::ui::EditorSize size { editor, "TessaronDelay", { 1240, 840 } };
    std::unique_ptr<tamrel::midi::ControllerSheet> sheet;
};

} // namespace

void Gallery::controllerSheet()
{
    // Takes one shot in a fixed order: open the sheet, crop to its panel, present the crop, pose,
    // refresh, snapshot at both scales, then undo the staging. The scene belongs to the caller and
    // must outlive the call.
    const auto take = [this](const juce::String& state, SheetScene& scene, const std::function<void()>& pose)
    {
        // Only the panel and a little of the scrim around it: the rest is the bare editor.
        juce::Component crop;
        crop.addAndMakeVisible(scene.editor);
        scene.open();
        // Read after open(), so the panel area belongs to the sheet as shown at the current editor
        // size. The 20 px margin is cut at the editor's edges, so the crop never reaches past the
        // editor.
        const auto panel = scene.sheet->panelArea.expanded(20).getIntersection(scene.editor.getLocalBounds());
        crop.setSize(panel.getWidth(), panel.getHeight());
        // Shifts the editor so that the cropped corner lands at the crop's origin: if the area
        // began at (300, 100), the editor would sit at (-300, -100).
        scene.editor.setTopLeftPosition(-panel.getX(), -panel.getY());

        stage.present(crop);
        // The pose runs after the crop is presented, because one of them takes keyboard focus,
        // which a component can only do while it is showing.
        if (pose)
            pose();
        scene.sheet->refresh(false);
        shots.push_back({ "controller sheet", state, stage.snapshot(1.0f), stage.snapshot(2.0f) });
        scene.sheet->close();
        stage.clear();
        // The crop is local and the editor is the scene's, so the editor is detached before the
        // crop goes away.
        crop.removeChildComponent(&scene.editor);
    };

    {
        // Each block makes its own scene, so a chosen device, a selected row or a refused edit
        // can't leak into the next shot.
        SheetScene scene(true);
        scene.mapFive();
        take("table with five mappings", scene, [&scene]
        {
            scene.learn.chooseDevice("gallery-faderbank");
            // The standing devices send nothing, so the receiving line is written by hand. CC 21
            // is the controller mapped to a_feedback above.
            scene.learn.status = "Receiving: CC 21";
            scene.sheet->refresh(false);
            scene.sheet->selectParameter("mix");
        });
    }
    {
        SheetScene scene(true);
        scene.mapFive();
        take("learning without a device", scene, [&scene] { scene.sheet->learnParameter("b_feedback"); });
    }
    {
        SheetScene scene(true);
        scene.mapFive();
        take("learning with a device", scene, [&scene]
        {
            // The device is chosen and the sheet refreshed before learning starts. That choice is
            // all that separates this shot from the one before.
            scene.learn.chooseDevice("gallery-pads");
            scene.sheet->refresh(false);
            scene.sheet->learnParameter("b_feedback");
        });
    }
    {
        SheetScene scene(true);
        scene.mapFive();
        take("apply refused", scene, [&scene]
        {
            scene.sheet->selectParameter("a_time");
            // Typed after the row is selected and without a change message, so applyEdit() is what
            // acts on it. The mapping made in mapFive() had CC 22.
            scene.sheet->ccField.setText("38", false);
            scene.sheet->applyEdit();
        });
    }
    {
        SheetScene scene(true);
        scene.mapFive();
        take("apply refused channel", scene, [&scene]
        {
            scene.sheet->selectParameter("a_time");
            // MIDI channels end at 16, so 17 is the first number past the range.
            scene.sheet->channelField.setText("17", false);
            scene.sheet->applyEdit();
        });
    }
    {
        // The size the editor's limits allow at the sheet's smallest scale.
        SheetScene scene(false);
        scene.mapFive();
        // Three quarters of the base size, 1240 x 840, and below the limits the other scenes set.
        // It has to be set before the shot, which lays out the sheet and measures its panel.
        scene.editor.setSize(930, 630);
        take("930 x 630", scene, [&scene] { scene.sheet->selectParameter("freeze"); });
    }
    {
        SheetScene scene(false);
        scene.mapFive();
        // About 0.89 wide to high against 1.48 at the base size, which the fixed proportions would
        // not allow.
        scene.editor.setSize(560, 630);
        take("compact 560 x 630", scene, [&scene] { scene.sheet->selectParameter("mix"); });
    }
    {
        SheetScene scene(true);
        scene.mapFive();
        take("window sizes", scene, [&scene]
        {
            // The notice is put in directly, without resizing anything, and updateSizes() then
            // carries it to the sheet. Focus goes to the second size word, as the index counts
            // from 0.
            scene.size.notice = loomkit::ui::EditorSize::fittedNotice;
            scene.sheet->updateSizes();
            scene.sheet->sizeWords[1].second->grabKeyboardFocus();
        });
    }
}

} // namespace belvarine::gallery
