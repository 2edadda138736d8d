// The controller sheet's interactive side: the list rows with their Learn, Remove and
// Cancel words, learning and removing, the edit block and its Apply, the default
// mappings and the device words.
#include "midi/ControllerSheet.h"

#include "midi/MidiLearn.h"

#include <algorithm>
#include <cmath>

namespace tamrel::midi
{
namespace
{
const juce::String dash = juce::String::fromUTF8(" \xe2\x80\x94 ");

// Not empty, at least one digit, only digits and points, at most one point.
bool readsAsNumber(const juce::String& text)
{
    // "12.5", ".5" and "5." pass. "." fails for want of a digit, and "1.2.3" fails because its
    // first and last points differ. Without a point both searches give -1 and agree. A minus sign
    // is refused too, so negative values do not get past this test.
    return text.isNotEmpty() && text.containsAnyOf("0123456789") && text.containsOnly("0123456789.")
           && text.indexOfChar('.') == text.lastIndexOfChar('.');
}

// Compares position by position, so the same devices in another order count as a change, and so
// does a new name under an old identifier. rebuildDevices relies on this to keep the words in the
// scanned order.
bool sameDevices(const juce::Array<juce::MidiDeviceInfo>& a, const juce::Array<juce::MidiDeviceInfo>& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || a[i].identifier != b[i].identifier)
            return false;
    return true;
}
} // namespace

// ---------------------------------------------------------------------------------------
// List model

int ControllerSheet::getNumRows()
{
    return static_cast<int>(rows.size());
}

// Empty because the Row components draw everything; the list box model still has to implement it.
void ControllerSheet::paintListBoxItem(int, juce::Graphics&, int, int, bool)
{
}

// The list box gives up ownership of existing and takes over whatever is returned, so a Row is
// reused where possible and loaded with new data. A reused Row may have shown another parameter
// before, so everything it displays has to be set again here.
juce::Component* ControllerSheet::refreshComponentForRow(int rowNumber, bool isSelected, juce::Component* existing)
{
    // Outside the list the old component goes back untouched, null included, so it is not leaked.
    if (rowNumber < 0 || rowNumber >= getNumRows())
        return existing;

    auto* component = dynamic_cast<Row*>(existing);
    if (component == nullptr)
    {
        // A component of another type would be lost if it were not deleted here. Deleting null
        // does nothing.
        delete existing;
        component = new Row(*this);
    }

    const auto index = static_cast<size_t>(rowNumber);
    // The Row keeps its own copy of the entry and paints from that, so it does not depend on the
    // rows vector between refreshes.
    component->row = rows[index];
    component->selected = isSelected;
    component->learning = rows[index].id == lastArmed;
    // Marks a mapped row followed by an unmapped one: with mapped, mapped, unmapped it is the
    // second. The size test comes before the look at the next row, so the last row does not read
    // past the end.
    component->divider = rows[index].mapped && index + 1 < rows.size() && !rows[index + 1].mapped;

    component->learnWord.setToggleState(component->learning, juce::dontSendNotification);
    // Learning without a chosen device cannot receive anything yet, so the row then asks for a
    // device and not for a movement.
    component->waiting = component->learning && shownDevice.isEmpty();
    const juce::String learnText = component->waiting ? "Waiting" : (component->learning ? "Listening" : "Learn");
    if (component->learnWord.getButtonText() != learnText)
        component->learnWord.setButtonText(learnText);

    const auto& name = rows[index].name;
    const auto& mapping = rows[index].mapping;
    // The visible words are the same in every row, so the accessible titles carry the parameter's
    // name to tell them apart.
    component->learnWord.setTitle("Learn " + name);
    component->removeWord.setTitle("Remove mapping for " + name);
    component->cancelWord.setTitle("Cancel learn for " + name);
    component->setTitle(name);
    component->removeWord.setEnabled(rows[index].mapped);

    juce::String detail = "choose Learn, then move a hardware control";
    // For a 14-bit mapping on CC 7 this reads "14-bit: CC 7 coarse with CC 39 fine; select to
    // edit".
    if (rows[index].mapped)
        detail = mapping.highResolution ? "14-bit: CC " + juce::String(mapping.cc) + " coarse with CC "
                                              + juce::String(mapping.cc + 32) + " fine; select to edit"
                                        : juce::String("select to edit its mapping");
    component->setTooltip(name + dash + detail);

    // Runs after the fields above are set, because updateWords reads them. resized is called by
    // hand since a reused Row often keeps its bounds, and JUCE would then not lay out the words
    // again after a change of columns.
    component->updateWords();
    component->resized();
    component->repaint();
    return component;
}

// Acts when the row shows a parameter other than the selected one, so a selection that code makes
// for the current parameter does not start the work again. A value of -1, meaning no row, leaves
// the present parameter selected.
void ControllerSheet::selectedRowsChanged(int lastRowSelected)
{
    if (lastRowSelected >= 0 && lastRowSelected < getNumRows()
        && rows[static_cast<size_t>(lastRowSelected)].id != selectedId)
        selectParameter(rows[static_cast<size_t>(lastRowSelected)].id);
}

void ControllerSheet::returnKeyPressed(int rowNumber)
{
    if (rowNumber >= 0 && rowNumber < getNumRows())
        learnParameter(rows[static_cast<size_t>(rowNumber)].id);
}

// The mapped test matches the Remove word, which is disabled on unmapped rows.
void ControllerSheet::deleteKeyPressed(int rowNumber)
{
    if (rowNumber >= 0 && rowNumber < getNumRows() && rows[static_cast<size_t>(rowNumber)].mapped)
        removeParameterMapping(rows[static_cast<size_t>(rowNumber)].id);
}

juce::String ControllerSheet::getNameForRow(int rowNumber)
{
    if (rowNumber < 0 || rowNumber >= getNumRows())
        return {};
    return rows[static_cast<size_t>(rowNumber)].name;
}

// ---------------------------------------------------------------------------------------
// Learning, removing and editing

void ControllerSheet::learnParameter(const juce::String& parameterId)
{
    // Arming and refreshing can run code that deletes the sheet. The SafePointer turns null in
    // that case, and members must not be touched after such a call until it has been checked. The
    // other methods here that call into learn or move the focus follow the same pattern.
    const SafePointer<ControllerSheet> self(this);
    learn.arm(parameterId);
    if (self == nullptr)
        return;
    notice.clear();
    refresh(false);
    if (self != nullptr)
        selectParameter(parameterId);
}

// Removes a mapping by writing back the whole list without it, then brings the armed state, the
// live list and the status text into agreement before the sheet refreshes.
void ControllerSheet::removeParameterMapping(const juce::String& parameterId)
{
    const SafePointer<ControllerSheet> self(this);
    {
        // Held from reading the list to writing it back, so a mapping added by another thread in
        // between cannot be lost. The block ends before refresh, which keeps the lock out of the
        // interface work. The lock is re-entrant, so calls on learn may take it again on this
        // thread.
        const juce::ScopedLock held(learn.getStateLock());
        auto kept = learn.mappings();
        // Drops every entry for the parameter, duplicates included.
        kept.erase(std::remove_if(kept.begin(), kept.end(),
                                  [&parameterId](const Mapping& m) { return m.parameter == parameterId; }),
                   kept.end());
        learn.replaceController(serialise(kept), true);
        // If this parameter is still waiting to learn, the wait ends too; otherwise the next CC
        // would bind it again straight after the removal.
        if (learn.armedParameter == parameterId)
            learn.armedParameter.clear();
        learn.synchronise();

        // Read after synchronise, so it shows the result of the change. The status is written when
        // the parameter is really gone and nothing is armed, so a learn running for another
        // parameter keeps its own status.
        const auto& live = learn.liveMappings();
        const bool stillMapped = std::any_of(live.begin(), live.end(), [&parameterId](const MidiLearn::Active& a)
                                             { return a.mapping.parameter == parameterId; });
        if (learn.armedParameter.isEmpty() && !stillMapped)
            learn.status = "Mapping removed";
    }
    if (self == nullptr)
        return;
    notice.clear();
    refresh(false);
}

// Checks the field texts, builds a complete Mapping from them and leaves the final decision to
// learn.setMapping. When that refuses, the branches below work out which note to show.
void ControllerSheet::applyEdit()
{
    Mapping cached;
    if (!mappingFor(selectedId, cached))
        return; // a new mapping is made by learning

    const bool toggle = toggleWord.getToggleState();
    const auto cc = ccField.getText(), channel = channelField.getText();
    const auto from = fromField.getText(), to = toField.getText();

    // The range fields count only without toggle; with it on they are disabled and may hold
    // anything.
    if (!readsAsNumber(cc) || !readsAsNumber(channel) || (!toggle && (!readsAsNumber(from) || !readsAsNumber(to))))
    {
        editNote = "Enter a number in each field.";
        relayout();
        return;
    }
    // readsAsNumber lets a point through, so "7.5" gets this far. Without this test getIntValue
    // would quietly cut it to 7.
    if (!cc.containsOnly("0123456789") || !channel.containsOnly("0123456789"))
    {
        editNote = "CC and channel must be whole numbers.";
        relayout();
        return;
    }

    Mapping edited;
    edited.parameter = selectedId;
    edited.cc = cc.getIntValue();
    edited.channel = channel.getIntValue();
    if (toggle)
    {
        // The range survives for a later switch back.
        edited.min = cached.min;
        edited.max = cached.max;
    }
    else
    {
        // The fields show percent while a mapping stores fractions, so "25" becomes 0.25.
        edited.min = from.getFloatValue() / 100.0f;
        edited.max = to.getFloatValue() / 100.0f;
    }
    edited.highResolution = fourteenBitWord.getToggleState();
    edited.toggle = toggle;

    const SafePointer<ControllerSheet> self(this);
    const bool stored = learn.setMapping(edited);
    if (self == nullptr)
        return;

    if (stored)
    {
        editNote = "Mapping updated.";
        notice.clear();
        refresh(false);
        if (self == nullptr)
            return;
        // Uses the id in the local copy, because the refresh before it may have changed
        // selectedId.
        selectParameter(edited.parameter);
        if (self == nullptr)
            return;
        // Set again so that the note stands whatever selectParameter left in editNote.
        editNote = "Mapping updated.";
    }
    else if (isReservedController(edited.cc) || (edited.highResolution && edited.cc > 31))
    {
        // The literal is split after each dash because a hex escape swallows every hex digit that
        // follows it; joined up, the 31 would become part of the escape. The CC is tested before
        // channel and range, so with several faults this note wins.
        editNote = utf8("Not a usable CC. 14-bit needs 0\xe2\x80\x93" "31;\n"
                        "6, 38, 96\xe2\x80\x93" "101 and 120\xe2\x80\x93" "127 are reserved.");
    }
    else if (edited.channel > 16)
    {
        // The fields take two digits, the engine only channels up to 16.
        editNote = "Channel must be 0 to 16.";
    }
    else if (!(edited.min >= 0.0f && edited.min <= 1.0f && edited.max >= 0.0f && edited.max <= 1.0f))
    {
        // Tests the stored fractions, so an entry of 101 fails as 1.01.
        editNote = "Range must be 0 to 100 %.";
    }
    relayout();
}

void ControllerSheet::setEditEnabled(bool enabled)
{
    // The casts give the braces one common element type, which the loop needs for fields and words
    // of different classes.
    for (juce::Component* c : { static_cast<juce::Component*>(&ccField), static_cast<juce::Component*>(&channelField),
                                static_cast<juce::Component*>(&fromField), static_cast<juce::Component*>(&toField),
                                static_cast<juce::Component*>(&fourteenBitWord) })
        c->setEnabled(enabled);
    // Toggle is offered for boolean parameters alone. A disabled block or an id that is not found
    // gives null, and the word is then disabled as well.
    const auto* parameter = enabled ? parameterFor(selectedId) : nullptr;
    toggleWord.setEnabled(parameter != nullptr && parameter->isBoolean());
    applyWord.setEnabled(enabled);
    relayout();
}

// Disables the range fields and the 14-bit word while toggle is on, since a toggle mapping is
// 7-bit and has no range. Returns false when the sheet was deleted on the way; the caller must
// then leave without touching it.
bool ControllerSheet::updateOptionWords()
{
    const SafePointer<ControllerSheet> self(this);
    // The Apply word's enabled state stands for the whole edit block, as setEditEnabled sets both
    // together.
    const bool rangeAvailable = applyWord.isEnabled() && !toggleWord.getToggleState();
    for (juce::Component* c : { static_cast<juce::Component*>(&fromField), static_cast<juce::Component*>(&toField),
                                static_cast<juce::Component*>(&fourteenBitWord) })
    {
        if (rangeAvailable)
        {
            c->setEnabled(true);
            continue;
        }
        // The focus moves to Close before the control is disabled, so the keyboard is not left on
        // something that no longer responds.
        if (c->hasKeyboardFocus(true))
        {
            closeWord.grabKeyboardFocus();
            if (self == nullptr)
                return false;
        }
        c->setEnabled(false);
    }
    relayout();
    return true;
}

// The 14-bit and toggle words hold the real choice; their partners are set to the opposite and
// follow their enabled state. A change made to a partner alone is undone at the next call. No
// notification is sent, so no click handler runs.
void ControllerSheet::syncChoicePairs()
{
    sevenBitWord.setToggleState(!fourteenBitWord.getToggleState(), juce::dontSendNotification);
    sevenBitWord.setEnabled(fourteenBitWord.isEnabled());
    followWord.setToggleState(!toggleWord.getToggleState(), juce::dontSendNotification);
    followWord.setEnabled(toggleWord.isEnabled());
}

// A note about the last edit comes first and hides the toggle explanation. With the block disabled
// and no note there is no text, and an ordinary mapping needs none.
juce::String ControllerSheet::mappingHelpText() const
{
    if (editNote.isNotEmpty())
        return editNote;
    if (!applyWord.isEnabled())
        return {};
    if (toggleWord.getToggleState())
        return "Toggle switches Off/On once per press; range is unused.\n7-bit only. Release does not switch.";
    return {};
}

// ---------------------------------------------------------------------------------------
// Defaults for new instances

void ControllerSheet::saveAsDefault()
{
    const SafePointer<ControllerSheet> self(this);
    const bool saved = learn.saveDefault();
    if (self == nullptr)
        return;
    // On failure learn.status is shown in place of the success text. defaultStored is then asked
    // for afresh, so it is right after a failed save too.
    notice = saved ? juce::String("Saved as the default for new instances.") : learn.status;
    defaultStored = learn.hasDefault();
    relayout();
    repaint();
}

void ControllerSheet::clearStoredDefault()
{
    const SafePointer<ControllerSheet> self(this);
    const bool cleared = learn.clearDefault();
    if (self == nullptr)
        return;
    notice = cleared ? juce::String("New instances start with nothing mapped.") : learn.status;
    // Moves the focus off this word before the layout runs with the new defaultStored. Changing
    // the focus can run other code, hence the second check.
    if (clearDefaultWord.hasKeyboardFocus(true))
        closeWord.grabKeyboardFocus();
    if (self == nullptr)
        return;
    defaultStored = learn.hasDefault();
    relayout();
    repaint();
}

// ---------------------------------------------------------------------------------------
// Device words

void ControllerSheet::rebuildDevices()
{
    const SafePointer<ControllerSheet> self(this);
    const auto scanned = learn.getDevices();
    // An unchanged scan keeps the words as they are. The deviceWordsBuilt flag lets the first call
    // through even when no device is connected, so that "Off" gets its word.
    if (deviceWordsBuilt && sameDevices(scanned, deviceList))
        return;

    juce::String chosen;
    // If the selection cannot be read now, shownDevice keeps its last value.
    if (learn.trySelectedDevice(chosen))
        shownDevice = chosen;

    auto old = std::move(deviceWords);
    // A moved-from vector has no guaranteed contents, so it is emptied explicitly.
    deviceWords.clear();
    std::vector<std::unique_ptr<ControllerWord>> fresh;
    std::vector<juce::String> names;
    const auto take = [&](const juce::String& name, const juce::String& identifier)
    {
        // Looks for an existing word by identifier and moves it over, which keeps the component
        // and any keyboard focus on it. Moved entries stay behind in old as null, hence the null
        // test. What is left at the end belongs to devices that have gone.
        for (auto& word : old)
            if (word != nullptr && word->getProperties().contains(deviceProperty)
                && word->getProperties()[deviceProperty].toString() == identifier)
            {
                fresh.push_back(std::move(word));
                names.push_back(name);
                return;
            }
        auto word = std::make_unique<ControllerWord>(
            name, utf8("DEVICE \xe2\x80\x94 use CC messages from this device; host automation remains available"));
        word->getProperties().set(deviceProperty, identifier);
        word->look = &look;
        // Captures the identifier by value, because the scanned list it refers to is gone when the
        // click comes.
        word->onClick = [this, identifier] { chooseDevice(identifier); };
        deviceStrip.addAndMakeVisible(*word);
        fresh.push_back(std::move(word));
        names.push_back(name);
    };
    // Off has an empty identifier, so it is the ticked word when shownDevice is empty. Being added
    // first, it also guarantees that fresh is not empty below.
    take("Off", {});
    for (const auto& device : scanned)
        take(device.name, device.identifier);

    for (size_t i = 0; i < fresh.size(); ++i)
    {
        auto& word = *fresh[i];
        // A reused word may belong to a device that now has another name.
        if (word.getButtonText() != names[i])
        {
            word.setButtonText(names[i]);
            word.repaint();
        }
        word.setName(names[i]);
        word.setTitle(names[i]);
        // Without a notification, ticking the current device does not count as a click and so does
        // not call chooseDevice.
        word.setToggleState(word.getProperties()[deviceProperty].toString() == shownDevice,
                            juce::dontSendNotification);
    }

    const bool focusLeaving = std::any_of(old.begin(), old.end(), [](const std::unique_ptr<ControllerWord>& w)
                                          { return w != nullptr && w->hasKeyboardFocus(true); });
    if (focusLeaving)
    {
        // The focused word is about to be destroyed, so the focus goes to Off while both still
        // exist.
        fresh.front()->grabKeyboardFocus();
        if (self == nullptr)
            return;
    }

    old.clear();
    deviceWords = std::move(fresh);
    deviceList = scanned;
    deviceWordsBuilt = true;
    relayout();
    // The new layout may have moved the focused word out of sight, so it is brought back into
    // view.
    for (auto& word : deviceWords)
        if (word->hasKeyboardFocus(true))
        {
            revealControl(*word);
            break;
        }
}

void ControllerSheet::chooseDevice(const juce::String& identifier)
{
    const SafePointer<ControllerSheet> self(this);
    learn.chooseDevice(identifier);
    if (self == nullptr)
        return;
    notice.clear();
    // The refresh waits until the clicked word's handler has returned, so a refresh that replaces
    // device words cannot destroy the one still running. The sheet may be gone by then, so the
    // check is made inside the callback.
    juce::MessageManager::callAsync([self]
    {
        if (self != nullptr)
            self->refresh(false);
    });
}

// ---------------------------------------------------------------------------------------
// Row

ControllerSheet::Row::Row(ControllerSheet& owner)
    : sheet(owner),
      learnWord("Learn", utf8("LEARN \xe2\x80\x94 move a hardware control to bind the next CC to this parameter")),
      removeWord("Remove", utf8("REMOVE \xe2\x80\x94 remove this mapping; the parameter stays at its current value")),
      cancelWord("Cancel", utf8("CANCEL \xe2\x80\x94 stop listening for a controller"))
{
    // The words start hidden and updateWords shows them. The Row also listens to their mouse
    // events, because moving from the row onto a word has to update the hover state too.
    for (auto* word : { &learnWord, &removeWord, &cancelWord })
    {
        word->look = &sheet.look;
        addChildComponent(*word);
        word->addMouseListener(this, false);
    }
    learnWord.justification = juce::Justification::centredLeft;
    removeWord.justification = cancelWord.justification = juce::Justification::centredRight;
    removeWord.quiet = cancelWord.quiet = true;

    learnWord.onClick = [this] { sheet.learnParameter(row.id); };
    removeWord.onClick = [this] { sheet.removeParameterMapping(row.id); };
    cancelWord.onClick = [this]
    {
        // The sheet is held by a local reference, since cancelLearn may destroy this Row and its
        // members with it. The SafePointer then tells whether the sheet itself is still there.
        auto& target = sheet;
        const SafePointer<ControllerSheet> alive(&target);
        target.learn.cancelLearn();
        if (alive != nullptr)
            target.refresh(false);
    };
}

ControllerSheet::Row::~Row()
{
    // The words are members and outlive this body, so they are detached before the Row stops being
    // a valid listener.
    for (auto* word : { &learnWord, &removeWord, &cancelWord })
        word->removeMouseListener(this);
}

bool ControllerSheet::Row::hovered() const
{
    // Counts the child words as part of the row, so the row stays lit while the pointer is on
    // Learn or Remove.
    return isMouseOver(true);
}

bool ControllerSheet::Row::isActive() const
{
    // Keyboard focus on a word keeps the row active; otherwise the word would be hidden while the
    // user is on it.
    const bool wordFocused = learnWord.hasKeyboardFocus(true) || removeWord.hasKeyboardFocus(true)
                             || cancelWord.hasKeyboardFocus(true);
    return selected || wordFocused || learning || hovered();
}

// While learning, Cancel is the one word shown. Remove needs the opposite state, so the two are
// not visible together and can share one place in resized.
void ControllerSheet::Row::updateWords()
{
    const bool active = isActive();
    learnWord.setVisible(active && !learning);
    removeWord.setVisible(active && row.mapped && !learning);
    cancelWord.setVisible(learning);
}

void ControllerSheet::Row::mouseEnter(const juce::MouseEvent&)
{
    updateWords();
    repaint();
}

void ControllerSheet::Row::mouseExit(const juce::MouseEvent&)
{
    updateWords();
    repaint();
}

void ControllerSheet::Row::mouseDown(const juce::MouseEvent& e)
{
    // Presses on the words arrive here as well through the listener. They are ignored, so that
    // clicking Remove does not also select the row.
    if (e.eventComponent == this)
        sheet.selectParameter(row.id);
}

void ControllerSheet::Row::resized()
{
    const auto& c = sheet.columns;
    const int h = getHeight();
    learnWord.setBounds(c.buttonsX, 0, c.learnWidth, h);
    removeWord.setBounds(c.buttonsX + c.learnWidth, 0, c.removeWidth, h);
    cancelWord.setBounds(c.buttonsX + c.learnWidth, 0, c.removeWidth, h);
}

// Rounds to one decimal and drops a zero one: 0.5 gives "50" and 0.125 gives "12.5".
juce::String ControllerSheet::Row::percent(float normalised)
{
    auto text = juce::String(normalised * 100.0f, 1);
    if (text.endsWith(".0"))
        text = text.dropLastCharacters(2);
    return text;
}

// Picks the short text when the full one is too wide. The short text is not measured, so it is
// also the answer for a negative width.
juce::String ControllerSheet::Row::prompt(int width) const
{
    const juce::String full = waiting ? "Choose a device first" : "Move a control on your device";
    if (sheet.look.width(Role::note, full) <= static_cast<float>(width))
        return full;
    return waiting ? "Choose a device" : "Move a control";
}

void ControllerSheet::Row::paint(juce::Graphics& g)
{
    const auto& sheetLook = sheet.look;
    const auto& t = sheetLook.theme;
    const auto& c = sheet.columns;
    const auto r = [&sheetLook](float v) { return sheetLook.r(v); };
    const int h = getHeight();
    // The fill ends where the search field does: a row 420 wide under a field of 400 is filled to
    // 400. It is at least one pixel wide.
    const int fw = std::max(1, std::min(getWidth(), sheet.searchField.getWidth()));
    const bool mouseOver = hovered();

    if (selected)
    {
        g.setColour(t.well);
        g.fillRect(0, 0, fw, h);
        g.setColour(t.accent);
        // The bar is inset at top and bottom: with r(7) at 7, a row 30 high gets a bar of 16. The
        // lower limits keep it visible at small scales.
        g.fillRect(0, r(7), std::max(2, r(2)), std::max(1, h - 2 * r(7)));
    }
    else if (mouseOver)
    {
        g.setColour(t.well.withMultipliedAlpha(0.55f));
        g.fillRect(0, 0, fw, h);
    }

    // Idle unmapped names are blended 55 percent towards the muted colour, so mapped ones stand
    // out.
    const auto nameColour = (selected || row.mapped || learning)
                                ? t.ink
                                : (mouseOver ? t.text : t.text.interpolatedWith(t.muted, 0.55f));
    sheetLook.draw(g, row.name, { c.nameX, 0, c.nameWidth, h }, Role::primary, nameColour,
              juce::Justification::centredLeft);

    if (learning)
    {
        const int d = r(6) < 5 ? 4 : r(6);
        g.setColour(waiting ? t.faint : t.signal);
        g.fillEllipse(static_cast<float>(c.ccX), static_cast<float>(h / 2 - d / 2), static_cast<float>(d),
                      static_cast<float>(d));
        const int x = c.ccX + d + r(10);
        // The space left of Cancel, taken from the bounds that resized gave it. It can be negative
        // in a narrow row, so the rectangle below clamps it to zero.
        const int width = cancelWord.getX() - x - r(8);
        sheetLook.draw(g, prompt(width), { x, 0, std::max(width, 0), h }, Role::note, waiting ? t.muted : t.text,
                  juce::Justification::centredLeft);
    }
    else if (row.mapped)
    {
        const auto colour = selected ? t.ink : t.text;
        const auto& m = row.mapping;
        // A 14-bit mapping shows both controllers, so CC 7 reads "7+39".
        const auto controller = m.highResolution ? juce::String(m.cc) + "+" + juce::String(m.cc + 32)
                                                 : juce::String(m.cc);
        sheetLook.draw(g, controller, { c.ccX, 0, c.channelX - c.ccX - r(6), h }, Role::field, colour,
                  juce::Justification::centredLeft);
        sheetLook.draw(g, m.channel == 0 ? juce::String("Any") : juce::String(m.channel),
                  { c.channelX, 0, c.rangeX - c.channelX - r(6), h }, Role::field, colour,
                  juce::Justification::centredLeft);
        // The same test hides the Range head in paintBody, so head and values disappear together.
        if (c.rangeWidth > 0)
        {
            if (m.toggle)
            {
                sheetLook.draw(g, "Toggle", { c.rangeX, 0, c.rangeWidth, h }, Role::field, colour,
                          juce::Justification::centredLeft);
            }
            else
            {
                const auto range = percent(m.min) + utf8(" \xe2\x80\x93 ") + percent(m.max);
                sheetLook.draw(g, range, { c.rangeX, 0, c.rangeWidth, h }, Role::field, colour,
                          juce::Justification::centredLeft);
                // The percent sign stands after the measured text. Rounding the width up keeps the
                // two from touching.
                const int textWidth = static_cast<int>(std::ceil(sheetLook.width(Role::field, range)));
                sheetLook.draw(g, "%", { c.rangeX + textWidth + r(4), 0, r(14), h }, Role::note, t.muted,
                          juce::Justification::centredLeft);
            }
        }
    }

    if (divider)
    {
        // Drawn last, on the bottom pixel row, so the selection and hover fills do not cover it.
        g.setColour(t.edge);
        g.fillRect(0, h - 1, fw, 1);
    }
}

} // namespace tamrel::midi
