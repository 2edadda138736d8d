#pragma once

#include "tools/belvarine-render/ParameterValues.h"

#include <string>
#include <vector>

namespace tsn::render
{

enum class TestSignal
{
    Impulse,
    Clicks,
    Sine
};

// Everything one render needs, as given on the command line.
struct RenderOptions
{
    std::string input;                        // empty: render a generated test signal
    std::string output = "belvarine-render.wav";
    TestSignal signal = TestSignal::Impulse;
    double seconds = 4.0;                     // length of a generated signal
    double tail = 2.0;                        // silence appended after the input
    double bpm = 120.0;
    int sampleRate = 48000;                   // of a generated signal
    int block = 512;
    ParameterValues parameters;
    bool help = false;

    struct Parsed;
    // Parses the arguments after the program name.
    static Parsed parse(const std::vector<std::string>& args);
    static std::string usage();
};

struct RenderOptions::Parsed
{
    bool ok = false;
    RenderOptions options;
    std::string error;
};

} // namespace tsn::render
