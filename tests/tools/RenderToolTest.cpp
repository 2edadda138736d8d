/*
 * Tests an offline audio renderer by running it with command-line style arguments and then
 * inspecting its exit code, its two text streams and the files it leaves behind. Most tests call
 * the tool in-process through runTool, while the last ones start the built program through a shell
 * to see its real exit status. The fixtures give a test its own scratch folder; inputs are written
 * there, the tool renders there, and the result is read back as samples or raw bytes. Timing
 * checks turn a delay time into a frame number and look for the loudest frame near it. The failure
 * table pairs a setup function with an expected message, and a single test body runs all its rows,
 * comparing the folder before and after.
 */
#include "tools/belvarine-render/RenderTool.h"

#include "tests/support/HangWatch.h"

#include "presets/PresetFolders.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace tsn::render;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace
{
// What one in-process run produced; code stays -1 until the tool has returned its own.
struct RunResult
{
    int code = -1;
    std::string out;
    std::string err;
};

RunResult runTool(const std::vector<std::string>& args)
{
    // String streams take the place of stdout and stderr, so tests can check the two texts apart
    // from each other.
    std::ostringstream out, err;
    RunResult r;
    r.code = RenderTool::run(args, out, err, false);
    r.out = out.str();
    r.err = err.str();
    return r;
}

// A decoded file. The defaults of zero rate, zero bits and an empty buffer are also what readWav
// hands back when the file can't be read.
struct Wav
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    unsigned bits = 0;
};

// Reads a whole WAV file into memory. An unreadable file gives a default Wav and no test failure,
// so callers check the channel or frame count before touching samples.
Wav readWav(const fs::path& path)
{
    Wav w;
    juce::WavAudioFormat format;
    // The true argument makes JUCE delete the stream if no reader can be made; otherwise the
    // reader owns it and closes the file when it goes out of scope.
    std::unique_ptr<juce::AudioFormatReader> reader(
        format.createReaderFor(new juce::FileInputStream(juce::File(path.string())), true));
    if (reader == nullptr)
        return w;
    w.sampleRate = reader->sampleRate;
    w.bits = reader->bitsPerSample;
    // The buffer must have its final size before the read, because the reader only fills the space
    // it is given. The length is narrowed to int, which is ample for the few seconds rendered
    // here.
    w.audio.setSize(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
    reader->read(&w.audio, 0, w.audio.getNumSamples(), 0, true, true);
    return w;
}

// Writes a test input. The ASSERT macros need a void function, and they leave only this helper, so
// the calling test carries on after a failure. The path should name a new file, since a
// juce::FileOutputStream starts at the end of an existing one.
void writeWav(const fs::path& path, const juce::AudioBuffer<float>& audio, double sampleRate, int bits)
{
    juce::WavAudioFormat format;
    auto* stream = new juce::FileOutputStream(juce::File(path.string()));
    // The writer takes over the stream and completes the file when it is destroyed, so the WAV is
    // ready to read as soon as this function returns.
    std::unique_ptr<juce::AudioFormatWriter> writer(
        format.createWriterFor(stream, sampleRate, static_cast<unsigned>(audio.getNumChannels()), bits, {}, 0));
    ASSERT_NE(writer, nullptr);
    ASSERT_TRUE(writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples()));
}

// Reads raw bytes for exact comparison. A file that can't be opened gives an empty string, the
// same as a file of zero length.
std::string fileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// Every entry below `root` with the bytes of each file.
std::map<std::string, std::string> folderContents(const fs::path& root)
{
    // A sorted map makes two snapshots comparable with ==, whatever order the file system lists
    // its entries in. Folders get a fixed marker, so one that appears or vanishes is noticed too.
    std::map<std::string, std::string> entries;
    for (const auto& e : fs::recursive_directory_iterator(root))
        entries[fs::relative(e.path(), root).string()] = e.is_regular_file() ? fileBytes(e.path()) : "<folder>";
    return entries;
}

// The loudest frame in [from, to) of one channel.
int loudestFrame(const juce::AudioBuffer<float>& audio, int channel, int from, int to)
{
    // The strict comparison keeps the first of equally loud frames, and a silent range returns
    // `from`. So if no repeat were rendered in [48, 9000), the answer would be 48 and a check for
    // 4800 would fail. Both bounds must lie within the buffer.
    int best = from;
    for (int i = from; i < to; ++i)
        if (std::abs(audio.getSample(channel, i)) > std::abs(audio.getSample(channel, best)))
            best = i;
    return best;
}

float loudestLevel(const juce::AudioBuffer<float>& audio, int channel, int from, int to)
{
    // getMagnitude takes a start and a length, so the half-open range is converted: [48, 4700)
    // becomes 4652 frames from 48.
    return audio.getMagnitude(channel, from, to - from);
}

// Gives a test an empty folder of its own. The helpers are public because the setup functions in
// the error table call them from outside the class.
class RenderToolFiles : public ::testing::Test
{
public:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps test processes running side by side apart, and the test name
        // separates tests within one process.
        dir = fs::temp_directory_path()
              / ("belvarine-render-test-" + std::to_string(::getpid()) + "-" + info->name());
        // A folder left by an earlier process that had the same id is cleared first, because tests
        // count entries and expect certain files to be absent.
        fs::remove_all(dir);
        // Parameterised test names contain a slash, which makes the folder a nested one, so the
        // parent has to be created as well.
        fs::create_directories(dir);
    }

    void TearDown() override { fs::remove_all(dir); }

    // Turns a bare name into a full path for the argument list; it creates nothing.
    std::string path(const std::string& name) const { return (dir / name).string(); }

    // A mono file with one impulse, for the input path.
    void writeImpulseWav(const std::string& name, double sampleRate, int frames, int impulseAt)
    {
        // impulseAt must be below frames. The rest is cleared because a new AudioBuffer holds
        // undefined samples, and stray values would hide the impulse. The level of 0.5 fits 16
        // bits exactly.
        juce::AudioBuffer<float> audio(1, frames);
        audio.clear();
        audio.setSample(0, impulseAt, 0.5f);
        writeWav(dir / name, audio, sampleRate, 16);
    }

    fs::path dir;
};

// Engine A alone, clean, undiffused and not pushed back: the repeat shows the period.
const std::vector<std::string> cleanEngineA { "--set", "a_sync=off", "--set", "a_character=studio",
                                              "--set", "a_depth=0", "--set", "a_diffuse=0",
                                              "--set", "b_on=off" };

// Joins argument lists in order, `a` being a copy that can be extended. A braced list can't be an
// operand of +, which is why callers spell out the vector type.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// At 48000 Hz a time of 100 ms is 4800 frames. The two channels are checked separately, so a
// repeat on only one side would fail.
TEST_F(RenderToolFiles, GeneratedImpulseRepeatsAfterTheFreeTime)
{
    const auto r = runTool(std::vector<std::string> { "--signal", "impulse", "--seconds", "0.5", "--tail", "0.25",
                                                      "--set", "a_time=100", "--out", path("impulse.wav") }
                           + cleanEngineA);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("peak"));
    EXPECT_THAT(r.out, HasSubstr("RMS"));
    EXPECT_THAT(r.out, HasSubstr("x realtime"));

    const Wav w = readWav(dir / "impulse.wav");
    ASSERT_EQ(w.audio.getNumChannels(), 2);
    EXPECT_EQ(w.bits, 24u);
    EXPECT_EQ(w.sampleRate, 48000.0);
    ASSERT_EQ(w.audio.getNumSamples(), 36000);  // 0.5 s signal + 0.25 s tail

    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_GT(std::abs(w.audio.getSample(ch, 0)), 0.99f) << "the dry impulse";
        // Nothing between the dry impulse and the first repeat, which lands at 100 ms.
        EXPECT_LT(loudestLevel(w.audio, ch, 48, 4700), 1e-3f);
        // The search starts at 48, one millisecond in, to pass over the dry impulse at frame 0. It
        // ends at 9000, before a second repeat could land at 9600.
        const int repeat = loudestFrame(w.audio, ch, 48, 9000);
        EXPECT_NEAR(repeat, 4800, 1) << "channel " << ch;
        EXPECT_GT(std::abs(w.audio.getSample(ch, repeat)), 0.05f);
    }
}

// With blocks of 100, the 22050 frames of signal and tail make 220 full blocks and one of 50, so
// the short last block is covered as well.
TEST_F(RenderToolFiles, MonoFileRendersAtItsOwnRateInOddBlocks)
{
    writeImpulseWav("in.wav", 44100.0, 13230, 1000);  // 0.3 s
    // The input's bytes are kept so the end of the test can show that rendering left the file as
    // it was.
    const std::string before = fileBytes(dir / "in.wav");

    const auto r = runTool(std::vector<std::string> { path("in.wav"), "--out", path("out.wav"), "--block", "100",
                                                      "--tail", "0.2", "--set", "a_time=50" }
                           + cleanEngineA);
    ASSERT_EQ(r.code, 0) << r.err;

    const Wav w = readWav(dir / "out.wav");
    ASSERT_EQ(w.audio.getNumChannels(), 2);
    EXPECT_EQ(w.sampleRate, 44100.0);
    // The 0.2 s tail is counted at the file's own rate: 0.2 * 44100 = 8820 frames.
    ASSERT_EQ(w.audio.getNumSamples(), 13230 + 8820);
    for (int ch = 0; ch < 2; ++ch)
    {
        // The mono input reaches both sides of the engine.
        EXPECT_NEAR(w.audio.getSample(ch, 1000), 0.5f, 1e-3f);
        // 50 ms at 44100 Hz is 2205 frames, which puts the first repeat at 3205. The second, at
        // 5410, is also inside the range, so this relies on the first being at least as loud.
        EXPECT_NEAR(loudestFrame(w.audio, ch, 1100, 6000), 1000 + 2205, 1) << "channel " << ch;
    }
    EXPECT_EQ(fileBytes(dir / "in.wav"), before) << "the input is only read";
}

TEST_F(RenderToolFiles, ReplacesAnExistingOutput)
{
    { std::ofstream(dir / "old.wav") << "not audio"; }
    const auto r = runTool({ "--seconds", "0.1", "--tail", "0", "--out", path("old.wav") });
    ASSERT_EQ(r.code, 0) << r.err;
    // The old text must be gone completely: 0.1 s at 48000 Hz without a tail is exactly 4800
    // frames.
    EXPECT_EQ(readWav(dir / "old.wav").audio.getNumSamples(), 4800);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

// 60 / 90 s is 32000 frames at 48000 Hz, so the repeat falls in the tail, after the 24000 frames
// of signal. cleanEngineA can't be used here because it turns a_sync off.
TEST_F(RenderToolFiles, SyncedRepeatFollowsTheHostTempo)
{
    // A quarter note at 90 bpm, as the play head reports it: 2/3 s.
    const auto r = runTool({ "--seconds", "0.5", "--tail", "0.5", "--bpm", "90", "--set", "a_division=1/4",
                             "--set", "a_character=studio", "--set", "a_depth=0", "--set", "a_diffuse=0", "--set",
                             "b_on=off", "--out", path("synced.wav") });
    ASSERT_EQ(r.code, 0) << r.err;
    const Wav w = readWav(dir / "synced.wav");
    ASSERT_EQ(w.audio.getNumSamples(), 48000);
    // The range runs to the end of the file, since the next repeat would come at 64000, beyond the
    // 48000 frames rendered.
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_NEAR(loudestFrame(w.audio, ch, 48, 48000), 32000, 1) << "channel " << ch;
}

// Everything at once, so that any engine part that depended on the block size would show.
const std::vector<std::string> busySettings { "--signal", "clicks", "--seconds", "1.5", "--tail", "0.5",
                                              "--set", "routing=ping-pong", "--set", "a_diffuse=40",
                                              "--set", "a_pitch=7", "--set", "b_reverse=on",
                                              "--set", "duckAmount=30", "--set", "a_filterType=LP",
                                              "--set", "b_timeMode=fade", "--set", "b_character=ghost",
                                              "--set", "mix=60" };

// With constant parameters the host's block sizes must not change a single sample.
TEST_F(RenderToolFiles, BlockSizesDoNotChangeTheSound)
{
    // The reference uses the tool's default block size. Signal and tail of 1.5 s and 0.5 s come to
    // 96000 frames.
    const auto reference = runTool(busySettings + std::vector<std::string> { "--out", path("reference.wav") });
    ASSERT_EQ(reference.code, 0) << reference.err;
    const Wav expected = readWav(dir / "reference.wav");
    ASSERT_EQ(expected.audio.getNumSamples(), 96000);

    // The loop below relies on this layout: the second element is the block size, and a third
    // element means jitter. 96000 is not a multiple of 512, 4096 or 37, so those runs can't be
    // made of full blocks alone.
    const std::vector<std::vector<std::string>> hosts { { "--block", "512", "--jitter" },
                                                        { "--block", "1" },
                                                        { "--block", "4096", "--jitter" },
                                                        { "--block", "37" } };
    for (const auto& blocks : hosts)
    {
        SCOPED_TRACE(blocks[1] + (blocks.size() > 2 ? " jitter" : ""));
        // Successive runs write over the same varied.wav. The assertion on the exit code below
        // keeps a failed run from being judged by the file of the run before it.
        const auto r = runTool(busySettings + blocks + std::vector<std::string> { "--out", path("varied.wav") });
        ASSERT_EQ(r.code, 0) << r.err;
        if (blocks.size() > 2)
        {
            EXPECT_THAT(r.out, HasSubstr("blocks of 1 to " + blocks[1] + " samples")) << "the sizes really vary";
        }

        const Wav w = readWav(dir / "varied.wav");
        ASSERT_EQ(w.audio.getNumSamples(), expected.audio.getNumSamples());
        // Keeping only the largest difference gives one failure line per host instead of one per
        // sample. The limit of 1e-6 is about eight steps of a 24-bit file, a step being about
        // 1.2e-7.
        float largest = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < w.audio.getNumSamples(); ++i)
                largest = std::max(largest, std::abs(w.audio.getSample(ch, i) - expected.audio.getSample(ch, i)));
        EXPECT_LE(largest, 1e-6f);
    }
}

// Sound on the left side alone makes the mix-down visible: (0.5 + 0) / 2 = 0.25, where dropping a
// side would give 0.5 or 0.
TEST_F(RenderToolFiles, MonoBusesTakeAStereoFileAsOneChannel)
{
    juce::AudioBuffer<float> stereo(2, 9600);
    stereo.clear();
    stereo.setSample(0, 1000, 0.5f);  // left only
    writeWav(dir / "stereo.wav", stereo, 48000.0, 24);

    const auto r = runTool(std::vector<std::string> { path("stereo.wav"), "--mono", "--tail", "0.1", "--set",
                                                      "a_time=50", "--out", path("mono.wav") }
                           + cleanEngineA);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("mono 24-bit"));

    const Wav w = readWav(dir / "mono.wav");
    ASSERT_EQ(w.audio.getNumChannels(), 1);
    ASSERT_EQ(w.audio.getNumSamples(), 9600 + 4800);
    EXPECT_NEAR(w.audio.getSample(0, 1000), 0.25f, 1e-3f) << "the two sides mixed into one";
    // 50 ms is 2400 frames at 48000 Hz, so the first repeat is due at 3400. Starting at 1100
    // passes over the dry impulse at 1000.
    const int repeat = loudestFrame(w.audio, 0, 1100, 9000);
    EXPECT_NEAR(repeat, 1000 + 2400, 1);
    EXPECT_GT(std::abs(w.audio.getSample(0, repeat)), 0.01f);
}

// The second run gets no --set at all, so anything that makes it match the first must have come
// through the state file.
TEST_F(RenderToolFiles, SavedStateRestoresTheSameRender)
{
    const auto first = runTool(std::vector<std::string> { "--seconds", "0.5", "--tail", "0.25", "--set", "a_time=250",
                                                          "--set", "routing=serial", "--set", "mix=40",
                                                          "--save-state", path("song.state"), "--out",
                                                          path("first.wav") }
                               + cleanEngineA);
    ASSERT_EQ(first.code, 0) << first.err;
    EXPECT_THAT(first.out, HasSubstr("state saved to"));
    ASSERT_TRUE(fs::exists(dir / "song.state"));

    const auto second = runTool({ "--state", path("song.state"), "--seconds", "0.5", "--tail", "0.25",
                                  "--save-state", path("again.state"), "--out", path("second.wav") });
    ASSERT_EQ(second.code, 0) << second.err;

    const Wav w = readWav(dir / "second.wav");
    // 250 ms at 48000 Hz is 12000 frames, and the range stops before a second repeat at 24000.
    // This names the lost setting if the byte comparison below fails.
    EXPECT_NEAR(loudestFrame(w.audio, 0, 48, 20000), 12000, 1) << "the state carried a_time";
    EXPECT_EQ(fileBytes(dir / "second.wav"), fileBytes(dir / "first.wav"));
    EXPECT_EQ(fileBytes(dir / "again.state"), fileBytes(dir / "song.state")) << "save, restore, save: same bytes";
}

// Shows the order in which settings are applied: state, then program, then --set. A later step
// must win over an earlier one wherever the two disagree.
TEST_F(RenderToolFiles, ProgramByNameReplacesARestoredState)
{
    ASSERT_EQ(runTool({ "--seconds", "0.5", "--tail", "0", "--set", "a_sync=off", "--set", "a_time=40", "--set",
                        "b_on=off", "--set", "mix=80", "--save-state", path("odd.state"), "--out", path("odd.wav") })
                  .code,
              0);
    // A run without any settings is the yardstick, so the test also requires the program "Default"
    // to match the tool's starting values.
    ASSERT_EQ(runTool({ "--seconds", "0.5", "--tail", "0", "--out", path("default.wav") }).code, 0);

    // The state first, then the program: "Default" sets every sound parameter back.
    const auto r = runTool({ "--state", path("odd.state"), "--program", "DEFAULT", "--seconds", "0.5", "--tail",
                             "0", "--out", path("program.wav") });
    ASSERT_EQ(r.code, 0) << r.err;
    // This guards the next check: if the odd settings couldn't be heard, matching the default
    // render would prove nothing about the program.
    EXPECT_NE(fileBytes(dir / "odd.wav"), fileBytes(dir / "default.wav"));
    // The program was given as "DEFAULT", so this also needs names to be matched without regard to
    // case.
    EXPECT_EQ(fileBytes(dir / "program.wav"), fileBytes(dir / "default.wav"));

    // And --set comes last of all.
    const auto edited = runTool({ "--state", path("odd.state"), "--program", "0", "--set", "mix=80", "--seconds",
                                  "0.5", "--tail", "0", "--out", path("edited.wav") });
    ASSERT_EQ(edited.code, 0) << edited.err;
    // If --set were applied before the program, mix=80 would be wiped out and this file would
    // equal the default one.
    EXPECT_NE(fileBytes(dir / "edited.wav"), fileBytes(dir / "default.wav"));
}

// User presets: the store's folders under a scratch home, never the real one.
class RenderToolPresets : public RenderToolFiles
{
public:
    void SetUp() override
    {
        // The base class goes first because it creates `dir`, which the scratch home is built
        // from.
        RenderToolFiles::SetUp();
        home() = (dir / "home").string();
        previousLookup = tamrel::files::setHomeLookup([] { return home(); });
        // A set XDG_DATA_HOME takes the place of ~/.local/share on Linux and would lead away from
        // the scratch home. The value is copied before unsetenv, as the pointer from getenv may
        // not outlast that call.
        if (const char* old = std::getenv("XDG_DATA_HOME"))
            previousData = old;
        ::unsetenv("XDG_DATA_HOME");
    }

    // The lookup and the environment belong to the whole process, so both are put back for the
    // tests that follow. The base class goes last because it deletes the folder the lookup pointed
    // into.
    void TearDown() override
    {
        tamrel::files::setHomeLookup(previousLookup);
        if (previousData)
            ::setenv("XDG_DATA_HOME", previousData->c_str(), 1);
        RenderToolFiles::TearDown();
    }

    // Static because the lookup lambda captures nothing and so can't reach a fixture object. SetUp
    // assigns it afresh for each test.
    static std::string& home()
    {
        static std::string folder;
        return folder;
    }

    fs::path presetFolder() const { return fs::path(home()) / ".local/share/Tamrel Audio/Presets/Belvarine Delay"; }

private:
    // What setHomeLookup returned in SetUp, kept so TearDown can hand it back.
    tamrel::files::HomeLookup previousLookup = nullptr;
    // Empty means the variable was not set before the test; TearDown then leaves it unset.
    std::optional<std::string> previousData;
};

TEST_F(RenderToolPresets, ASavedPresetRendersTheSameAudioAgain)
{
    const std::vector<std::string> render { "--seconds", "0.5", "--tail", "0.25" };
    const auto first = runTool(render + std::vector<std::string> { "--set", "a_time=250", "--set", "routing=serial",
                                                                   "--set", "mix=40", "--save-preset", "  Dub Test ",
                                                                   "--out", path("first.wav") }
                               + cleanEngineA);
    ASSERT_EQ(first.code, 0) << first.err;
    // The name was given with spaces around it, and the file name is expected without them.
    const auto file = presetFolder() / "Dub Test.tmpreset";
    EXPECT_THAT(first.out, HasSubstr("; preset saved to " + file.string()));
    ASSERT_TRUE(fs::exists(file));
    EXPECT_THAT(fileBytes(file), HasSubstr("Dub Test"));

    const auto second = runTool(render + std::vector<std::string> { "--preset", file.string(), "--out", path("second.wav") });
    ASSERT_EQ(second.code, 0) << second.err;
    EXPECT_EQ(fileBytes(dir / "second.wav"), fileBytes(dir / "first.wav"));
    // A render without the preset must differ, or the match above could come from settings that
    // change nothing.
    const auto plain = runTool(render + std::vector<std::string> { "--out", path("plain.wav") });
    ASSERT_EQ(plain.code, 0) << plain.err;
    EXPECT_NE(fileBytes(dir / "plain.wav"), fileBytes(dir / "first.wav"));

    // The preset comes after the program and before --set.
    const auto edited = runTool(render + std::vector<std::string> { "--program", "0", "--preset", file.string(),
                                                                    "--set", "a_time=250", "--set", "routing=serial",
                                                                    "--set", "mix=40", "--out", path("edited.wav") }
                                + cleanEngineA);
    ASSERT_EQ(edited.code, 0) << edited.err;
    // The edits repeat the values the preset already holds, so program, preset and edits together
    // must end at the first render again.
    EXPECT_EQ(fileBytes(dir / "edited.wav"), fileBytes(dir / "first.wav"));

    // An existing preset stays unless --replace is given.
    const auto before = fileBytes(file);
    // Lower case is used on purpose: the clash must be found despite it, and the message must
    // quote the name as stored. With mix=90, a write that slipped through would change the
    // preset's bytes.
    const auto again = runTool(render + std::vector<std::string> { "--set", "mix=90", "--save-preset", "dub test",
                                                                   "--out", path("again.wav") });
    EXPECT_EQ(again.code, 1);
    EXPECT_THAT(again.err, HasSubstr("A preset called \"Dub Test\" already exists"));
    EXPECT_FALSE(fs::exists(dir / "again.wav")) << "refused before anything was rendered";
    EXPECT_EQ(fileBytes(file), before);

    const auto replaced = runTool(render + std::vector<std::string> { "--set", "mix=90", "--save-preset", "Dub Test",
                                                                      "--replace", "--out", path("again.wav") });
    ASSERT_EQ(replaced.code, 0) << replaced.err;
    EXPECT_NE(fileBytes(file), before);
}

TEST_F(RenderToolPresets, PresetsTheStoreRefusesFailWithItsMessage)
{
    fs::create_directories(dir / "presets");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // tool opens it.
    std::ofstream(dir / "presets" / "damaged.tmpreset") << "TAMREL-PRESET 1\nZd4k\nname\ngarbage\n";
    ASSERT_EQ(runTool({ "--seconds", "0.1", "--tail", "0", "--save-preset", "Other", "--out", path("o.wav") }).code, 0);
    {
        // Starts from a preset the tool saved itself and swaps four characters for four others.
        // Length and remaining bytes stay the same, so the refusal can only be due to those four.
        std::string other = fileBytes(presetFolder() / "Other.tmpreset");
        const auto at = other.find("Zd4k");
        ASSERT_NE(at, std::string::npos);
        other.replace(at, 4, "Ab12");
        std::ofstream(dir / "presets" / "other.tmpreset", std::ios::binary) << other;
    }
    // The run that saved "Other" also wrote o.wav. It has to go, because the loop takes the
    // absence of that file as proof that nothing was rendered.
    fs::remove(dir / "o.wav");

    // The rows expect exit code 1 when a preset file is refused and 2 when the arguments
    // themselves are wrong. The name of 65 characters is one over the limit, and the name of three
    // blanks counts as no name.
    const struct
    {
        std::vector<std::string> args;
        int code;
        const char* message;
    } rows[] = {
        { { "--preset", path("presets/missing.tmpreset") }, 1, "The preset file is missing." },
        { { "--preset", path("presets/damaged.tmpreset") }, 1, "The preset file is damaged." },
        { { "--preset", path("presets/other.tmpreset") }, 1, "This preset belongs to a different plugin." },
        { { "--save-preset", "   " }, 2, "A preset needs a name." },
        { { "--save-preset", std::string(65, 'n') }, 2, "Preset names can be up to 64 characters." },
        { { "--replace" }, 2, "--replace applies to --save-preset" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.message);
        const auto r = runTool(std::vector<std::string> { "--seconds", "0.1", "--tail", "0", "--out", path("o.wav") } + row.args);
        EXPECT_EQ(r.code, row.code);
        EXPECT_THAT(r.err, HasSubstr(row.message));
        EXPECT_FALSE(fs::exists(dir / "o.wav"));
    }
}

// One row of the failure table: how to provoke the error and what the tool must say about it.
struct ErrorCase
{
    // Becomes the end of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores, as GoogleTest requires.
    const char* name;
    // Prepares the folder and returns the arguments.
    std::function<std::vector<std::string>(RenderToolFiles&, const fs::path&)> setup;
    // Only a part of the expected stderr text, since full messages can contain the scratch path,
    // which differs from run to run.
    const char* message;
};

// GoogleTest finds this operator when it prints a parameter; without it, it would show the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& os, const ErrorCase& c)
{
    return os << c.name;
}

// Joins the scratch folder with the table parameter; it needs no members of its own.
class RenderToolErrors : public RenderToolFiles, public ::testing::WithParamInterface<ErrorCase>
{
};

TEST_P(RenderToolErrors, FailWithMessageAndLeaveFilesAlone)
{
    const ErrorCase& c = GetParam();
    const auto args = c.setup(*this, dir);

    // The snapshot must come after setup and before the run, so that the files setup made count as
    // the starting point.
    const auto before = folderContents(dir);

    // The watch has a name so that it lives until the end of the test; an unnamed temporary would
    // be gone before the run starts.
    const tsn::testing::HangWatch watch(c.name);
    const auto r = runTool(args);

    EXPECT_NE(r.code, 0);
    EXPECT_THAT(r.err, HasSubstr(c.message));
    // A failed run must report on stderr only, so a script reading stdout never sees half a
    // report.
    EXPECT_TRUE(r.out.empty()) << r.out;

    EXPECT_EQ(folderContents(dir), before) << "a failed render writes nothing and changes nothing";
}

// To add a failure, add a row. The setup functions receive the fixture and its folder, make what
// they need and return the arguments. They run before the snapshot, so they are free to create or
// remove files.
const ErrorCase errorCases[] = {
    { "MissingInput",
      [](auto& t, auto&) { return std::vector<std::string> { t.path("absent.wav"), "--out", t.path("o.wav") }; },
      "absent.wav' does not exist" },
    { "InputIsAFolder",
      [](auto& t, auto& d) {
          fs::create_directory(d / "sub");
          return std::vector<std::string> { t.path("sub"), "--out", t.path("o.wav") };
      },
      "is a folder" },
    { "CorruptInput",
      [](auto& t, auto& d) {
          // 2000 equal bytes: plenty of data, but no RIFF header to recognise.
          std::ofstream(d / "junk.wav") << std::string(2000, '\x5a');
          return std::vector<std::string> { t.path("junk.wav"), "--out", t.path("o.wav") };
      },
      "is not a readable WAV file" },
    { "TruncatedInput",
      [](auto& t, auto& d) {
          t.writeImpulseWav("full.wav", 48000.0, 48000, 0);
          const std::string bytes = fileBytes(d / "full.wav");
          // The header survives and still promises 48000 frames, while only about half of the
          // 96000 data bytes follow.
          std::ofstream(d / "cut.wav", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
          fs::remove(d / "full.wav");
          return std::vector<std::string> { t.path("cut.wav"), "--out", t.path("o.wav") };
      },
      "is truncated" },
    { "EmptyInput",
      [](auto& t, auto& d) {
          // A well-formed file with a channel and a rate but zero frames, so the reader opens it
          // and the length has to be checked separately.
          writeWav(d / "empty.wav", juce::AudioBuffer<float>(1, 0), 48000.0, 16);
          return std::vector<std::string> { t.path("empty.wav"), "--out", t.path("o.wav") };
      },
      "holds no audio" },
    { "SurroundInput",
      [](auto& t, auto& d) {
          juce::AudioBuffer<float> six(6, 10);
          six.clear();
          writeWav(d / "six.wav", six, 48000.0, 16);
          return std::vector<std::string> { t.path("six.wav"), "--out", t.path("o.wav") };
      },
      "has 6 channels" },
    { "UnknownParameter",
      [](auto& t, auto&) { return std::vector<std::string> { "--set", "a_tiem=5", "--out", t.path("o.wav") }; },
      "unknown parameter 'a_tiem'" },
    { "BadValue",
      [](auto& t, auto&) {
          // 200 lies above the upper limit of 120 that the message quotes; the value must be
          // refused, not clamped.
          return std::vector<std::string> { "--set", "a_feedback=200", "--out", t.path("o.wav") };
      },
      "a_feedback must be from 0 to 120 %, got '200'" },
    { "OutputIsInput",
      [](auto& t, auto&) {
          // Opening the output for writing would destroy the input, so this has to be refused
          // first. The snapshot would show the damage.
          t.writeImpulseWav("in.wav", 48000.0, 100, 0);
          return std::vector<std::string> { t.path("in.wav"), "--out", t.path("in.wav") };
      },
      "is the input file" },
    { "OutputIsInputByAnotherPath",
      [](auto& t, auto& d) {
          t.writeImpulseWav("in.wav", 48000.0, 100, 0);
          fs::create_directory(d / "sub");
          // The two paths differ as text but lead to the same file, so comparing strings isn't
          // enough. The folder "sub" must exist for the system to resolve "sub/..".
          return std::vector<std::string> { t.path("in.wav"), "--out", (d / "sub" / ".." / "in.wav").string() };
      },
      "is the input file" },
    { "OutputIsALinkToTheInput",
      [](auto& t, auto& d) {
          t.writeImpulseWav("in.wav", 48000.0, 100, 0);
          // Here the names differ and only following the link shows that both are one file.
          fs::create_symlink(d / "in.wav", d / "link.wav");
          return std::vector<std::string> { t.path("in.wav"), "--out", t.path("link.wav") };
      },
      "is the input file" },
    { "OutputFolderMissing",
      [](auto& t, auto&) { return std::vector<std::string> { "--out", t.path("nowhere/o.wav") }; },
      "does not exist" },
    { "StateMissing",
      [](auto& t, auto&) {
          return std::vector<std::string> { "--state", t.path("absent.state"), "--out", t.path("o.wav") };
      },
      "state file '" },
    { "StateIsAFolder",
      [](auto& t, auto& d) {
          fs::create_directory(d / "sub");
          return std::vector<std::string> { "--state", t.path("sub"), "--out", t.path("o.wav") };
      },
      "is a folder" },
    { "StateEmpty",
      [](auto& t, auto& d) {
          std::ofstream(d / "empty.state").flush();
          return std::vector<std::string> { "--state", t.path("empty.state"), "--out", t.path("o.wav") };
      },
      "empty.state' is empty" },
    { "StateNotAState",
      [](auto& t, auto& d) {
          // A --save-state target is given as well, so the snapshot also shows that no new state
          // is written after a bad one was read.
          std::ofstream(d / "junk.state") << "VC2!not really";
          return std::vector<std::string> { "--state", t.path("junk.state"), "--out", t.path("o.wav"),
                                            "--save-state", t.path("new.state") };
      },
      "is not a saved Belvarine Delay state" },
    { "StateOfAnotherPlugin",
      [](auto& t, auto& d) {
          // A genuine JUCE state block with a foreign root tag: the wrapping is valid, so the tag
          // itself must be checked.
          juce::MemoryBlock blob;
          juce::AudioProcessor::copyXmlToBinary(juce::XmlElement("OTHER_PLUGIN"), blob);
          std::ofstream(d / "other.state", std::ios::binary)
              .write(static_cast<const char*>(blob.getData()), static_cast<std::streamsize>(blob.getSize()));
          return std::vector<std::string> { "--state", t.path("other.state"), "--out", t.path("o.wav") };
      },
      "is not a saved Belvarine Delay state" },
    { "StateThatHangsTheParser",
      [](auto& t, auto& d) {
          // The corpus file is copied into the scratch folder, where the snapshot covers it. This
          // row depends on the watch in the test body, as a parser that never returns would
          // otherwise stall the suite.
          fs::copy_file(BELVARINE_STATE_CORPUS_DIR "/processing-instruction.state", d / "hangs.state");
          return std::vector<std::string> { "--state", t.path("hangs.state"), "--out", t.path("o.wav") };
      },
      "is not a saved Belvarine Delay state" },
    { "OutputIsTheStateFile",
      [](auto& t, auto& d) {
          // The content is no valid state, yet the message must be about the clash of paths. So
          // the paths have to be compared before the state is read.
          std::ofstream(d / "s.state") << "state";
          return std::vector<std::string> { "--state", t.path("s.state"), "--out", t.path("s.state") };
      },
      "is the --state file" },
    { "SaveStateIsTheOutput",
      [](auto& t, auto&) {
          // Neither file exists yet, so the clash must be found from the paths alone.
          return std::vector<std::string> { "--save-state", t.path("o.wav"), "--out", t.path("o.wav") };
      },
      "--save-state and --out name the same file" },
    { "SaveStateIsTheInput",
      [](auto& t, auto&) {
          // Saving a state can overwrite the input just as --out can, so the same refusal is
          // expected for it.
          t.writeImpulseWav("in.wav", 48000.0, 100, 0);
          return std::vector<std::string> { t.path("in.wav"), "--save-state", t.path("in.wav"), "--out",
                                            t.path("o.wav") };
      },
      "is the input file" },
    { "SaveStateFolderMissing",
      [](auto& t, auto&) {
          return std::vector<std::string> { "--save-state", t.path("nowhere/s.state"), "--out", t.path("o.wav") };
      },
      "the folder of --save-state" },
    { "UnknownProgram",
      [](auto& t, auto&) {
          return std::vector<std::string> { "--program", "No Such Sound", "--out", t.path("o.wav") };
      },
      "unknown program 'No Such Sound'" },
};

// Uses the row's name in place of an index, giving tests such as
// Table/RenderToolErrors.FailWithMessageAndLeaveFilesAlone/MissingInput that can be picked with a
// filter.
INSTANTIATE_TEST_SUITE_P(Table, RenderToolErrors, ::testing::ValuesIn(errorCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RenderToolFiles, UnreadableInputIsRefused)
{
    // Root passes permission checks, so the file would open normally and the test would fail for
    // no fault of the tool.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads files without read permission";
    writeImpulseWav("locked.wav", 48000.0, 100, 0);
    // TearDown can still delete the file, because removal depends on the folder's permissions and
    // not on the file's.
    fs::permissions(dir / "locked.wav", fs::perms::none);

    const auto r = runTool({ path("locked.wav"), "--out", path("o.wav") });
    EXPECT_NE(r.code, 0);
    EXPECT_THAT(r.err, HasSubstr("cannot read input"));
    EXPECT_FALSE(fs::exists(dir / "o.wav"));
}

// The program itself: messages on stderr, non-zero exit on failure.
TEST(RenderProgram, ReportsThroughItsExitCode)
{
    // Returns the program's exit code, or -1 if the pipe couldn't be opened or the program didn't
    // exit normally. Real exit codes run from 0 to 255, so -1 can't be mistaken for one.
    const auto shell = [](const std::string& args, std::string& output) {
        // popen passes on stdout only, so 2>&1 brings the error messages along. The program path
        // is quoted because it may contain spaces, while args is left for the shell to split.
        const std::string command = std::string("'") + BELVARINE_RENDER_PROGRAM + "' " + args + " 2>&1";
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr)
            return -1;
        char buffer[4096];
        output.clear();
        // Reads until fread returns 0 at the end of the output. Closing the pipe earlier could cut
        // the program off while it is still writing.
        while (const size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, n);
        // pclose waits for the program and returns a wait status, not the exit code, hence the
        // macros below.
        const int status = ::pclose(pipe);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };

    std::string output;
    EXPECT_EQ(shell("--help", output), 0);
    EXPECT_THAT(output, HasSubstr("Usage: belvarine-render"));

    EXPECT_NE(shell("--set nope=1", output), 0);
    EXPECT_THAT(output, HasSubstr("unknown parameter 'nope'"));

    EXPECT_NE(shell("/nonexistent/input.wav --out /nonexistent/out.wav", output), 0);
    EXPECT_THAT(output, HasSubstr("does not exist"));
}

// A whole render through the program, which must also leave the process cleanly.
TEST_F(RenderToolFiles, ProgramRendersAndExits)
{
    // The timeout command ends a stuck program after 60 seconds and exits with 124, so a hang
    // becomes an ordinary failure. The output is discarded because only the exit code and the
    // files matter here.
    const std::string command = std::string("timeout 60 '") + BELVARINE_RENDER_PROGRAM + "' --seconds 0.2 --tail 0"
                                + " --mono --jitter --program Default --out '" + path("p.wav") + "' --save-state '"
                                + path("p.state") + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "124 is a hang at exit";
    // --mono was given, so one channel is expected. An unreadable file would show up here as zero
    // channels.
    EXPECT_EQ(readWav(dir / "p.wav").audio.getNumChannels(), 1);
    EXPECT_GT(fs::file_size(dir / "p.state"), 9u);
}
} // namespace
