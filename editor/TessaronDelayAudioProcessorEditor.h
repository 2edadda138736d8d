#pragma once

#include "editor/DeckCopy.h"
#include "editor/EditorLayout.h"
#include "face/FaceLookAndFeel.h"
#include "face/GlassTop.h"
#include "face/PrecisionKnob.h"
#include "face/WordChoice.h"
#include "family/art/EditorScope.h"
#include "family/art/Rebake.h"
#include "family/Header.h"
#include "family/KeyBay.h"
#include "family/ShortcutSheetLook.h"
#include "loomkit/glass/LightMix.h"
#include "loomkit/ui/ControllerContext.h"
#include "loomkit/ui/EditorSize.h"
#include "loomkit/ui/FrameWatchdog.h"
#include "loomkit/ui/RendererPolicy.h"
#include "loomkit/ui/ShortcutSet.h"
#include "loomkit/ui/ShortcutSheet.h"
#include "loomkit/ui/TooltipHost.h"
#include "presets/PresetComboBox.h"
#include "presets/UserPresetMenu.h"
#include "midi/ControllerSheet.h"
#include "stage/EchoStageDisplay.h"
#include "stage/EngineColumn.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

class TessaronDelayAudioProcessor;

// The plug-in's editor window. The host's wrapper owns it and always deletes it before
// the processor. Members are built in declaration order and torn down in reverse.
class TessaronDelayAudioProcessorEditor : public juce::AudioProcessorEditor, public loomkit::ui::ControllerContext
{
public:
    static constexpr int baseWidth = 1240;
    static constexpr int baseHeight = 840;

    // Machine lights in machine order: Studio, Tape, Bucket, Ghost.
    static constexpr std::array<juce::uint32, 4> machineLights { 0xff6fd8ffu, 0xffffa94du, 0xffc46bffu, 0xff86efc1u };
    // The light of a raw machine value (rounded, clamped to the four machines).
    static juce::Colour lightOf(float rawMachine) noexcept;

    // One engine's tab above the columns: letter, machine, time, and the on lamp.
    class EngineTab : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        EngineTab(TessaronDelayAudioProcessorEditor& editor, int engine);
        ~EngineTab() override;

        void mouseMove(const juce::MouseEvent&) override;
        void mouseExit(const juce::MouseEvent&) override;
        void mouseDown(const juce::MouseEvent&) override;
        void paint(juce::Graphics&) override;
        bool keyPressed(const juce::KeyPress&) override;
        void focusGained(FocusChangeType) override;
        void focusLost(FocusChangeType) override;

        void refresh();
        // The lamp's hit square in tab coordinates (the lamp grown by 3 on every side).
        bool inLamp(juce::Point<float> p) const noexcept;
        // The letter's left edge in design units of the tab.
        float letterX() const noexcept;

        TessaronDelayAudioProcessorEditor& editor;
        const int engine;
        float scale = 1.0f;
        juce::String machineWord;
        juce::String timeText;
        bool lampHover = false;
        bool bodyHover = false;
        std::unique_ptr<juce::ParameterAttachment> onAttachment;
        bool engineOn = true;
        // Opens the controller-learn menu; tests, which cannot show a menu, replace it.
        std::function<void()> presentLearnMenu;

    private:
        juce::String prefix() const { return engine == 0 ? "a_" : "b_"; }
        float raw(const char* suffix) const;

        JUCE_DECLARE_WEAK_REFERENCEABLE(EngineTab)
    };

    // Ends the other controls' gestures when a key is clicked. The callback is copied
    // before it runs, so it may be replaced while it runs.
    class KeyGuard : public juce::Button::Listener
    {
    public:
        ~KeyGuard() override = default;
        void buttonClicked(juce::Button*) override;
        std::function<void()> callback;
    };

    explicit TessaronDelayAudioProcessorEditor(TessaronDelayAudioProcessor& processor);
    ~TessaronDelayAudioProcessorEditor() override;

    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    bool keyPressed(const juce::KeyPress& key) override;
    void learnController(const juce::String& parameterId) override;

    // Header and its actions (HeaderActions.cpp).
    void makeHeader();
    void slotWord(int index);
    void copySlot();
    void openPresetMenu();
    // The preset box and its user preset menu (PresetBoxHost.cpp).
    void preparePresetBox();
    // Shows the recorded user preset by name (no item selected), else the current program.
    void syncPresetBox();
    void programChosen();
    void showPresetBoxPopup();
    void undoOrRedo(bool redo);
    // Programs and the preset label (HeaderActions.cpp).
    void showRecordedPreset();
    void showProgramLabel();
    void stepPreset(int delta);
    // Options menu (OptionsMenu.cpp). The menu is built afresh for every showing.
    juce::PopupMenu buildOptionsMenu();
    void showOptionsMenu();
    void setReducedEffects(bool on);
    void showShortcutSheet();
    // Keyboard shortcuts (EditorShortcuts.cpp).
    void buildShortcuts();
    void toggleSlot();
    void toggleBypass();
    // The controller sheet (SheetHosting.cpp).
    void openControllerSheet();

    // The display's vertical blank at `seconds`; the v-blank attachment calls it, tests
    // call it with their own times.
    void onVBlank(double seconds);
    void stepFrame(float elapsedMs);

    void focusEngine(int engine);
    void laneSelected();
    void applyFocusLight(bool fade);
    void applyLight(juce::Colour light);
    // Ends every open gesture; false when the editor is gone afterwards.
    bool endControlInteractions();
    void prepareArt();

    // The global knobs in layout order (mix, width, output, swing, nudge, duck, attack, release);
    // entries are null until built.
    std::array<tsnui::PrecisionKnob*, 8> globalKnobs() const noexcept;
    // The design width of the routing words' row (0 without the words).
    float routingNaturalWidth() const;

    // The reveal's value after `elapsedMs` of its run.
    static float revealValue(float elapsedMs, float durationMs);
    float revealDuration() const noexcept;

    // Whether the editor counts as showing; the frame loop runs only then. Tests without a
    // window replace it.
    std::function<bool()> showing;
    // Shows a popup menu over its target; tests, which cannot show a menu, replace it.
    std::function<void(juce::PopupMenu, juce::PopupMenu::Options)> presentMenu;
    // Opens the controller-learn menu for a key; tests replace it too.
    std::function<void(juce::Component& key)> presentKeyLearnMenu;

    TessaronDelayAudioProcessor& delayProcessor;
    tamrel::family::art::EditorScope artScope;
    tsn::face::FaceLookAndFeel lookAndFeel;
    tamrel::family::art::Rebake rebake;
    tsn::DeckCopy deckCopy;
    loomkit::RendererReport rendererReport;
    bool rendererApplied = false;
    std::unique_ptr<tamrel::family::Header> header;
    std::unique_ptr<tamrel::presets::UserPresetMenu> userPresetMenu;
    std::unique_ptr<tamrel::presets::PresetComboBox> presetBox;
    EchoStageDisplay stage;
    tsn::face::GlassTop glassTop;
    std::array<std::unique_ptr<EngineTab>, 2> tabs;
    std::array<std::unique_ptr<EngineColumn>, 2> columns;
    std::unique_ptr<tsn::face::WordChoice> routingWords;
    std::unique_ptr<tsnui::PrecisionKnob> mixKnob, widthKnob, outputKnob, swingKnob, nudgeKnob, duckKnob, attackKnob,
        releaseKnob;
    KeyGuard keyGuard;
    std::unique_ptr<tamrel::family::KeyBay> keyBay;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>, 4> keyAttachments;

    std::array<int, 2> lastMachine { -1, -1 };
    std::array<std::atomic<float>*, 2> machineRaw { nullptr, nullptr };
    int pollFrames = 0;
    int shownProgram = 0;
    int seenPresetRecordSerial = 0;
    int seenProgramSerial = 0;
    float revealStagger = 40.0f;
    float revealBase = 280.0f;
    int revealState = 0;
    int revealParts = 1;
    float revealElapsed = 0.0f;
    loomkit::glass::LightMix lightMix;
    double lastVBlank = -1.0;
    double frameInterval = 0.0125;
    double lastStep = -1.0;
    float uiScale = 1.0f;
    bool ready = false;
    tsn::EditorLayout layout;
    int frames = 0; // stepped frames, for tests and the bench

    loomkit::ui::ShortcutSet shortcuts;
    std::unique_ptr<loomkit::ui::ShortcutSheet> shortcutSheet;
    std::shared_ptr<tamrel::family::ShortcutSheetLook> shortcutSheetLook;
    loomkit::ui::EditorSize editorSize;
    std::unique_ptr<tamrel::midi::ControllerSheet> controllerSheet;
    loomkit::ui::TooltipHost tooltips;
    loomkit::ui::FrameWatchdog frameWatchdog;
    juce::VBlankAttachment vblank;

    // The part of the art preparation made for one device scale, run once the message loop
    // turns: by then the host has placed and scaled the window.
    struct ScaledArt : juce::AsyncUpdater
    {
        std::function<void()> run;
        void handleAsyncUpdate() override
        {
            if (run)
                run();
        }
    };
    ScaledArt scaledArt;
    bool paintedSinceArt = false;

private:
    void prepareScaledArt();
    int focusedEngine() const noexcept { return stage.selectedLane > 0 ? 1 : 0; }
    tamrel::family::Theme productTheme(juce::Colour light) const;
    juce::Colour focusedLight() const;
    void lightActiveSlot();
    void showPresetName();
    void showMenuPreset();
    void showFocusedColumn();
    // Global controls (GlobalControls.cpp).
    void buildGlobalControls();
    void buildKeyBay();
    bool pollFrame();

    JUCE_DECLARE_WEAK_REFERENCEABLE(TessaronDelayAudioProcessorEditor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TessaronDelayAudioProcessorEditor)
};
