#include "tools/belvarine-render/RenderTool.h"

#include "tools/belvarine-render/ProgressBar.h"
#include "tools/belvarine-render/RenderOptions.h"
#include "tools/belvarine-render/SignalGenerator.h"
#include "tools/belvarine-render/WavInput.h"

#include "engine/TessaronEngine.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <iomanip>
#include <memory>
#include <sstream>

namespace tsn::render
{
namespace
{
constexpr const char* programName = "belvarine-render";

juce::File resolve(const std::string& path)
{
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
    std::error_code ec;
    const bool same = std::filesystem::equivalent(a.getFullPathName().toStdString(),
                                                  b.getFullPathName().toStdString(), ec);
    return same && !ec;
}

std::string decibels(double linear)
{
    if (!(linear > 0.0))
        return "-inf dBFS";
    std::ostringstream s;
    s << std::fixed << std::setprecision(2) << std::showpos << 20.0 * std::log10(linear) << " dBFS";
    return s.str();
}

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

int render(const RenderOptions& o, std::ostream& out, std::ostream& err, bool errIsTerminal)
{
    for (const auto& note : o.parameters.notes())
        err << programName << ": note: " << note << "\n";

    const juce::File outFile = resolve(o.output);
    if (outFile.isDirectory())
        return fail(err, RenderTool::renderFailed, "output " + quoted(outFile) + " is a folder");
    if (!outFile.getParentDirectory().isDirectory())
        return fail(err, RenderTool::renderFailed,
                    "the folder of output " + quoted(outFile) + " does not exist");

    std::unique_ptr<WavInput> input;
    std::unique_ptr<SignalGenerator> generator;
    double sampleRate = o.sampleRate;
    std::int64_t inputFrames = 0;
    if (!o.input.empty())
    {
        const juce::File inFile = resolve(o.input);
        if (sameFile(inFile, outFile))
            return fail(err, RenderTool::badArguments,
                        "output " + quoted(outFile) + " is the input file; choose another --out");
        std::string error;
        input = WavInput::open(inFile, error);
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

    const std::int64_t totalFrames = inputFrames + std::llround(o.tail * sampleRate);

    // Written beside the target and moved over it at the end: a failed render
    // leaves no half-written file behind.
    juce::TemporaryFile temp(outFile);
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = std::make_unique<juce::FileOutputStream>(temp.getFile());
        if (!stream->openedOk())
            return fail(err, RenderTool::renderFailed,
                        "cannot write output " + quoted(outFile) + ": "
                            + stream->getStatus().getErrorMessage().toStdString());
        juce::WavAudioFormat wav;
        writer.reset(wav.createWriterFor(stream.get(), sampleRate, 2, 24, {}, 0));
        if (writer == nullptr)
            return fail(err, RenderTool::renderFailed, "cannot create a 24-bit WAV writer for " + quoted(outFile));
        stream.release();  // the writer owns it now
    }

    // The processor's view of the parameters, fixed for the whole render.
    const bool monoInput = input != nullptr && input->channels() < 2;
    const EngineSnapshot a = o.parameters.engineSnapshot(0);
    const EngineSnapshot b = o.parameters.engineSnapshot(1);
    const GlobalSnapshot g = o.parameters.globalSnapshot(o.bpm, monoInput);

    auto engine = std::make_unique<TessaronEngine>();
    engine->prepare(sampleRate, o.block);
    if (!engine->isPrepared())
        return fail(err, RenderTool::renderFailed, "the engine could not be prepared");

    std::vector<float> left(static_cast<std::size_t>(o.block)), right(static_cast<std::size_t>(o.block));
    OutputStats stats;
    ProgressBar progress(err, totalFrames,
                         errIsTerminal && static_cast<double>(totalFrames) >= RenderTool::progressMinSeconds * sampleRate);

    const auto stop = [&](const std::string& message) {
        progress.finish();
        return fail(err, RenderTool::renderFailed, message);
    };

    const auto started = std::chrono::steady_clock::now();
    {
        const juce::ScopedNoDenormals noDenormals;
        for (std::int64_t pos = 0; pos < totalFrames; pos += o.block)
        {
            const int n = static_cast<int>(std::min<std::int64_t>(o.block, totalFrames - pos));
            if (input != nullptr)
            {
                if (!input->read(left.data(), right.data(), pos, n))
                    return stop("reading the input failed at frame " + std::to_string(pos));
            }
            else
            {
                generator->fill(left.data(), right.data(), pos, n);
            }

            engine->beginBlock(a, b, g);
            engine->process(left.data(), right.data(), n);

            stats.add(left.data(), n);
            stats.add(right.data(), n);
            const float* channels[] = { left.data(), right.data() };
            if (!writer->writeFromFloatArrays(channels, 2, n))
                return stop("writing " + quoted(outFile) + " failed (disk full?)");
            progress.update(pos + n);
        }
    }
    writer.reset();  // completes the header
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    progress.finish();

    if (!temp.overwriteTargetFileWithTemporary())
        return fail(err, RenderTool::renderFailed, "cannot replace output " + quoted(outFile));

    const double seconds = static_cast<double>(totalFrames) / sampleRate;
    const double rms = stats.samples > 0 ? std::sqrt(stats.sumSquares / static_cast<double>(stats.samples)) : 0.0;
    std::ostringstream line;
    line << o.output << ": " << std::fixed << std::setprecision(3) << seconds << " s, "
         << static_cast<long long>(std::llround(sampleRate)) << " Hz stereo 24-bit; peak " << decibels(stats.peak);
    if (stats.clipped > 0)
        line << " (" << stats.clipped << " samples clipped)";
    line << ", RMS " << decibels(rms) << ", " << std::setprecision(1) << seconds / std::max(elapsed, 1e-9)
         << "x realtime";
    out << line.str() << "\n";
    return RenderTool::success;
}
} // namespace

int RenderTool::run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool errIsTerminal)
{
    const auto parsed = RenderOptions::parse(args);
    if (!parsed.ok)
        return fail(err, badArguments, parsed.error);
    if (parsed.options.help)
    {
        out << RenderOptions::usage();
        return success;
    }

    try
    {
        return render(parsed.options, out, err, errIsTerminal);
    }
    catch (const std::exception& e)  // out of memory for the delay lines, mostly
    {
        return fail(err, renderFailed, std::string("render failed: ") + e.what());
    }
}

} // namespace tsn::render
