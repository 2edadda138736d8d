// The controller sheet: construction, opening and closing, the 10 Hz refresh from the
// learn engine, the parameter list with its filter and order, and selection.
#include "midi/ControllerSheet.h"

#include "loomkit/ui/EditorSize.h"
#include "loomkit/ui/FeelSlider.h"
#include "midi/MidiLearn.h"

#include <algorithm>

namespace tamrel::midi
{
namespace
{
// Runs an overlay that shows and edits the learn engine's MIDI mappings. open() lists the
// automatable parameters, does one forced refresh, then shows the sheet and starts the timer. Each
// timer pass copies the engine's mappings into mappingCache under a try-lock; filterRows() turns
// parameters and cache into rows, and selectParameter() loads the chosen mapping into the edit
// fields. selectedId, lastArmed, lastStatus and shownDevice hold what the last pass displayed, so
// a quiet pass can stop early. Engine and focus calls may end in the sheet's destruction, so a
// local SafePointer is tested before members are touched again.
void endPendingSliderGestures(juce::Component& root, const juce::Component::SafePointer<ControllerSheet>& sheet)
{
    const auto children = root.getChildren(); // ending a gesture may change the tree
    for (auto* child : children)
    {
        // Ending the previous child's gesture may have destroyed the sheet, and with it the reason
        // to go on, so the walk stops at every level of the recursion.
        if (sheet == nullptr)
            return;
        // The sheet's own subtree is left out: only controls of the editor beneath it can hold a
        // gesture that opening the sheet would interrupt.
        if (child == sheet.getComponent())
            continue;
        const juce::Component::SafePointer<juce::Component> alive(child);
        if (auto* slider = dynamic_cast<loomkit::ui::FeelSlider*>(child))
            slider->endInteraction();
        // The child is entered only if it outlived its own endInteraction(); children of any
        // component type are searched, so sliders nested in plain containers are found too.
        if (alive != nullptr)
            endPendingSliderGestures(*alive, sheet);
    }
}
} // namespace

ControllerSheet::ControllerSheet(MidiLearn& engine, juce::AudioProcessorEditor& owner,
                                 loomkit::ui::EditorSize& sizeModel, SheetTheme theme)
    : learn(engine),
      editor(owner),
      editorSize(sizeModel),
      body(std::make_unique<Body>(*this)),
      closeWord("Close", utf8("CLOSE \xe2\x80\x94 return to the plugin; Esc or click outside also closes")),
      rescanWord("Rescan", utf8("RESCAN \xe2\x80\x94 find MIDI devices connected to this computer")),
      fourteenBitWord("14", utf8("14-BIT \xe2\x80\x94 a pair of CCs for fine control: this CC carries the coarse "
                                 "value and CC+32 the fine one (shown in the list as 1+33)")),
      sevenBitWord("7", utf8("7-BIT \xe2\x80\x94 one ordinary CC, 128 steps; what most knobs and faders send")),
      followWord("Follow", utf8("FOLLOW \xe2\x80\x94 the control follows the button: on while held or above the "
                                "middle, off below")),
      toggleWord("Toggle", utf8("TOGGLE \xe2\x80\x94 each 7-bit button press switches Off/On; release does not "
                                "switch; range is unused and kept for toggle-off mode")),
      applyWord("Apply", utf8("APPLY \xe2\x80\x94 save these mapping settings in this session")),
      saveDefaultWord("Save as default for new instances",
                      utf8("DEFAULT \xe2\x80\x94 copy these mappings for new instances on this machine")),
      clearDefaultWord("Clear default",
                       utf8("CLEAR DEFAULT \xe2\x80\x94 new instances start without mappings; this session is "
                            "unchanged")),
      list("Controller mappings", nullptr)
{
    look.theme = std::move(theme);
    // The words share one SheetLook by pointer. It is a member declared before them, so it
    // outlives them, and a theme or scale change in it reaches them without another assignment.
    for (auto* word : { &closeWord, &rescanWord, &fourteenBitWord, &sevenBitWord, &followWord, &toggleWord,
                        &applyWord, &saveDefaultWord, &clearDefaultWord })
        word->look = &look;
    for (auto* word : { &closeWord, &rescanWord, &applyWord, &saveDefaultWord, &clearDefaultWord })
        word->justification = juce::Justification::centredRight;
    for (auto* word : { &rescanWord, &saveDefaultWord, &clearDefaultWord })
        word->quiet = true;
    fourteenBitWord.setTitle("14-bit");

    setTitle("Controller");
    setDescription("Map a hardware controller and choose the window size");
    setTooltip(utf8("CONTROLLER \xe2\x80\x94 map hardware controls; Esc or click outside closes"));
    setWantsKeyboardFocus(true);
    // Makes the sheet its own Tab cycle, so keyboard traversal stays among its controls and does
    // not wander into the editor it covers.
    setFocusContainerType(FocusContainerType::keyboardFocusContainer);

    addAndMakeVisible(bodyViewport);
    // The false argument leaves ownership of the content with the unique_ptr; with true the
    // viewport would delete the body as well.
    bodyViewport.setViewedComponent(body.get(), false);
    bodyViewport.setScrollBarsShown(true, false, false, false);
    bodyViewport.setScrollBarThickness(6);

    addAndMakeVisible(closeWord);
    closeWord.onClick = [this] { close(); };

    body->addAndMakeVisible(rescanWord);
    rescanWord.onClick = [this]
    {
        // The pointer is a local copy because the lambda itself lives inside rescanWord: if the
        // sheet goes away during the call, the captured this is no longer usable, while self still
        // reads as null.
        const SafePointer<ControllerSheet> self(this);
        learn.refreshDevices();
        if (self == nullptr)
            return;
        rebuildDevices();
        if (self != nullptr)
            refresh(false);
    };

    body->addAndMakeVisible(deviceViewport);
    deviceViewport.setViewedComponent(&deviceStrip, false);
    deviceViewport.setScrollBarsShown(true, false, false, false);
    deviceViewport.setScrollBarThickness(6);

    initialiseField(searchField, "Find a control",
                    utf8("FIND A CONTROL \xe2\x80\x94 filters controls by name; type to search"));
    searchField.onTextChange = [this] { filterRows(); };

    body->addAndMakeVisible(list);
    list.setModel(this);
    list.setColour(juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    list.setColour(juce::ListBox::outlineColourId, juce::Colours::transparentBlack);
    list.setOutlineThickness(0);
    list.setRowHeight(32);
    list.getViewport()->setSingleStepSizes(20, 32);
    list.setTitle("Controls");
    list.setDescription("Arrow keys select a control; Return learns it; Delete removes its mapping");
    list.setTooltip(utf8("CONTROLS \xe2\x80\x94 arrows select; Return learns; Delete removes a mapping"));
    list.setWantsKeyboardFocus(true);

    initialiseField(ccField, "CC number",
                    utf8("CC \xe2\x80\x94 0\xe2\x80\x93" "119 except 6, 38 and 96\xe2\x80\x93" "101; 14-bit uses "
                         "0\xe2\x80\x93" "31 plus CC+32. RPN/NRPN and channel-mode CCs 120\xe2\x80\x93" "127 are "
                         "not supported"));
    initialiseField(channelField, "MIDI channel",
                    utf8("CHANNEL \xe2\x80\x94 1\xe2\x80\x93" "16, or 0 for any channel"));
    initialiseField(fromField, "Range start",
                    utf8("FROM \xe2\x80\x94 start of parameter travel; 0\xe2\x80\x93" "100%, may exceed To for "
                         "reversal; unused in toggle mode"));
    initialiseField(toField, "Range end",
                    utf8("TO \xe2\x80\x94 end of parameter travel; 0\xe2\x80\x93" "100%, may precede From for "
                         "reversal; unused in toggle mode"));
    // Restrictions act on typing only by length and character set, so the CC field accepts 999 as
    // text; a minus sign cannot be typed in any of these fields.
    ccField.setInputRestrictions(3, "0123456789");
    channelField.setInputRestrictions(2, "0123456789");
    fromField.setInputRestrictions(7, "0123456789.");
    toField.setInputRestrictions(7, "0123456789.");
    for (auto* field : { &ccField, &channelField, &fromField, &toField })
        field->onReturnKey = [this] { applyEdit(); };

    body->addAndMakeVisible(fourteenBitWord);
    fourteenBitWord.setClickingTogglesState(true);
    fourteenBitWord.onClick = [this]
    {
        // The button has already flipped its state when onClick runs. A false result means the
        // sheet is gone, so body must not be touched then.
        if (updateOptionWords())
            body->repaint();
    };
    body->addAndMakeVisible(toggleWord);
    toggleWord.setClickingTogglesState(true);
    toggleWord.onClick = [this]
    {
        // Toggle mode works on 7-bit presses, so switching it on switches 14-bit off. The state is
        // set silently, which keeps fourteenBitWord's own click handler from running in the middle
        // of this one.
        if (toggleWord.getToggleState())
            fourteenBitWord.setToggleState(false, juce::dontSendNotification);
        editNote.clear();
        updateOptionWords();
    };
    body->addAndMakeVisible(sevenBitWord);
    sevenBitWord.onClick = [this]
    {
        // The 7 word holds no choice of its own: 7-bit simply means that fourteenBitWord is off.
        // Clicking it while 7-bit is already chosen therefore does nothing.
        if (!fourteenBitWord.getToggleState())
            return;
        fourteenBitWord.setToggleState(false, juce::dontSendNotification);
        // The silent state change above ran no handler, so the handler is called directly to give
        // the same follow-up as a click on the 14 word.
        if (fourteenBitWord.onClick)
            fourteenBitWord.onClick();
    };
    body->addAndMakeVisible(followWord);
    followWord.onClick = [this]
    {
        // Follow is likewise the off state of toggleWord, cleared silently and then passed through
        // that word's handler, which also drops any edit note.
        if (!toggleWord.getToggleState())
            return;
        toggleWord.setToggleState(false, juce::dontSendNotification);
        if (toggleWord.onClick)
            toggleWord.onClick();
    };
    body->addAndMakeVisible(applyWord);
    applyWord.onClick = [this] { applyEdit(); };
    body->addAndMakeVisible(saveDefaultWord);
    saveDefaultWord.onClick = [this] { saveAsDefault(); };
    // Added without being shown; layoutTable() makes it visible only while defaultStored is true.
    body->addChildComponent(clearDefaultWord);
    clearDefaultWord.onClick = [this] { clearStoredDefault(); };

    styleScrollbars();
    updateSizeChoices();
    setEditEnabled(false);
    setVisible(false);
}

ControllerSheet::~ControllerSheet()
{
    // Set before anything else, because focus can move while the children are being taken apart,
    // and Body's focus callback must then leave the half-destroyed sheet alone.
    tearingDown = true;
    stopTimer();
    // A hidden sheet leaves the engine's learn state as it is; close() has its own cancel.
    if (isVisible())
        learn.cancelLearn();
    // The list is a member and outlives this destructor body, so it must drop its pointer to the
    // sheet as model before the sheet's part of the object is gone.
    list.setModel(nullptr);
}

void ControllerSheet::initialiseField(juce::TextEditor& field, const juce::String& title,
                                      const juce::String& description)
{
    body->addAndMakeVisible(field);
    field.setTitle(title);
    if (description.isNotEmpty())
        field.setDescription(description);
    field.setWantsKeyboardFocus(true);
    field.setTooltip(description);
    field.setColour(juce::TextEditor::shadowColourId, juce::Colours::transparentBlack);
    field.setJustification(juce::Justification::centredLeft);
    field.setSelectAllWhenFocused(true);
    field.setTabKeyUsedAsCharacter(false);
    field.onEscapeKey = [this] { close(); };
}

void ControllerSheet::styleScrollbars()
{
    // The cast picks the 8-bit alpha overload, where 0x8c is 140 of 255, about 55% opacity. A
    // plain int would be ambiguous between that overload and the float one.
    const auto thumb = look.theme.faint.withAlpha(static_cast<juce::uint8>(0x8c));
    for (auto* viewport : { &bodyViewport, &deviceViewport, list.getViewport() })
    {
        if (viewport == nullptr)
            continue;
        for (auto* bar : { &viewport->getVerticalScrollBar(), &viewport->getHorizontalScrollBar() })
        {
            bar->setColour(juce::ScrollBar::thumbColourId, thumb);
            bar->setColour(juce::ScrollBar::trackColourId, juce::Colours::transparentBlack);
            bar->setColour(juce::ScrollBar::backgroundColourId, juce::Colours::transparentBlack);
        }
    }
}

void ControllerSheet::setTheme(SheetTheme theme)
{
    look.theme = std::move(theme);
    // The scale may be unchanged, in which case resized() would see no need to restyle the text;
    // clearing the flag forces fonts and text colour to be applied again. With no width yet, the
    // flag waits for the first layout.
    fieldFontsCurrent = false;
    styleScrollbars();
    if (getWidth() > 0)
        resized();
    list.repaint();
    repaint();
}

juce::RangedAudioParameter* ControllerSheet::parameterFor(const juce::String& parameterId) const
{
    // Searches the processor's live list on each call and returns the first match by ID, or null
    // when there is no processor or no ranged parameter with that ID.
    if (auto* processor = editor.getAudioProcessor())
        for (auto* p : processor->getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p); ranged != nullptr
                                                                             && ranged->paramID == parameterId)
                return ranged;
    return nullptr;
}

bool ControllerSheet::mappingFor(const juce::String& parameterId, Mapping& out) const
{
    // Reads the cached copy and so needs no lock. The first entry for the parameter wins, and out
    // is left untouched when there is none.
    for (const auto& m : mappingCache)
        if (m.parameter == parameterId)
        {
            out = m;
            return true;
        }
    return false;
}

void ControllerSheet::relayout()
{
    if (getWidth() > 0)
        resized();
}

// ---------------------------------------------------------------------------------------
// Opening and closing

void ControllerSheet::open()
{
    // The steps build on each other: gestures end first, parameters and devices are read next,
    // then the forced refresh makes rows from them, and only a complete sheet is shown. The guard
    // is tested between steps because several of them can run code that destroys the sheet.
    const SafePointer<ControllerSheet> self(this);
    endPendingSliderGestures(editor, self);
    if (self == nullptr)
        return;

    // Attached hidden on the first opening; later openings find the parent already set and only
    // renew the bounds.
    if (getParentComponent() == nullptr)
        editor.addChildComponent(this);
    setBounds(editor.getLocalBounds());

    // Rebuilt on each opening and kept in processor order. Parameters that are not ranged or not
    // automatable get no row and cannot be selected here.
    parameters.clear();
    if (auto* processor = editor.getAudioProcessor())
        for (auto* p : processor->getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p); ranged != nullptr && ranged->isAutomatable())
                parameters.emplace_back(ranged->paramID, ranged->getName(128));

    defaultStored = learn.hasDefault();

    learn.refreshDevices();
    if (self == nullptr)
        return;
    rebuildDevices();
    if (self == nullptr)
        return;

    notice.clear();
    searchField.clear();
    searchField.repaint();
    // Scrolled to the top before rows are selected, so that a selection made below can still move
    // the view to its row.
    bodyViewport.setViewPosition(0, 0);

    refresh(true);
    if (self == nullptr)
        return;
    // refresh() selects the armed parameter only when it differs from the one last seen. Reopening
    // with the same one still armed needs this explicit selection.
    if (lastArmed.isNotEmpty())
        selectParameter(lastArmed);
    if (self == nullptr)
        return;

    updateSizeChoices();
    if (self == nullptr)
        return;
    updateSizes();

    setVisible(true);
    toFront(false);
    // Focus can be taken only by a component that is showing, so this follows setVisible(). It can
    // also run focus callbacks, hence the test before the timer starts.
    grabKeyboardFocus();
    if (self != nullptr)
        startTimerHz(10);
}

void ControllerSheet::close()
{
    // The timer stops first so that no refresh runs during closing. onClose comes last, since its
    // receiver is free to destroy the sheet and nothing is read afterwards.
    const SafePointer<ControllerSheet> self(this);
    stopTimer();
    learn.cancelLearn();
    if (self == nullptr)
        return;
    setVisible(false);
    if (self == nullptr)
        return;
    editor.grabKeyboardFocus();
    if (self != nullptr && onClose)
        onClose();
}

void ControllerSheet::mouseDown(const juce::MouseEvent& e)
{
    // The event position is converted to sheet coordinates, the ones panelArea uses. A click on
    // the margin around the panel closes; one on bare panel does nothing.
    if (!panelArea.contains(e.getEventRelativeTo(this).getPosition()))
        close();
}

bool ControllerSheet::keyPressed(const juce::KeyPress& key)
{
    // Left unhandled so that JUCE goes on to move the focus. Other keys that reach the sheet are
    // consumed, so they do not travel up to the editor; no member is read after close(), which may
    // have destroyed the sheet.
    if (key.getKeyCode() == juce::KeyPress::tabKey)
        return false;
    if (key == juce::KeyPress(juce::KeyPress::escapeKey))
        close();
    return true;
}

bool ControllerSheet::keyStateChanged(bool)
{
    // Claims key-state changes as well, so the parent does not react to a key held or released
    // while the sheet has the focus.
    return true;
}

void ControllerSheet::parentSizeChanged()
{
    if (auto* parent = getParentComponent())
        setBounds(parent->getLocalBounds());
    updateSizes();
}

void ControllerSheet::timerCallback()
{
    const SafePointer<ControllerSheet> self(this);
    refresh(false);
    if (self == nullptr)
        return;
    updateSizeChoices();
    if (self != nullptr)
        updateSizes();
}

// ---------------------------------------------------------------------------------------
// Refresh

void ControllerSheet::refresh(bool force)
{
    const SafePointer<ControllerSheet> self(this);
    // Remembered before rebuildDevices(), which can itself change shownDevice; the comparison
    // afterwards catches that as well as a choice made in the engine.
    const auto previousDevice = shownDevice;
    rebuildDevices();
    if (self == nullptr)
        return;
    bool deviceChanged = shownDevice != previousDevice;

    juce::String chosen;
    // The try can fail, and chosen then says nothing, so the device shown stays until a later pass
    // succeeds.
    if (learn.trySelectedDevice(chosen) && chosen != shownDevice)
    {
        shownDevice = chosen;
        for (auto& word : deviceWords)
            word->setToggleState(word->getProperties()[deviceProperty].toString() == shownDevice,
                                 juce::dontSendNotification);
        deviceChanged = true;
    }

    std::vector<Mapping> copy;
    bool locked = false;
    {
        // The lock is held just for the copy, and no UI code runs under it. When it is busy,
        // locked stays false, the old cache is kept, and an empty copy is not mistaken for removed
        // mappings.
        const juce::ScopedTryLock held(learn.getStateLock());
        if (held.isLocked())
        {
            copy = learn.mappings();
            locked = true;
        }
    }

    const auto armed = learn.armedParameter;
    const auto status = learn.status;
    const bool mappingsChanged = locked && copy != mappingCache;
    const bool armedChanged = armed != lastArmed;
    // Chosen before the selection is cleared below. A newly armed parameter takes the selection;
    // otherwise the present one is restored. If A is selected and B becomes armed, target is B;
    // when B is disarmed, armed is empty and the selection stays.
    const auto target = armedChanged && armed.isNotEmpty() ? armed : selectedId;
    const bool rebuild = force || mappingsChanged;

    if (rebuild)
    {
        if (locked)
            mappingCache = std::move(copy);
        if (mappingsChanged)
        {
            // Cleared so that filterRows() has nothing to restore. The selection comes back
            // through target further down, which reloads the edit fields from the new mapping and
            // replaces text typed but not applied.
            selectedId.clear();
            list.deselectAllRows();
            setEditEnabled(false);
        }
        filterRows();
        if (self == nullptr)
            return;
        Mapping unused;
        if (selectedId.isNotEmpty() && !mappingFor(selectedId, unused))
            setEditEnabled(false);
    }

    // Stored before relayout(), because layoutEdit() reads lastArmed to decide whether the edit
    // block takes any room.
    lastArmed = armed;
    if (armedChanged)
        relayout();
    if (armedChanged || deviceChanged)
        list.updateContent();

    if (rebuild || armedChanged)
    {
        if (target.isNotEmpty())
            selectParameter(target);
        if (self == nullptr)
            return;
    }
    else if (!deviceChanged && status == lastStatus)
    {
        // Nothing on show has changed, so the pass ends without repainting; this is the usual case
        // ten times a second.
        return;
    }

    lastStatus = status;
    repaint();
    body->repaint();
    list.repaint();
}

// ---------------------------------------------------------------------------------------
// The parameter list

void ControllerSheet::filterRows()
{
    const SafePointer<ControllerSheet> self(this);
    // Kept aside because the selection is emptied while rows are replaced; row indices from before
    // mean nothing in the new order.
    const auto remembered = selectedId;
    selectedId.clear();
    list.deselectAllRows();
    setEditEnabled(false);
    rows.clear();

    const auto search = searchField.getText().trim();
    for (const auto& [id, name] : parameters)
    {
        // A parameter stays if the text occurs in its name or its ID, whatever the case: "cut"
        // keeps "Filter Cutoff". Empty or blank text keeps them all.
        if (search.isNotEmpty() && !name.containsIgnoreCase(search) && !id.containsIgnoreCase(search))
            continue;
        ParameterRow row { id, name, false, Mapping {} };
        if (mappingFor(id, row.mapping))
            row.mapped = true;
        else
            row.mapping = Mapping {};
        rows.push_back(std::move(row));
    }

    // Mapped rows come first, then names in order without regard to case: unmapped "Attack" with
    // mapped "Mix" and "cutoff" gives cutoff, Mix, Attack. The stable sort leaves equal names in
    // processor order.
    std::stable_sort(rows.begin(), rows.end(), [](const ParameterRow& a, const ParameterRow& b)
    {
        if (a.mapped != b.mapped)
            return a.mapped;
        return a.name.compareIgnoreCase(b.name) < 0;
    });

    list.updateContent();
    // In the compact layout the list is as tall as its rows, so a new row count moves everything
    // below it. The table's list height does not depend on the count.
    if (!tableMode)
        relayout();
    // If the filter has hidden the remembered parameter, selectParameter() finds no row and leaves
    // the selection empty.
    if (remembered.isNotEmpty())
        selectParameter(remembered);
    if (self != nullptr)
        repaint();
}

void ControllerSheet::selectParameter(const juce::String& parameterId)
{
    const SafePointer<ControllerSheet> self(this);
    int index = -1;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].id == parameterId)
        {
            index = static_cast<int>(i);
            break;
        }

    // Unknown or filtered out: the selection is dropped, so no mapping can be edited without its
    // row being listed.
    if (index < 0)
    {
        selectedId.clear();
        list.deselectAllRows();
        setEditEnabled(false);
        editNote.clear();
        list.updateContent();
        repaint();
        return;
    }

    selectedId = parameterId;
    Mapping mapping;
    const bool found = mappingFor(parameterId, mapping);
    // An unmapped row can still be selected, which lets it be learned, but there are no values to
    // edit.
    setEditEnabled(found);
    editNote.clear();

    if (found)
    {
        // Texts and states are set without notifications, so loading a mapping does not look like
        // user input. Limits are stored as fractions and shown as percentages with one decimal:
        // 0.25 becomes 25.0.
        ccField.setText(juce::String(mapping.cc), false);
        channelField.setText(juce::String(mapping.channel), false);
        fromField.setText(juce::String(mapping.min * 100.0f, 1), false);
        toField.setText(juce::String(mapping.max * 100.0f, 1), false);
        fourteenBitWord.setToggleState(mapping.highResolution, juce::dontSendNotification);
        toggleWord.setToggleState(mapping.toggle, juce::dontSendNotification);
        if (!updateOptionWords())
            return;
    }

    // Skipped when the row is already selected, so a selection that came from the list is not sent
    // back to it. The second argument stops the list from scrolling by itself; scrollListTo() does
    // that.
    if (list.getSelectedRow() != index)
        list.selectRow(index, true, true);
    if (self == nullptr)
        return;
    scrollListTo(index);
    list.updateContent();

    if (!tableMode)
    {
        // Here the outer viewport scrolls, not the list. With the list at 200, pitch 32 and index
        // 5, the row spans 360 to 392; a view of height 300 at the top moves to 92, which puts the
        // row at its lower edge.
        const int pitch = std::max(list.getRowHeight(), 1);
        const int top = list.getY() + index * pitch;
        const auto view = bodyViewport.getViewArea();
        if (top < view.getY())
            bodyViewport.setViewPosition(view.getX(), top);
        else if (top + pitch > view.getBottom())
            bodyViewport.setViewPosition(view.getX(), std::max(0, top + pitch - view.getHeight()));
    }
    repaint();
}

void ControllerSheet::scrollListTo(int index)
{
    auto* viewport = list.getViewport();
    if (viewport == nullptr)
        return;
    // Moves by the least amount that shows the whole row, and not at all if it is visible. With
    // pitch 32, index 10 and a view of 256 at 0, the row ends at 352 and the view moves to 96. The
    // lower limit of 1 keeps the pitch usable.
    const int pitch = std::max(list.getRowHeight(), 1);
    const int top = index * pitch;
    const int viewTop = viewport->getViewPositionY();
    const int viewHeight = viewport->getViewHeight();
    if (top < viewTop)
        viewport->setViewPosition(0, std::max(0, top));
    else if (top + pitch > viewTop + viewHeight)
        viewport->setViewPosition(0, std::max(0, top + pitch - viewHeight));
}

} // namespace tamrel::midi
