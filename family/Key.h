#pragma once

#include "family/DeckPart.h"

#include <functional>
#include <optional>

namespace tamrel::family
{

// A push or toggle key drawn entirely from the deck: its face is the region's patch, its light
// the region's first light, its word drawn on the deck, and a focus ring. A popup click goes to
// onPopupClick and never presses, toggles or clicks the key.
class Key : public juce::Button, public detail::DeckPart
{
public:
    Key(const juce::String& name, Theme theme, juce::String set, juce::String region, bool clickingTogglesState);
    ~Key() override;

    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    bool hitTest(int x, int y) override;
    void focusGained(FocusChangeType) override;
    void focusLost(FocusChangeType) override;
    void paintButton(juce::Graphics&, bool highlighted, bool down) override;

    // What a paint draws for a state: decided from the region alone.
    struct Look
    {
        juce::String state;
        std::vector<art::Store::Lit> lits;
        std::vector<art::Lift> lifts;
        juce::Point<float> wordCentre;
    };
    Look lookFor(const art::Region& region, bool highlighted, bool down) const;
    bool isLit() const;

    std::function<void(juce::Component&, const juce::MouseEvent&)> onPopupClick;
    std::optional<bool> litOverride;
    KeyWord word;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Key)
};

} // namespace tamrel::family
