#include "editor/TessaronDelayAudioProcessorEditor.h"

#include "core/TessaronDelayAudioProcessor.h"

TessaronDelayAudioProcessorEditor::TessaronDelayAudioProcessorEditor(TessaronDelayAudioProcessor& owner)
    : juce::AudioProcessorEditor(owner), delayProcessor(owner)
{
    // Hosts and the corner resizer keep the design's proportions within these limits.
    setResizable(true, true);
    setResizeLimits(1000, 680, 1860, 1260);
    if (auto* constrainer = getConstrainer())
        constrainer->setFixedAspectRatio(static_cast<double>(baseWidth) / baseHeight);
    // setSize, not centreWithSize: there may be no display to centre on.
    setSize(baseWidth, baseHeight);
}

TessaronDelayAudioProcessorEditor::~TessaronDelayAudioProcessorEditor() = default;

void TessaronDelayAudioProcessorEditor::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff14161c));
    g.setColour(juce::Colour(0xffe8e6e1));
    g.setFont(juce::Font(40.0f));
    g.drawText(delayProcessor.getName(), getLocalBounds(), juce::Justification::centred, false);
}
