#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace belvarine::gallery
{

// A combo box that can be shown held down. A real press would open its popup
// menu, which needs a display.
class PressableComboBox : public juce::ComboBox
{
public:
    bool showDown = false;

    void paint(juce::Graphics& g) override
    {
        getLookAndFeel().drawComboBox(g, getWidth(), getHeight(), showDown, 0, 0, getWidth(), getHeight(), *this);
    }
};

} // namespace belvarine::gallery
