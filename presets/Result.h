#pragma once

#include <string>
#include <string_view>

namespace tamrel::presets
{

// Outcome of every user preset operation. The message is shown to the user as it is
// ("Could not save preset" and friends quote it), so it is empty only on success.
struct Result
{
    // Kinds of failure; the editor branches on these (11 asks to replace).
    enum Code : int
    {
        ok = 0,
        badName = 1,
        noFolder = 2,
        writeFailed = 3,
        readFailed = 4,
        missing = 5,
        notOwned = 6,
        tooLarge = 7,
        damaged = 8,
        otherProduct = 9,
        newerVersion = 10,
        nameTaken = 11,
        wrongThread = 13,
    };

    int code = ok;
    std::string message;

    static Result success() { return {}; }
    static Result failure(int failureCode, std::string_view text) { return { failureCode, std::string(text) }; }

    bool succeeded() const noexcept { return code == ok; }
    bool failed() const noexcept { return code != ok; }
};

} // namespace tamrel::presets
