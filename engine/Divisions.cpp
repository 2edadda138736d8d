/*
 * Note lengths are tabulated once in whole notes, so tempo enters only when a caller asks for
 * seconds.
 */
#include "engine/Divisions.h"

#include <algorithm>
#include <cmath>

namespace tsn
{

const std::array<Division, divisionCount>& divisions()
{
    static const std::array<Division, divisionCount> table = [] {
        constexpr const char* noteValues[] = { "1/64", "1/32", "1/16", "1/8", "1/4", "1/2", "1/1" };
        constexpr int denominators[] = { 64, 32, 16, 8, 4, 2, 1 };

        std::array<Division, divisionCount> entries {};
        int i = 0;
        // Note n fills rows 3n to 3n + 2: 1/4 (n = 4) takes 12, 13 and 14.
        for (int note = 0; note < 7; ++note)
        {
            const std::string name = noteValues[note];
            const double straight = 1.0 / denominators[note];
            entries[i++] = { name + "T", straight * (2.0 / 3.0) };
            entries[i++] = { name, straight };
            entries[i++] = { name + "D", straight * 1.5 };
        }
        return entries;
    }();
    return table;
}

double divisionSeconds(int index, double bpm)
{
    const auto& table = divisions();

    index = std::clamp(index, 0, divisionCount - 1);
    // NaN compares false with everything, so the range check alone would let it through.
    if (std::isnan(bpm) || bpm < 1.0)
        bpm = 1.0;

    // A whole note is four beats, 2 s at 120 bpm, so 1/8D (0.1875) lasts 0.375 s.
    return (240.0 / bpm) * table[static_cast<std::size_t>(index)].wholeNotes;
}

} // namespace tsn
