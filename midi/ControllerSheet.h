#pragma once

#include "midi/ControllerWord.h"
#include "midi/Mapping.h"
#include "midi/SheetColumns.h"
#include "midi/SheetLook.h"
#include "midi/SheetStatusLine.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace loomkit::ui
{
class EditorSize;
}

namespace tamrel::midi
{

class MidiLearn;

// The overlay over the whole editor in which the user sees, learns, edits and removes the
// MIDI controller mappings of one instance, picks the MIDI input device and the window
// size. It owns no mappings: every change goes through the learn engine, and it never
// waits for the processor's state lock (a busy lock is retried on the next 10 Hz pass).
// Message thread only.
class ControllerSheet : public juce::Component,
                        public juce::SettableTooltipClient,
                        public juce::ListBoxModel,
                        public juce::Timer
{
public:
    // One listed parameter; an unmapped one carries a default mapping.
    struct ParameterRow
    {
        juce::String id;
        juce::String name;
        bool mapped = false;
        Mapping mapping {};
    };

    class Body;
    class Row;

    // Hidden until opened.
    ControllerSheet(MidiLearn& learn, juce::AudioProcessorEditor& editor, loomkit::ui::EditorSize& editorSize,
                    SheetTheme theme);
    ~ControllerSheet() override;

    void setTheme(SheetTheme theme);
    void open();
    void close();
    // Brings the sheet up to date with the engine; force rebuilds the rows regardless.
    void refresh(bool force);
    void filterRows();
    void selectParameter(const juce::String& parameterId);

    // Rows and actions.
    void learnParameter(const juce::String& parameterId);
    void removeParameterMapping(const juce::String& parameterId);
    void applyEdit();
    void setEditEnabled(bool enabled);
    bool updateOptionWords(); // false when the sheet went away meanwhile
    void syncChoicePairs();
    juce::String mappingHelpText() const;
    void rebuildDevices();
    void saveAsDefault();
    void clearStoredDefault();

    // Window sizes.
    void updateSizeChoices();
    void updateSizes();
    void chooseSize(int percent);
    // The size of a percentage of the base size, halves to even.
    static juce::Point<int> sizeOfPercent(juce::Point<int> base, int percent);
    static constexpr int candidatePercents[] = { 75, 100, 125, 135, 150, 160 };

    // Layout.
    void resized() override;
    int layoutCompact(int width);
    void layoutTable(juce::Rectangle<int> area, bool inset, bool withSearch);
    int layoutInput(int x, int y, int width, int maxRows);
    int layoutSizes(int x, int y, int width);
    int layoutEdit(int x, int y, int width);
    void revealControl(juce::Component& control);

    // Painting.
    void paint(juce::Graphics& g) override;
    void paintBody(juce::Graphics& g);
    SheetStatusLine statusLine() const;
    // "fine: CC n" beside a 14-bit CC field holding a number; empty otherwise.
    juce::String fineNoteText() const;

    // Component.
    void mouseDown(const juce::MouseEvent& e) override;
    bool keyPressed(const juce::KeyPress& key) override;
    bool keyStateChanged(bool isKeyDown) override;
    void parentSizeChanged() override;

    // List model.
    int getNumRows() override;
    void paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected) override;
    juce::Component* refreshComponentForRow(int row, bool selected, juce::Component* existing) override;
    void selectedRowsChanged(int lastRowSelected) override;
    void returnKeyPressed(int row) override;
    void deleteKeyPressed(int row) override;
    juce::String getNameForRow(int row) override;

    void timerCallback() override;

    // --- References ---------------------------------------------------------------------
    MidiLearn& learn;
    juce::AudioProcessorEditor& editor;
    loomkit::ui::EditorSize& editorSize;

    std::function<void()> onClose; // after the sheet has closed

    // --- Data ---------------------------------------------------------------------------
    std::vector<std::pair<juce::String, juce::String>> parameters; // (id, name), automatable, in order
    std::vector<Mapping> mappingCache;
    std::vector<ParameterRow> rows;
    juce::String selectedId;
    juce::String lastArmed;
    juce::String lastStatus;
    juce::String notice;
    juce::String editNote;
    juce::String shownDevice;
    juce::String sizeNote;
    bool defaultStored = false;

    // --- Layout results ----------------------------------------------------------------
    bool tableMode = true;
    bool fieldFontsCurrent = false;
    juce::Rectangle<int> panelArea, titleArea; // sheet coordinates
    juce::Rectangle<int> tableHeaderArea, tableFooterArea, statusArea, inputHeaderArea, deviceNoteArea,
        sizesHeaderArea, sizeMarkArea, sizeNoteArea, editHeaderArea, editNameArea, fieldsArea, resolutionLabelArea,
        modeLabelArea, helpArea; // body coordinates
    int dividerX = -1;
    SheetColumns columns;

    SheetLook look;

    // --- Parts, in construction order ----------------------------------------------------
    std::unique_ptr<Body> body;
    juce::Viewport bodyViewport;
    ControllerWord closeWord, rescanWord, fourteenBitWord, sevenBitWord, followWord, toggleWord, applyWord,
        saveDefaultWord, clearDefaultWord;
    juce::Component deviceStrip;
    juce::Viewport deviceViewport;
    juce::TextEditor searchField, ccField, channelField, fromField, toField;
    juce::ListBox list;

    std::vector<std::unique_ptr<ControllerWord>> deviceWords; // "Off" first, then one per device
    juce::Array<juce::MidiDeviceInfo> deviceList;             // the devices the words were built from
    bool deviceWordsBuilt = false;
    std::vector<std::pair<int, std::unique_ptr<ControllerWord>>> sizeWords; // in increasing percent

    static inline const juce::Identifier deviceProperty { "tamrel.controller.device" };

private:
    void initialiseField(juce::TextEditor& field, const juce::String& title, const juce::String& description);
    void styleScrollbars();
    void styleFields(bool refont);
    bool mappingFor(const juce::String& parameterId, Mapping& out) const;
    juce::RangedAudioParameter* parameterFor(const juce::String& parameterId) const;
    void chooseDevice(const juce::String& identifier);
    void relayout();
    void scrollListTo(int index);

    bool tearingDown = false;

    JUCE_DECLARE_NON_COPYABLE(ControllerSheet)
};

// The scrolling content of the sheet's panel; it paints through the sheet.
class ControllerSheet::Body final : public juce::Component
{
public:
    explicit Body(ControllerSheet& owner) : sheet(owner) {}
    ~Body() override = default;

    void paint(juce::Graphics& g) override { sheet.paintBody(g); }
    void focusOfChildComponentChanged(FocusChangeType) override;

private:
    ControllerSheet& sheet;
};

// One list row: the parameter's name and mapping, with Learn, Remove and Cancel words.
class ControllerSheet::Row final : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit Row(ControllerSheet& owner);
    ~Row() override;

    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    void updateWords();
    bool isActive() const;
    static juce::String percent(float normalised);
    // The learning prompt for the room there is.
    juce::String prompt(int width) const;

    ControllerSheet& sheet;
    ParameterRow row;
    bool selected = false;
    bool learning = false;
    bool waiting = false;
    bool divider = false;
    ControllerWord learnWord, removeWord, cancelWord;

private:
    bool hovered() const;

    JUCE_DECLARE_NON_COPYABLE(Row)
};

} // namespace tamrel::midi
