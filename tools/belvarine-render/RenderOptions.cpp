/*
 * Reads the command line into a set of options and builds the help text from the same parameter
 * and program tables. parse() looks for a help request first, then walks the arguments once,
 * checking each value as it is met, and last tests combinations that depend on more than one
 * option. The first problem ends parsing with a single message. usage() takes the parameter
 * ranges, defaults and program names from the tables, while the text for the options themselves is
 * fixed.
 */
#include "tools/belvarine-render/RenderOptions.h"

#include <charconv>
#include <cmath>
#include <iomanip>
#include <optional>
#include <sstream>

namespace tsn::render
{
namespace
{
// Spaces are not trimmed here, so " 5" is refused, as are trailing characters, "inf" and "nan".
std::optional<double> parseNumber(std::string_view text)
{
    // std::from_chars takes a minus sign but no plus sign, so "+3" needs this step.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double v = 0.0;
    const auto* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, v, std::chars_format::general);
    if (text.empty() || r.ec != std::errc() || r.ptr != end || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::string number(double v)
{
    std::ostringstream s;
    s << v;
    return s.str();
}

// Checks a numeric option against its range; `integer` refuses fractions.
std::optional<std::string> readNumber(const std::string& option, const std::string& text, double min,
                                      double max, bool minExclusive, bool integer, double& out)
{
    const auto v = parseNumber(text);
    const std::string range = (minExclusive ? "more than " + number(min) + " and at most " : number(min) + " to ")
                              + number(max);
    // Integers are read as doubles and tested for a fraction, so "48e3" is accepted as 48000 while
    // "44100.5" is refused as not whole.
    if (!v || (integer && std::floor(*v) != *v))
        return option + " takes " + (integer ? "a whole number" : "a number") + " (" + range + "), got '" + text + "'";
    // With minExclusive the lower bound itself is refused: a minimum of 0 turns away "0" with the
    // text "more than 0 and at most 3600".
    if (*v > max || *v < min || (minExclusive && *v == min))
        return option + " must be " + range + ", got '" + text + "'";
    out = *v;
    return std::nullopt;
}

std::string describeDefault(const ParameterSpec& p)
{
    switch (p.kind)
    {
        case ParameterKind::Bool:
            return p.defaultValue > 0.5f ? "on" : "off";
        case ParameterKind::Choice:
        {
            // A choice's default is stored as a float index, so it is rounded before use and a
            // negative one becomes 0. An index past the list is printed as a number instead of
            // reading outside it.
            const auto index = static_cast<std::size_t>(std::max(0L, std::lround(p.defaultValue)));
            return index < p.choices.size() ? p.choices[index] : number(p.defaultValue);
        }
        case ParameterKind::Float:
            break;
    }
    return number(p.defaultValue);
}

// A shorter form than describeValues(), made to fit a help column. Seven or more choices are cut
// to the first and last label with the index range, and a switch reads "on/off"; numbers use the
// shared wording plus their step.
std::string describeRange(const ParameterSpec& p)
{
    if (p.kind == ParameterKind::Choice && p.choices.size() > 6)
        return p.choices.front() + " ... " + p.choices.back() + " (index 0 to " + std::to_string(p.choices.size() - 1)
               + ")";
    if (p.kind == ParameterKind::Bool)
        return "on/off";
    if (p.kind == ParameterKind::Choice)
    {
        std::string s;
        for (std::size_t i = 0; i < p.choices.size(); ++i)
            s += (i > 0 ? ", " : "") + p.choices[i];
        return s;
    }
    std::string s = ParameterTable::describeValues(p);
    if (p.interval > 0.0f)
        s += ", step " + number(p.interval);
    return s;
}
} // namespace

RenderOptions::Parsed RenderOptions::parse(const std::vector<std::string>& args, const ParameterTable& table,
                                           const ProgramList& programs)
{
    Parsed result;
    RenderOptions& o = result.options;

    // A help request wins over errors elsewhere on the line, so this scan runs before anything is
    // checked and returns ok with the other options unread. It stops at "--", after which "-h" is
    // a file name.
    for (const auto& a : args)
    {
        if (a == "--")
            break;
        if (a == "--help" || a == "-h")
        {
            o.help = true;
            result.ok = true;
            return result;
        }
    }

    // These record that an option appeared, which its value can't tell: "--seconds 4" gives the
    // same length as the default but must still be refused with an input file.
    bool signalGiven = false, secondsGiven = false, sampleRateGiven = false, inGiven = false;
    bool positionalOnly = false;
    // Returns a copy of result with the message filled in, so each check below can leave parse()
    // in one statement. Options read before the failure stay in the copy, and ok tells whether to
    // use them.
    const auto fail = [&](std::string message) {
        result.ok = false;
        result.error = std::move(message);
        return result;
    };

    for (std::size_t i = 0; i < args.size(); ++i)
    {
        const std::string& arg = args[i];

        // A lone "-" and an empty argument are too short to be options and count as positional;
        // the empty one is then refused by its own message. After "--", names that begin with a
        // dash are accepted too.
        if (positionalOnly || arg.size() < 2 || arg[0] != '-')
        {
            if (!o.input.empty())
                return fail("only one input file can be given (got '" + o.input + "' and '" + arg
                            + "'); name the output with --out");
            if (arg.empty())
                return fail("the input file name is empty");
            o.input = arg;
            continue;
        }
        if (arg == "--")
        {
            positionalOnly = true;
            continue;
        }
        // Reached by arguments with a single dash, since "-h" was already handled by the scan
        // above.
        if (arg.rfind("--", 0) != 0)
            return fail("unknown option '" + arg + "'; --help lists the options");

        std::string name = arg.substr(2);
        std::optional<std::string> inlineValue;
        // Splits at the first equals sign only, so "--set=a_time=250" gives the name "set" and the
        // value "a_time=250".
        if (const auto eq = name.find('='); eq != std::string::npos)
        {
            inlineValue = name.substr(eq + 1);
            name = name.substr(0, eq);
        }

        // Switches are handled before the options with values, so they never consume the argument
        // after them.
        if (name == "jitter" || name == "mono" || name == "replace")
        {
            if (inlineValue)
                return fail("--" + name + " takes no value");
            (name == "jitter" ? o.jitter : name == "mono" ? o.mono : o.replace) = true;
            continue;
        }

        // Each name listed here needs a branch in the chain below. A name without one would have
        // its value read and then dropped with no message.
        static const char* const withValue[] = { "in",  "out",   "signal",  "seconds", "tail",      "bpm",
                                                 "sample-rate", "block", "set", "program", "state", "save-state",
                                                 "preset", "save-preset" };
        bool known = false;
        for (const char* n : withValue)
            known = known || name == n;
        if (!known)
            return fail("unknown option '--" + name + "'; --help lists the options");

        std::string value;
        if (inlineValue)
            value = *inlineValue;
        else if (i + 1 < args.size())
            value = args[++i];
        else
            return fail("--" + name + " needs a value");

        const std::string option = "--" + name;
        // Filled by the branches whose checks return a message; one test after the chain turns it
        // into a failure.
        std::optional<std::string> error;
        double v = 0.0;

        if (name == "in")
        {
            if (value.empty())
                return fail("--in needs a file name");
            // Covers an input that came earlier in either form. A positional name after --in is
            // caught by the matching test at the top of the loop.
            if (inGiven || !o.input.empty())
                return fail("only one input file can be given (got '" + o.input + "' and '" + value + "')");
            o.input = value;
            inGiven = true;
        }
        else if (name == "out")
        {
            if (value.empty())
                return fail("--out needs a file name");
            o.output = value;
        }
        else if (name == "signal")
        {
            if (value == "impulse")
                o.signal = TestSignal::Impulse;
            else if (value == "clicks")
                o.signal = TestSignal::Clicks;
            else if (value == "sine")
                o.signal = TestSignal::Sine;
            else
                return fail("--signal must be impulse, clicks or sine, got '" + value + "'");
            signalGiven = true;
        }
        else if (name == "seconds")
        {
            // The assignment inside the condition keeps the message for the test after the chain,
            // and the option is stored only when there is none. Zero is excluded here but allowed
            // for --tail.
            if (!(error = readNumber(option, value, 0.0, 3600.0, true, false, v)))
                o.seconds = v;
            secondsGiven = true;
        }
        else if (name == "tail")
        {
            if (!(error = readNumber(option, value, 0.0, 3600.0, false, false, v)))
                o.tail = v;
        }
        else if (name == "bpm")
        {
            if (!(error = readNumber(option, value, 20.0, 999.0, false, false, v)))
                o.bpm = v;
        }
        else if (name == "sample-rate")
        {
            if (!(error = readNumber(option, value, 8000.0, 384000.0, false, true, v)))
                o.sampleRate = static_cast<int>(v);
            sampleRateGiven = true;
        }
        else if (name == "block")
        {
            if (!(error = readNumber(option, value, 1.0, 65536.0, false, true, v)))
                o.block = static_cast<int>(v);
        }
        else if (name == "set")
        {
            // Repeats add up, and each one is checked against the table at once, so a bad id or
            // value stops parsing before any later argument is looked at.
            error = o.parameters.assign(table, value);
        }
        else if (name == "program")
        {
            // The name is turned into an index here, so an unknown program is reported as a bad
            // argument along with the others.
            const auto resolved = programs.resolve(value);
            if (resolved.ok)
                o.program = resolved.index;
            else
                error = resolved.error;
        }
        else if (name == "state" || name == "save-state" || name == "preset")
        {
            if (value.empty())
                return fail(option + " needs a file name");
            (name == "state" ? o.state : name == "preset" ? o.preset : o.saveState) = value;
        }
        else if (name == "save-preset")
        {
            // The name rules are the preset store's; the render checks it before it starts.
            o.savePreset = value;
            // The flag stays true for an empty name, so --replace is judged by whether the option
            // was given and not by its text.
            o.savePresetGiven = true;
        }

        if (error)
            return fail(*error);
    }

    // Tested after the loop because options may come in any order, and --replace can stand before
    // --save-preset.
    if (o.replace && !o.savePresetGiven)
        return fail("--replace applies to --save-preset, which is not given");

    if (!o.input.empty())
    {
        // These describe the generated signal; with a file they would be silently ignored.
        if (signalGiven)
            return fail("--signal cannot be combined with an input file");
        if (secondsGiven)
            return fail("--seconds sets the length of a generated signal; the input file sets its own");
        if (sampleRateGiven)
            return fail("--sample-rate applies to generated signals; the input file's rate is used");
    }

    result.ok = true;
    return result;
}

// Builds the whole text in memory and returns it, leaving the choice of output stream to the
// caller.
std::string RenderOptions::usage(const ParameterTable& table, const ProgramList& programs)
{
    std::ostringstream s;
    // The limits written here, such as 20 to 999 for --bpm and 65536 for --block, repeat those
    // passed to readNumber() in parse(), so the two have to change together.
    s << "Usage: belvarine-render [options] [input.wav]\n"
         "\n"
         "Runs a WAV file, or a generated test signal, through the Belvarine Delay plug-in's\n"
         "processor as a host would, and writes a 24-bit WAV (stereo, or mono with --mono).\n"
         "Ends with one line: peak, RMS, realtime factor.\n"
         "\n"
         "Options:\n"
         "  --in FILE          input WAV (mono or stereo); the same as a positional argument\n"
         "  --out FILE         output WAV (default belvarine-render.wav); never the input\n"
         "  --signal KIND      test signal when there is no input: impulse (default),\n"
         "                     clicks or sine\n"
         "  --seconds N        length of the test signal in seconds (default 4)\n"
         "  --tail N           seconds of silence appended for the repeats (default 2)\n"
         "  --bpm N            host tempo for synced times, 20 to 999 (default 120)\n"
         "  --sample-rate N    sample rate of the test signal in Hz (default 48000)\n"
         "  --block N          largest host block in samples, 1 to 65536 (default 512)\n"
         "  --jitter           vary the block size from 1 to --block, as hosts do\n"
         "                     (the same sizes on every run)\n"
         "  --mono             one-channel input and output buses; a stereo file is\n"
         "                     mixed to mono and the output WAV is mono\n"
         "  --state FILE       restore a saved plug-in state first\n"
         "  --program N|NAME   load a program by index or name (any case), after --state\n"
         "  --preset FILE      load a user preset file, after --state and --program\n"
         "  --set ID=VALUE     set a parameter, after --state, --program and --preset;\n"
         "                     repeat for more\n"
         "  --save-state FILE  save the plug-in state after the render\n"
         "  --save-preset NAME save the settings after the render as the user preset NAME,\n"
         "                     in the first preset folder; an existing one is kept\n"
         "  --replace          let --save-preset replace a preset of that name\n"
         "  -h, --help         show this text\n"
         "\n"
         "Test signals: impulse is one full-scale sample at 0 s; clicks is one click\n"
         "(-6 dBFS) on every beat at --bpm; sine is a 440 Hz burst (-6 dBFS) of 250 ms.\n"
         "\n"
         "Values: numbers within the range; switches as on/off, true/false or 1/0;\n"
         "choices by name (any case) or by index.\n"
         "Example: belvarine-render --set a_sync=off --set a_time=250 --set routing=ping-pong\n"
         "Exit status: 0 when the file is written, 1 when reading or writing fails,\n"
         "2 for a bad argument or value.\n"
         "\n"
         "Engine parameters (a_ for engine A, b_ for engine B), defaults A / B:\n";

    const auto& specs = table.all();
    const ParameterSpec* divisions = nullptr;
    // Walks the engine A parameters in table order and pairs each with its B counterpart by the
    // rest of the id: "a_time" finds "b_time". Both share one row with A's range and the two
    // defaults; without a counterpart the row shows A alone.
    for (const auto& a : specs)
    {
        if (a.id.rfind("a_", 0) != 0)
            continue;
        const ParameterSpec* b = table.find("b_" + a.id.substr(2));
        const std::string ids = b != nullptr ? a.id + ", " + b->id : a.id;
        // setw applies to the next item only and is repeated for each column, while left stays in
        // force. Two spaces, 27 and 35 characters put the defaults at column 65.
        s << "  " << std::left << std::setw(27) << ids << std::setw(35) << describeRange(a) << describeDefault(a);
        if (b != nullptr)
            s << " / " << describeDefault(*b);
        s << "\n";
        if (a.id == "a_division")
            divisions = &a;
    }

    // The note values are too many for the table's column.
    if (divisions != nullptr)
    {
        std::string line = "  divisions:";
        for (const auto& label : divisions->choices)
        {
            // Wraps before a label that would pass 78 characters, counting the space in front of
            // it: a line of 74 and the label "1/16" make 79, so a new line starts.
            if (line.size() + 1 + label.size() > 78)
            {
                s << line << "\n";
                // Twelve spaces match the width of "  divisions:", which lines up the labels of
                // continued lines with those of the first.
                line = "            ";
            }
            line += " " + label;
        }
        // The loop writes a line only when the next label doesn't fit, so the last one is still
        // pending here.
        s << line << "\n";
    }

    s << "\nGlobal parameters, default:\n";
    for (const auto& p : specs)
        if (p.id.rfind("a_", 0) != 0 && p.id.rfind("b_", 0) != 0)
            s << "  " << std::left << std::setw(27) << p.id << std::setw(35) << describeRange(p)
              << describeDefault(p) << "\n";

    s << "\nPrograms (--program, by index or name):\n";
    std::string line = " ";
    for (std::size_t i = 0; i < programs.names().size(); ++i)
    {
        // The number shown is the index that --program accepts. The comma belongs to the entry, so
        // it counts towards the width, and it separates names that may contain spaces; the last
        // entry has none.
        const std::string entry = std::to_string(i) + " " + programs.names()[i] + (i + 1 < programs.names().size() ? "," : "");
        if (line.size() + 1 + entry.size() > 78)
        {
            s << line << "\n";
            // One space here and the one added before each entry give the two-space indent of the
            // other lists.
            line.assign(1, ' ');
        }
        line += " " + entry;
    }
    s << line << "\n";
    return s.str();
}

} // namespace tsn::render
