/*
 * Checks the note-length table and its conversion to seconds from a row index and a tempo. One
 * test compares the whole table, row by row, with literal values; the other feeds in single index
 * and tempo pairs, including out-of-range ones. Rows are addressed by position, so reordering the
 * table breaks both.
 */
#include "engine/Divisions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

struct Expected
{
    const char* label;
    double wholeNotes;
    // A whole note lasts 2 s at 120 BPM, so this is twice wholeNotes, rounded to seven decimals.
    double secondsAt120;
};

TEST(Divisions, TableHoldsTripletStraightDottedFromShortestToLongest)
{
    const Expected expected[] = {
        { "1/64T", 1.0 / 96, 0.0208333 }, { "1/64", 1.0 / 64, 0.03125 }, { "1/64D", 3.0 / 128, 0.046875 },
        { "1/32T", 1.0 / 48, 0.0416667 }, { "1/32", 1.0 / 32, 0.0625 },  { "1/32D", 3.0 / 64, 0.09375 },
        { "1/16T", 1.0 / 24, 0.0833333 }, { "1/16", 1.0 / 16, 0.125 },   { "1/16D", 3.0 / 32, 0.1875 },
        { "1/8T", 1.0 / 12, 0.1666667 },  { "1/8", 1.0 / 8, 0.25 },      { "1/8D", 3.0 / 16, 0.375 },
        { "1/4T", 1.0 / 6, 0.3333333 },   { "1/4", 1.0 / 4, 0.5 },       { "1/4D", 3.0 / 8, 0.75 },
        { "1/2T", 1.0 / 3, 0.6666667 },   { "1/2", 1.0 / 2, 1.0 },       { "1/2D", 3.0 / 4, 1.5 },
        { "1/1T", 2.0 / 3, 1.3333333 },   { "1/1", 1.0, 2.0 },           { "1/1D", 3.0 / 2, 3.0 },
    };

    const auto& table = tsn::divisions();
    // Fatal on mismatch, since the loop below indexes expected by the table's size.
    ASSERT_EQ(table.size(), std::size(expected));
    for (std::size_t i = 0; i < table.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(table[i].label, expected[i].label);
        EXPECT_DOUBLE_EQ(table[i].wholeNotes, expected[i].wholeNotes);
        // The tolerance is the largest error that rounding to seven decimals can leave.
        EXPECT_NEAR(tsn::divisionSeconds(static_cast<int>(i), 120.0), expected[i].secondsAt120, 5.0e-8);
    }

    // Triplets use the double nearest to 2/3 as their multiplier.
    EXPECT_EQ(table[0].wholeNotes, (1.0 / 64.0) * 0.6666666666666666);
    // Repeated calls must return the same table object, not a fresh copy.
    EXPECT_EQ(&tsn::divisions(), &table);
}

struct SecondsCase
{
    int index;
    double bpm;
    double seconds;
};

class DivisionSeconds : public testing::TestWithParam<SecondsCase>
{
};

TEST_P(DivisionSeconds, ClampsIndexAndTempo)
{
    const auto& c = GetParam();
    EXPECT_DOUBLE_EQ(tsn::divisionSeconds(c.index, c.bpm), c.seconds);
}

// Seconds are wholeNotes * 240 / bpm: row 13 (1/4) at 120 gives 0.25 * 2 = 0.5. Indices below 0
// act as row 0 and those above 20 as row 20. Tempos under 1, and NaN, count as 1 BPM, so row 19
// (1/1) gives 240 s; NaN needs its own case because its ordered comparisons are all false.
INSTANTIATE_TEST_SUITE_P(
    Cases, DivisionSeconds,
    testing::Values(SecondsCase { 13, 120.0, 0.5 }, SecondsCase { 19, 60.0, 4.0 }, SecondsCase { 20, 60.0, 6.0 },
                    SecondsCase { -3, 120.0, 2.0 / 96.0 }, SecondsCase { 0, 120.0, 2.0 / 96.0 },
                    SecondsCase { 21, 120.0, 3.0 }, SecondsCase { 1000, 120.0, 3.0 },
                    SecondsCase { 19, 0.0, 240.0 }, SecondsCase { 19, -40.0, 240.0 },
                    SecondsCase { 19, 0.5, 240.0 }, SecondsCase { 19, std::numeric_limits<double>::quiet_NaN(), 240.0 },
                    SecondsCase { 19, 1.0, 240.0 }));

} // namespace
