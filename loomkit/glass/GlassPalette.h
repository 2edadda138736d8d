#pragma once

#include <juce_graphics/juce_graphics.h>

// The toolkit's glass colours. Header-only: inline variables are initialised
// before anything that includes this header uses them.
namespace loomkit::glass
{

inline const juce::Colour field { 0xff050608 };       // window background
inline const juce::Colour glassBg { 0xff0b0d11 };     // glass panel background
inline const juce::Colour bar { 0xff14161c };
inline const juce::Colour chip { 0xff1b1f26 };        // chip faces, fields, editors, menus
inline const juce::Colour chipHi { 0xff242933 };      // highlighted chip faces
inline const juce::Colour line { 0xff272c35 };        // lines, the knob's track arc
inline const juce::Colour lineSoft { 0xff1a1e25 };
inline const juce::Colour textHi { 0xfff2f5f8 };      // bright text, value text, pointers, marks
inline const juce::Colour textMid { 0xffc4cad3 };
inline const juce::Colour textDim { 0xff79818c };     // dim text, the combo box arrow
inline const juce::Colour textFaint { 0xff4e555f };   // faint text, the knob's ticks
inline const juce::Colour textOnLight { 0xff0b0d11 }; // text on a lit surface
inline const juce::Colour meterTrack { 0xff10141a };  // tracks of linear sliders and rails

} // namespace loomkit::glass

namespace loomkit::colours
{

// The toolkit's accent and the glass look's default light.
inline const juce::Colour accent { 0xffff4a2b };

} // namespace loomkit::colours
