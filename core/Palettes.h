#pragma once

#include <juce_graphics/juce_graphics.h>

// The product's fixed colours. Header-only (inline variables), so nothing needs
// compiling and every painter that includes this sees initialised values.
// The first twelve entries of tsn::theme repeat the toolkit's glass palette.
namespace tsn::theme
{

inline const juce::Colour field { 0xff050608 };
inline const juce::Colour glass { 0xff0b0d11 };
inline const juce::Colour bar { 0xff14161c };
inline const juce::Colour chip { 0xff1b1f26 };
inline const juce::Colour chipHi { 0xff242933 };
inline const juce::Colour line { 0xff272c35 };
inline const juce::Colour lineSoft { 0xff1a1e25 };
inline const juce::Colour textHi { 0xfff2f5f8 };
inline const juce::Colour textMid { 0xffc4cad3 };
inline const juce::Colour textDim { 0xff79818c };
inline const juce::Colour textFaint { 0xff4e555f };
inline const juce::Colour textOnLight { 0xff0b0d11 };
inline const juce::Colour dryLight { 0xffe8eef4 }; // the dry signal's light on the echo stage

} // namespace tsn::theme

namespace tsn::theme::stage
{

inline const juce::Colour floorLine { 0xff232a36 };
inline const juce::Colour gridBeat { 0xff2c3542 };
inline const juce::Colour gridSwing { 0xff364050 };
inline const juce::Colour horizon { 0xff0d1015 };
inline const juce::Colour washTop { 0xff08090c };
inline const juce::Colour washHorizon { 0xff151b26 };

} // namespace tsn::theme::stage

namespace tsn::face
{

inline const juce::Colour textHi { 0xffeef1f5 };
inline const juce::Colour textMid { 0xffb4bbc6 };
inline const juce::Colour textDim { 0xff7a828e };   // e.g. popup menu section headers
inline const juce::Colour hair { 0x14ffffff };      // hairlines: white at about 8 %
inline const juce::Colour fieldInk { 0xff0b0d11 };  // ink on light fields
inline const juce::Colour invalidInk { 0xffff8677 }; // a typed value that cannot be accepted

} // namespace tsn::face
