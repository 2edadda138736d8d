/*
 * Passes the command line on, with whether stderr is a terminal, and returns the exit code.
 */
#include "tools/belvarine-render/RenderTool.h"

#include <iostream>
#include <unistd.h>

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    return tsn::render::RenderTool::run(args, std::cout, std::cerr, isatty(STDERR_FILENO) == 1);
}
