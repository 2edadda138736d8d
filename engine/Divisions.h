#pragma once

#include <array>
#include <string>

namespace tsn
{

// One synced note value. The table order is the order of the "division"
// choice parameter, so the choice index is the table index.
struct Division
{
    std::string label;  // e.g. "1/8D" for a dotted eighth
    double wholeNotes;  // length in whole notes (a quarter note is 0.25)
};

inline constexpr int divisionCount = 21;

// Triplet, straight and dotted of "1/64" to "1/1", shortest note value first.
// Built once on first use; read-only afterwards, so any thread may read it.
const std::array<Division, divisionCount>& divisions();

// Length of division `index` at tempo `bpm`, in seconds. The index is clamped
// to the table; a tempo below 1 bpm (or not a number) counts as 1 bpm.
double divisionSeconds(int index, double bpm);

} // namespace tsn
