#pragma once

#include "tools/belvarine-render/ParameterTable.h"
#include "tools/belvarine-render/ParameterValues.h"
#include "tools/belvarine-render/ProgramList.h"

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
    int block = 512;                          // the largest block
    bool jitter = false;                      // block sizes vary from 1 to `block`
    bool mono = false;                        // one-channel buses and buffers
    int program = -1;                         // -1: keep the processor's (or the state's)
    std::string state;                        // saved state to restore first
    std::string saveState;                    // where to save the state after the render
    std::string preset;                       // user preset file to load after the program
    std::string savePreset;                   // save the settings after the render as this preset
    bool savePresetGiven = false;
    bool replace = false;                     // --save-preset may replace a preset of that name
    ParameterValues parameters;
    bool help = false;

    struct Parsed;
    // Parses the arguments after the program name; parameters and programs are the processor's.
    static Parsed parse(const std::vector<std::string>& args, const ParameterTable& table,
                        const ProgramList& programs);
    static std::string usage(const ParameterTable& table, const ProgramList& programs);
};

struct RenderOptions::Parsed
{
    bool ok = false;
    RenderOptions options;
    std::string error;
};

} // namespace tsn::render
