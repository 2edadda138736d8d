// The programs a host lists, in order: "Default", then the factory presets by category.
#pragma once

#include <juce_core/juce_core.h>

namespace tsn::testing
{
// The position in this list is the program number: 0 is "Default", and number n from 1 to 44 names
// entry n - 1 of the factory table. Inserting or moving a name shifts the numbers after it, and
// the program tests use such numbers directly, for instance 21 for "Pad Wash".
inline juce::StringArray expectedProgramNames()
{
    return { "Default",
        "Tape Slap 120", "Bright Slap 90", "Quarter Throw", "Tight Doubler", "Verse Whisper", "Ad-Lib Ping-Pong",
        "Telephone Tail", "Snare Sixteenth", "Dub Snare Bloom", "Dotted Hat Echo", "Room Melt", "Kick Sub Trail",
        "Swung Eighths 66", "Memory Slap", "Bucket Lead", "Pedalboard Dotted", "Twang Double", "Solo Widener",
        "Amp Warble", "Rhodes Eighth", "Pad Wash", "Arp Ping-Pong", "Poly Stagger", "Tape Chorus Bed",
        "Fifth Up Sparkle", "Mono Glue Slap", "Haas Spread", "Half-Note Throw", "Fill Reverser",
        "Freeze Playground", "Duck Everything", "Serial Thickener", "Sides Echo", "Tessaron Signature",
        "Ghost Choir", "Octave Bloom", "Sub Octave Drag", "Oil Can Basement", "Worn Cassette",
        "Self-Osc Playground", "Infinite Corridor", "Reverse Dreams", "Granular Drift", "Static Between Stations" };
}
} // namespace tsn::testing
