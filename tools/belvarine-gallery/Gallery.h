#pragma once

#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "GalleryStage.h"
#include "Shot.h"
#include "loomkit/glass/GlassLookAndFeel.h"

namespace belvarine::gallery
{

// Renders every component of the glass look and every painting primitive in
// its states, at scale 1 and 2. Message thread only.
class Gallery
{
public:
    enum class Pose { rest, hover, pressed, focused, disabled };

    Gallery();
    ~Gallery();

    // Takes all the pictures (again).
    const std::vector<Shot>& render();

    // Writes <group>-<state>@1x.png and @2x.png for every shot and the contact
    // sheet into `folder` (created when missing). Returns the files written, or
    // an empty list with `error` set.
    juce::Array<juce::File> write(const juce::File& folder, juce::String& error) const;

    static constexpr const char* contactSheetName = "contact-sheet.png";

    // "<group>-<state>" made safe for a file name.
    static juce::String fileStem(const Shot& shot);

private:
    void shoot(const juce::String& group, const juce::String& state, juce::Component& specimen,
               Pose pose = Pose::rest, juce::Point<float> at = {});
    void shootPainted(const juce::String& group, const juce::String& state, int width, int height,
                      std::function<void(juce::Graphics&, juce::Rectangle<float>)> painter);

    void buttons();
    void comboBoxes();
    void labels();
    void linearSliders();
    void rotarySliders();
    void lightChanges();
    void primitives();
    void toolkit(); // GalleryToolkit.cpp
    void parameterControls(); // ParameterControls.cpp
    void echoStage(); // GalleryEchoStage.cpp
    void face(); // GalleryFace.cpp
    void cards(); // GalleryCards.cpp
    void controllerSheet(); // GalleryControllerSheet.cpp
    void header(); // GalleryHeader.cpp
    void machineBay(); // GalleryMachineBay.cpp
    void faceControls(); // GalleryFaceControls.cpp
    void engineControls(); // GalleryEngineControls.cpp
    void engineColumn(); // GalleryEngineColumn.cpp
    void editorWindow(); // GalleryEditor.cpp
    void editorActions(); // GalleryEditorActions.cpp
    void presetBox(); // GalleryPresets.cpp

    loomkit::glass::GlassLookAndFeel look;
    GalleryStage stage;
    std::vector<Shot> shots;
};

} // namespace belvarine::gallery
