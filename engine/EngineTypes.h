#pragma once

// Index orders shared by the parameters, the engine and the editor.
// The numeric values are stored in host state and presets: never reorder.

namespace tsn
{

enum class Character : int
{
    Studio = 0,
    Tape = 1,
    Bucket = 2,
    Ghost = 3
};

enum class TimeMode : int
{
    Repitch = 0,
    Fade = 1
};

} // namespace tsn
