#pragma once

#include "family/Cap.h"
#include "family/DeckPart.h"
#include "family/Theme.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tamrel::family
{

// A row (or column) of keys sharing one region of the deck: which keys are lit is a bit mask,
// the faces are patches of the region, and picks or toggles go to the owner.
class KeyBay : public juce::Component, public detail::DeckPart
{
public:
    enum class Mode { exclusive = 0, optional = 1, independent = 2 };

    KeyBay(Theme theme, const juce::String& set, const juce::String& region, const juce::StringArray& names, Mode mode);
    ~KeyBay() override;

    void enablementChanged() override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void resized() override;

    // Makes every key's toggle state its bit of the mask, without notification.
    void syncKeys();
    // Reports a pick: onPicked, then onChoose.
    void picked(int index);

    std::function<void(int)> onPicked;
    std::function<void(int, bool)> onToggle;
    std::function<void(juce::Component&, const juce::MouseEvent&)> onPopupClick;
    Mode mode;
    juce::OwnedArray<detail::Cap> keys;
    juce::uint32 mask = 0;
    std::vector<KeyWord> keyWords;
    std::vector<std::optional<juce::Colour>> accents;
    std::function<void(int)> onChoose;

    // The clip of key i's face in bay pixels: the region cut halfway between neighbours, a
    // sunk key winning a contested pixel.
    juce::Rectangle<int> faceClip(int index, juce::uint32 sunk) const;

    // What a paint draws over key i's face for the lit and sunk keys; nothing to draw when
    // the state is empty and there are no lits or lifts.
    struct Face
    {
        juce::String state;
        std::vector<art::Store::Lit> lits;
        std::vector<art::Lift> lifts;
        bool drawn() const { return state.isNotEmpty() || ! lits.empty() || ! lifts.empty(); }
    };
    Face faceOf(const art::Region& region, int index, juce::uint32 lit, juce::uint32 sunk) const;

private:
    void keyClicked(int index);
    void paintFocusOf(juce::Graphics& g, int index);
    juce::uint32 limited(juce::uint32 bits, int count) const;
    KeyWord keyWordOf(int index) const;
    juce::Colour accentOf(int index) const;

    JUCE_DECLARE_WEAK_REFERENCEABLE(KeyBay)
    JUCE_DECLARE_NON_COPYABLE(KeyBay)
};

// Ties a choice parameter to a key bay (or to any callback): the parameter's index lights its
// key, a pick sets the parameter as one complete gesture.
class ChoiceBinding
{
public:
    ChoiceBinding(juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, KeyBay& bay, int offset);
    ChoiceBinding(juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, int offset,
                  std::function<void(int)> apply);
    ~ChoiceBinding();

    int offset = 0;
    std::function<void(int)> apply;
    std::function<void()> onDetach;
    std::unique_ptr<juce::ParameterAttachment> attachment;

private:
    void attach(juce::AudioProcessorValueTreeState& state, const juce::String& parameterId);

    JUCE_DECLARE_NON_COPYABLE(ChoiceBinding)
};

} // namespace tamrel::family
