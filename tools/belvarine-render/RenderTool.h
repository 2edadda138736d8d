#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tsn::render
{

// The whole command: parse, read or generate, run the plug-in's processor block by
// block as a host does, write a 24-bit WAV (and the saved state, if asked), report.
class RenderTool
{
public:
    static constexpr int success = 0;
    static constexpr int renderFailed = 1;  // input, output, state file or engine trouble
    static constexpr int badArguments = 2;

    // Renders longer than this show a progress bar (on a terminal).
    static constexpr double progressMinSeconds = 20.0;

    // `args` are the arguments after the program name. The summary goes to `out`,
    // messages and the progress bar to `err`; the bar only when `errIsTerminal`.
    static int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   bool errIsTerminal);
};

} // namespace tsn::render
