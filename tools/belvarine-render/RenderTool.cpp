/*
 * Renders a file or a test signal through the processor held by HostStandIn and writes the result
 * as WAV. The run method builds the host first, parses the arguments against it and hands over to
 * render. There the path checks come first, then the source and the settings, then the block loop,
 * and last the moves of the temporary files onto their targets. Failures found on the way go
 * through fail, which prints the message and returns the exit code, while the temporaries delete
 * themselves as the function is left.
 */
#include "tools/belvarine-render/RenderTool.h"

#include "tools/belvarine-render/BlockSizeSequence.h"
#include "tools/belvarine-render/HostStandIn.h"
#include "tools/belvarine-render/ProgressBar.h"
#include "tools/belvarine-render/RenderOptions.h"
#include "tools/belvarine-render/SignalGenerator.h"
#include "tools/belvarine-render/WavInput.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <iomanip>
#include <memory>
#include <optional>
#include <sstream>

namespace tsn::render
{
namespace
{
constexpr const char* programName = "belvarine-render";

juce::File resolve(const std::string& path)
{
    // A relative path is taken from the working directory; an absolute one stands as it is.
    return juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(path.c_str()));
}

std::string quoted(const juce::File& f)
{
    return std::string(1, '\'').append(f.getFullPathName().toStdString()).append("'");
}

// Same path, or another name (link) for the same file.
bool sameFile(const juce::File& a, const juce::File& b)
{
    if (a == b)
        return true;
    // An output that does not exist yet cannot be equivalent to anything, so this gives false or
    // sets the error code; both count as different files.
    std::error_code ec;
    const bool same = std::filesystem::equivalent(a.getFullPathName().toStdString(),
                                                  b.getFullPathName().toStdString(), ec);
    return same && !ec;
}

std::string decibels(double linear)
{
    // Silence has no finite level, and the negated test sends NaN here as well. A linear 0.5 goes
    // on to print as -6.02 dBFS.
    if (!(linear > 0.0))
        return "-inf dBFS";
    std::ostringstream s;
    s << std::fixed << std::setprecision(2) << std::showpos << 20.0 * std::log10(linear) << " dBFS";
    return s.str();
}

// Running totals over all output channels together. A stereo frame adds two to `samples`, so the
// RMS is a mean over channel samples, not over frames.
struct OutputStats
{
    double peak = 0.0;
    double sumSquares = 0.0;
    std::int64_t samples = 0;
    std::int64_t clipped = 0;

    void add(const float* x, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            const double v = std::abs(static_cast<double>(x[i]));
            peak = std::max(peak, v);
            sumSquares += v * v;
            // A sample at exactly 1.0 is full scale and does not count as clipped.
            clipped += v > 1.0 ? 1 : 0;
        }
        samples += n;
    }
};

int fail(std::ostream& err, int code, const std::string& message)
{
    err << programName << ": " << message << "\n";
    return code;
}

int render(HostStandIn& host, const RenderOptions& o, std::ostream& out, std::ostream& err, bool errIsTerminal)
{
    const juce::File outFile = resolve(o.output);
    if (outFile.isDirectory())
        return fail(err, RenderTool::renderFailed, "output " + quoted(outFile) + " is a folder");
    if (!outFile.getParentDirectory().isDirectory())
        return fail(err, RenderTool::renderFailed,
                    "the folder of output " + quoted(outFile) + " does not exist");

    const std::optional<juce::File> inFile = o.input.empty() ? std::nullopt : std::optional(resolve(o.input));
    const std::optional<juce::File> stateFile = o.state.empty() ? std::nullopt : std::optional(resolve(o.state));
    const std::optional<juce::File> saveFile =
        o.saveState.empty() ? std::nullopt : std::optional(resolve(o.saveState));

    // Nothing the tool reads is ever written over.
    if (inFile && sameFile(*inFile, outFile))
        return fail(err, RenderTool::badArguments,
                    "output " + quoted(outFile) + " is the input file; choose another --out");
    if (stateFile && sameFile(*stateFile, outFile))
        return fail(err, RenderTool::badArguments,
                    "output " + quoted(outFile) + " is the --state file; choose another --out");
    if (saveFile)
    {
        if (sameFile(*saveFile, outFile))
            return fail(err, RenderTool::badArguments, "--save-state and --out name the same file " + quoted(outFile));
        if (inFile && sameFile(*saveFile, *inFile))
            return fail(err, RenderTool::badArguments,
                        "--save-state " + quoted(*saveFile) + " is the input file; choose another name");
        if (saveFile->isDirectory())
            return fail(err, RenderTool::renderFailed, "--save-state " + quoted(*saveFile) + " is a folder");
        if (!saveFile->getParentDirectory().isDirectory())
            return fail(err, RenderTool::renderFailed,
                        "the folder of --save-state " + quoted(*saveFile) + " does not exist");
    }

    // Exactly one of these two is set below, and the block loop picks its source by testing
    // `input`. A file brings its own sample rate, which replaces the one from the options for
    // everything that follows.
    std::unique_ptr<WavInput> input;
    std::unique_ptr<SignalGenerator> generator;
    double sampleRate = o.sampleRate;
    std::int64_t inputFrames = 0;
    if (inFile)
    {
        std::string error;
        input = WavInput::open(*inFile, error);
        if (input == nullptr)
            return fail(err, RenderTool::renderFailed, error);
        sampleRate = input->sampleRate();
        inputFrames = input->length();
    }
    else
    {
        generator = std::make_unique<SignalGenerator>(o.signal, sampleRate, o.seconds, o.bpm);
        inputFrames = generator->length();
    }

    // A preset that could not be saved afterwards is refused before anything is rendered.
    if (o.savePresetGiven)
    {
        bool badName = false;
        // A fault in the name itself is an argument error; other trouble with saving counts as a
        // failed render.
        if (const auto problem = host.presetNameProblem(o.savePreset, o.replace, badName))
            return fail(err, badName ? RenderTool::badArguments : RenderTool::renderFailed, *problem);
    }

    // As a host reopening a project: the saved state, then the program, a user preset,
    // then the edits.
    if (stateFile)
        if (const auto error = host.restoreState(*stateFile))
            return fail(err, RenderTool::renderFailed, *error);
    // Program 0 is a real choice, so only a negative number leaves the current one alone.
    if (o.program >= 0)
        host.selectProgram(o.program);
    if (!o.preset.empty())
        if (const auto error = host.loadPreset(resolve(o.preset)))
            return fail(err, RenderTool::renderFailed, *error);
    host.apply(o.parameters);
    // Asked for after the edits are applied, so the lookup reads the values the host holds by
    // then.
    for (const auto& note : o.parameters.notes([&](const std::string& id) { return host.currentValue(id); }))
        err << programName << ": note: " << note << "\n";

    // A 4 s signal with a 2 s tail at 48000 Hz is 192000 + 96000 = 288000 frames.
    const std::int64_t totalFrames = inputFrames + std::llround(o.tail * sampleRate);
    // The whole "or" is the condition here. A mono file therefore gives a one-channel input, while
    // the output stays stereo unless mono was asked for.
    const int inputChannels = o.mono || (input != nullptr && input->channels() < 2) ? 1 : 2;
    const int outputChannels = o.mono ? 1 : 2;

    // Files are written beside their targets and moved over them only when everything
    // else has succeeded: a failed render leaves no half-written file behind.
    juce::TemporaryFile wavTemp(outFile);
    // Declared after wavTemp and so destroyed before it: on an early return the file is closed
    // before the temporary is deleted.
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = std::make_unique<juce::FileOutputStream>(wavTemp.getFile());
        if (!stream->openedOk())
            return fail(err, RenderTool::renderFailed,
                        "cannot write output " + quoted(outFile) + ": "
                            + stream->getStatus().getErrorMessage().toStdString());
        juce::WavAudioFormat wav;
        // The stream is only lent until a writer exists. When creation fails, the unique_ptr still
        // owns the stream and frees it.
        writer.reset(wav.createWriterFor(stream.get(), sampleRate, static_cast<unsigned>(outputChannels), 24, {}, 0));
        if (writer == nullptr)
            return fail(err, RenderTool::renderFailed, "cannot create a 24-bit WAV writer for " + quoted(outFile));
        stream.release();  // the writer owns it now
    }

    // Comes after the state, program, preset and edits, so the processor is prepared with its
    // final settings in place.
    if (const auto error = host.prepare(sampleRate, o.block, inputChannels, outputChannels, o.bpm))
        return fail(err, RenderTool::renderFailed, *error);

    // Allocated at the largest block size, so the resizing in the loop can keep this memory for
    // shorter blocks.
    juce::AudioBuffer<float> buffer(host.bufferChannels(), o.block);
    std::vector<float> left(static_cast<std::size_t>(o.block)), right(static_cast<std::size_t>(o.block));
    BlockSizeSequence blockSizes(o.block, o.jitter);
    OutputStats stats;
    int smallestBlock = o.block, largestBlock = 0;
    // At 48000 Hz the bar appears from 960000 frames on, tail included.
    ProgressBar progress(err, totalFrames,
                         errIsTerminal && static_cast<double>(totalFrames) >= RenderTool::progressMinSeconds * sampleRate);

    // Failures inside the loop leave through here, so that the bar is ended before the message
    // goes to the same stream.
    const auto stop = [&](const std::string& message) {
        progress.finish();
        return fail(err, RenderTool::renderFailed, message);
    };

    const auto started = std::chrono::steady_clock::now();
    for (std::int64_t pos = 0; pos < totalFrames;)
    {
        // Given the number of frames left, so the last block can be cut to fit. The loop relies on
        // a result of at least 1 to move forward.
        const int n = blockSizes.next(totalFrames - pos);
        smallestBlock = std::min(smallestBlock, n);
        largestBlock = std::max(largestBlock, n);
        // The loop runs on past the end of the source. Both kinds of source yield zeros there, and
        // that is how the tail is fed to the processor.
        if (input != nullptr)
        {
            if (!input->read(left.data(), right.data(), pos, n))
                return stop("reading the input failed at frame " + std::to_string(pos));
        }
        else
        {
            generator->fill(left.data(), right.data(), pos, n);
        }

        // A host's buffer of exactly this block's length.
        buffer.setSize(buffer.getNumChannels(), n, false, false, true);
        if (buffer.getNumChannels() == 1)
        {
            // The average keeps the level of material that is equal on both sides: 0.4 and 0.4
            // give 0.4, where a plain sum would double it.
            float* mono = buffer.getWritePointer(0);
            for (int i = 0; i < n; ++i)
                mono[i] = 0.5f * (left[static_cast<std::size_t>(i)] + right[static_cast<std::size_t>(i)]);
        }
        else
        {
            buffer.copyFrom(0, 0, left.data(), n);
            buffer.copyFrom(1, 0, right.data(), n);
        }

        // Works in place: the buffer holds the input before this call and the output after it.
        host.process(buffer);

        // Measured on the float samples, before the 24-bit conversion limits them, so a peak above
        // full scale still shows as a positive level and is counted as clipped.
        for (int ch = 0; ch < outputChannels; ++ch)
            stats.add(buffer.getReadPointer(ch), n);
        if (!writer->writeFromFloatArrays(buffer.getArrayOfReadPointers(), outputChannels, n))
            return stop("writing " + quoted(outFile) + " failed (disk full?)");
        pos += n;
        progress.update(pos);
    }
    // Must happen before the temporary is moved over its target, or an unfinished file would be
    // moved. It also falls within the measured time.
    writer.reset();  // completes the header
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    progress.finish();
    host.release();

    std::unique_ptr<juce::TemporaryFile> stateTemp;
    if (saveFile)
    {
        stateTemp = std::make_unique<juce::TemporaryFile>(*saveFile);
        // Taken after the last block, so it holds the state the processor ended with, not the one
        // it started from.
        const juce::MemoryBlock blob = host.saveState();
        // An empty state is reported as a failure instead of replacing an existing file with
        // nothing.
        if (blob.getSize() == 0)
            return fail(err, RenderTool::renderFailed, "the processor saved no state");
        if (!stateTemp->getFile().replaceWithData(blob.getData(), blob.getSize()))
            return fail(err, RenderTool::renderFailed, "cannot write --save-state " + quoted(*saveFile));
    }

    std::string presetPath;
    // Done before both moves below, so a failure here leaves the WAV and state targets as they
    // were.
    if (o.savePresetGiven)
        if (const auto error = host.savePreset(o.savePreset, o.replace, presetPath))
            return fail(err, RenderTool::renderFailed, *error);

    // The state file follows only once the WAV is in place; if this move fails, the old state file
    // is kept.
    if (!wavTemp.overwriteTargetFileWithTemporary())
        return fail(err, RenderTool::renderFailed, "cannot replace output " + quoted(outFile));
    if (stateTemp != nullptr && !stateTemp->overwriteTargetFileWithTemporary())
        return fail(err, RenderTool::renderFailed, "cannot replace --save-state " + quoted(*saveFile));

    const double seconds = static_cast<double>(totalFrames) / sampleRate;
    // The guard avoids dividing by zero when no samples were counted.
    const double rms = stats.samples > 0 ? std::sqrt(stats.sumSquares / static_cast<double>(stats.samples)) : 0.0;
    std::ostringstream line;
    line << o.output << ": " << std::fixed << std::setprecision(3) << seconds << " s, "
         << static_cast<long long>(std::llround(sampleRate)) << " Hz " << (outputChannels == 1 ? "mono" : "stereo")
         << " 24-bit; peak " << decibels(stats.peak);
    if (stats.clipped > 0)
        line << " (" << stats.clipped << " samples clipped)";
    // decibels formats in a stream of its own, so the precision set here touches only the speed. 6
    // s rendered in 0.5 s reads 12.0x, and the lower bound on `elapsed` prevents a division by
    // zero.
    line << ", RMS " << decibels(rms) << ", " << std::setprecision(1) << seconds / std::max(elapsed, 1e-9)
         << "x realtime";
    if (o.jitter)
        line << ", blocks of " << smallestBlock << " to " << largestBlock << " samples";
    if (saveFile)
        line << "; state saved to " << o.saveState;
    if (o.savePresetGiven)
        line << "; preset saved to " << presetPath;
    out << line.str() << "\n";
    return RenderTool::success;
}
} // namespace

int RenderTool::run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool errIsTerminal)
{
    // Covers the building of the host too, so a standard exception from there also ends as a
    // message and an exit code.
    try
    {
        // The processor describes its own parameters and programs, so it comes first.
        HostStandIn host;
        const ParameterTable table(host.processor());
        const ProgramList programs(host.processor());

        const auto parsed = RenderOptions::parse(args, table, programs);
        if (!parsed.ok)
            return fail(err, badArguments, parsed.error);
        // Looked at only after parsing succeeded. The usage text is a requested result, so it goes
        // to `out` and counts as success.
        if (parsed.options.help)
        {
            out << RenderOptions::usage(table, programs);
            return success;
        }
        return render(host, parsed.options, out, err, errIsTerminal);
    }
    catch (const std::exception& e)  // out of memory for the delay lines, mostly
    {
        return fail(err, renderFailed, std::string("render failed: ") + e.what());
    }
}

} // namespace tsn::render
