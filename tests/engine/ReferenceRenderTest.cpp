// Fixed renders of the dual engine. They cover every machine, routing, filter type, pitch
// mode, reverse, freeze, diffusion, short and long times, time changes in both modes,
// several sample rates and block sizes. With the library's tanh each one is pinned by a
// hash of every output sample, so a change to how the engine schedules its work must
// leave it bit for bit as it was; with the fast tanh each stays within 1e-6 of that,
// except where the Ghost machine runs: its level-adaptive quantiser turns any rounding
// change into an occasional one-step flip, so those compare by third-octave spectrum
// and by level.

#include "DelayTestSupport.h"

#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

using namespace tsn;
using namespace tsn::testing;

namespace
{
// The complete set of settings that render hands to the engine at each block. A case's functions
// edit it in place, so whatever they leave alone keeps the value from defaultEngine or the
// GlobalSnapshot defaults.
struct Patch
{
    EngineSnapshot a = defaultEngine(0);
    EngineSnapshot b = defaultEngine(1);
    GlobalSnapshot g;
};

// One row of the table. Rows are filled by position, so a new field or another order here shifts
// the meaning of every initialiser in references() and in the thirty-second test.
struct Reference
{
    const char* name;
    double sampleRate;
    int block;
    double seconds;
    // Edits the patch before the first block. An empty function leaves the defaults, plus the
    // globals render sets itself.
    std::function<void(Patch&)> start;
    std::function<void(Patch&)> change; // applied halfway, may be empty
    std::uint64_t hash;                 // of the render with the library's tanh
};

// Replays the case's edits on a scratch patch without rendering anything. Character 3 is looked
// for both before and after the change, because either half of the render may use it:
// machine_change reaches it through its second function alone.
bool usesGhost(const Reference& r)
{
    Patch p;
    if (r.start)
        r.start(p);
    bool ghost = p.a.character == 3 || p.b.character == 3;
    if (r.change)
        r.change(p);
    return ghost || p.a.character == 3 || p.b.character == 3;
}

// FNV-1a over the bit patterns of both channels, interleaved.
std::uint64_t hashOf(const Stereo& s)
{
    std::uint64_t h = 1469598103934665603ull;
    const auto add = [&h](float v) {
        // The bits are hashed rather than the value, so even 0.0 and -0.0, which compare equal,
        // give different hashes.
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        for (int i = 0; i < 4; ++i)
        {
            // Bytes go in lowest first by shifting, so the result does not depend on the host's
            // byte order. Changing this order, or left before right below, would invalidate every
            // pinned hash.
            h ^= (bits >> (8 * i)) & 0xffu;
            h *= 1099511628211ull;
        }
    };
    for (size_t i = 0; i < s.size(); ++i)
    {
        add(s.left[i]);
        add(s.right[i]);
    }
    return h;
}

// Music-like input: noise bursts on a quiet two-tone bed, the right side offset.
Stereo input(size_t n, double sampleRate)
{
    const auto white = noise(n, 0.4f, 0x2545F491u);
    const auto toneL = sine(n, 220.0, sampleRate, 0.15f);
    const auto toneR = sine(n, 331.0, sampleRate, 0.12f);
    // A tenth of a second, 4800 samples at 48 kHz. Left has noise in tenths 0, 4, 8 and so on,
    // right in tenths 1, 5, 9 with the sign flipped. The other half of each cycle carries just the
    // tones, which leaves room for the repeats to be heard alone.
    const auto burst = static_cast<size_t>(0.1 * sampleRate);
    Stereo s(n);
    for (size_t i = 0; i < n; ++i)
    {
        s.left[i] = ((i / burst) % 4 == 0 ? white[i] : 0.0f) + toneL[i];
        s.right[i] = ((i / burst) % 4 == 1 ? -white[i] : 0.0f) + toneR[i];
    }
    return s;
}

// Builds a new engine for every call, so the precise and the fast render start from the same state
// and no case can affect another. The input buffer is processed in place and returned as the
// result.
Stereo render(const Reference& r, bool preciseMath)
{
    TessaronEngine engine;
    engine.prepare(r.sampleRate, r.block);
    engine.setPreciseMath(preciseMath);
    Patch p;
    // Set before the case's start function runs, so that a case can override them: pingpong_rev0
    // turns both flags off again, and the everything_on cases replace the whole of p.g.
    p.g.revAtLeast1 = p.g.revAtLeast2 = true;
    p.g.mix = 0.5f;
    if (r.start)
        r.start(p);

    const auto n = static_cast<size_t>(r.seconds * r.sampleRate);
    Stereo s = input(n, r.sampleRate);
    bool changed = false;
    // Snapshots are passed again before every block, so a change takes effect at a block boundary.
    // With 96000 samples in blocks of 512, the first block starting at or after 48000 starts at
    // 48128. Block size therefore decides where the change lands, and with it the hash.
    for (size_t at = 0; at < n; at += static_cast<size_t>(r.block))
    {
        if (!changed && r.change && at >= n / 2)
        {
            r.change(p);
            changed = true;
        }
        // The last block may be short: 96000 samples in blocks of 512 end with one of 256, and in
        // blocks of 7 with one of 2.
        const int count = static_cast<int>(std::min(static_cast<size_t>(r.block), n - at));
        engine.beginBlock(p.a, p.b, p.g);
        engine.process(s.left.data() + at, s.right.data() + at, count);
    }
    return s;
}

// Peak absolute difference over both channels. The second render must be at least as long as the
// first, whose size bounds the loop.
float largestDifference(const Stereo& x, const Stereo& y)
{
    float worst = 0.0f;
    for (size_t i = 0; i < x.size(); ++i)
        worst = std::max({ worst, std::abs(x.left[i] - y.left[i]), std::abs(x.right[i] - y.right[i]) });
    return worst;
}

// In-place radix-2 forward transform without scaling. The length must be a power of two, which
// thirdOctaveBands ensures.
void fft(std::vector<std::complex<double>>& a)
{
    const size_t n = a.size();
    // Reorders the input by bit-reversed index, with j counting upwards from its top bit. For n =
    // 8, i = 1, 2, 3, 4 gives j = 4, 2, 6, 1. The i < j test swaps each pair once; without it, i =
    // 4 would undo the swap made at i = 1.
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    // Joins pairs of half-length transforms into ones of length len, doubling until the whole
    // array is covered. The factor w turns by one step per j; for len = 4 the step is -i.
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const double angle = -2.0 * std::numbers::pi / static_cast<double>(len);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += len)
        {
            std::complex<double> w(1.0);
            for (size_t j = 0; j < len / 2; ++j)
            {
                const auto u = a[i + j];
                const auto v = a[i + j + len / 2] * w;
                a[i + j] = u + v;
                a[i + j + len / 2] = u - v;
                w *= step;
            }
        }
    }
}

// Energy (dB) of each third-octave band from 25 Hz to 16 kHz, Hann-windowed power
// spectra of the second half of the render, averaged over both channels.
std::vector<double> thirdOctaveBands(const Stereo& s, double sampleRate)
{
    // The largest power of two that fits in half the render: 96000 samples give 32768, taken from
    // the very end, so analysis starts at sample 63232. That lies past the halfway change, and
    // bins are about 1.46 Hz apart, which puts four of them in the lowest band.
    size_t n = 1;
    while (n * 2 <= s.size() / 2)
        n *= 2;
    std::vector<double> power(n / 2, 0.0);
    for (const auto* channel : { &s.left, &s.right })
    {
        std::vector<std::complex<double>> a(n);
        for (size_t i = 0; i < n; ++i)
        {
            const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
            a[i] = (*channel)[s.size() - n + i] * hann;
        }
        fft(a);
        for (size_t i = 0; i < n / 2; ++i)
            power[i] += std::norm(a[i]);
    }
    std::vector<double> bands;
    // Centres step by the cube root of two from 25 Hz, so the last one not above 16000 is 12800
    // Hz. Each band reaches a sixth of an octave either way and its upper edge is excluded, so
    // neighbouring bands meet without sharing a bin.
    for (double centre = 25.0; centre <= 16000.0; centre *= std::pow(2.0, 1.0 / 3.0))
    {
        const double low = centre / std::pow(2.0, 1.0 / 6.0);
        const double high = centre * std::pow(2.0, 1.0 / 6.0);
        double sum = 0.0;
        for (size_t i = 0; i < n / 2; ++i)
        {
            const double hz = static_cast<double>(i) * sampleRate / static_cast<double>(n);
            if (hz >= low && hz < high)
                sum += power[i];
        }
        // The tiny offset keeps an empty band at -300 dB instead of minus infinity, whose
        // difference from another minus infinity would be NaN and fail the comparison.
        bands.push_back(10.0 * std::log10(sum + 1.0e-30));
    }
    return bands;
}

// Mean power over both channels, where a constant 1.0 reads 0 dB. No floor is added here, so the
// render must not be silent.
double levelDb(const Stereo& s)
{
    double sum = 0.0;
    for (size_t i = 0; i < s.size(); ++i)
        sum += static_cast<double>(s.left[i]) * s.left[i] + static_cast<double>(s.right[i]) * s.right[i];
    return 10.0 * std::log10(sum / static_cast<double>(2 * s.size()));
}

// The fast tanh against the library's, by the rule the render's machines allow.
void expectCloseToPrecise(const Reference& r, const Stereo& fast, const Stereo& precise)
{
    // Cases without character 3 are compared sample by sample and return early; 1e-6 is 120 dB
    // below full scale. The others go on to the spectral check.
    if (!usesGhost(r))
    {
        // Kept in the XML report, so that each approximation's share can be measured.
        const float difference = largestDifference(fast, precise);
        char text[32];
        std::snprintf(text, sizeof text, "%.3g", static_cast<double>(difference));
        ::testing::Test::RecordProperty("largest_difference", text);
        EXPECT_LE(difference, 1.0e-6f) << r.name;
        return;
    }
    const auto a = thirdOctaveBands(fast, r.sampleRate);
    const auto b = thirdOctaveBands(precise, r.sampleRate);
    // A tenth of a dB is about 2.3 percent in band power. The overall level below is held tighter,
    // at 0.01 dB or about 0.23 percent.
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_NEAR(a[i], b[i], 0.1) << r.name << " band " << i;
    EXPECT_NEAR(levelDb(fast), levelDb(precise), 0.01) << r.name;
}

// Applies one edit to both engines. Fields the edit does not touch still come from
// defaultEngine(0) and defaultEngine(1), so the two need not end up identical.
void both(Patch& p, const std::function<void(EngineSnapshot&)>& f)
{
    f(p.a);
    f(p.b);
}

// Built on the first call and kept for the whole run, so references to its rows stay valid in the
// tests and in the name generator. Tests pick rows by index: a row added here also needs the upper
// limit of the Range below raised. Names become test names, so they must be unique and use just
// letters, digits and underscores.
const std::vector<Reference>& references()
{
    static const std::vector<Reference> table {
        { "default", 48000.0, 512, 2.0, {}, {}, 0xc9559fa13be64781ull },
        { "studio_clean_80ms", 48000.0, 512, 1.5,
          [](Patch& p) { both(p, [](EngineSnapshot& e) { e = cleanEngine(80.0f, 0.6f); }); }, {}, 0xb8c2834c149aaec2ull },
        { "tape_old_noisy", 48000.0, 256, 2.0,
          [](Patch& p) { both(p, [](EngineSnapshot& e) { e.character = 1; e.age = 0.9f; e.noise = true; }); }, {}, 0xed45de1ac373eb92ull },
        { "bucket", 48000.0, 512, 2.0,
          [](Patch& p) { both(p, [](EngineSnapshot& e) { e.character = 2; e.age = 0.7f; }); }, {}, 0xb5c70ec154d3153aull },
        { "ghost", 48000.0, 512, 2.0,
          [](Patch& p) { both(p, [](EngineSnapshot& e) { e.character = 3; e.age = 0.6f; }); }, {}, 0xc8992d7a70158510ull },
        { "machine_change", 48000.0, 333, 2.0, {},
          [](Patch& p) { p.a.character = 3; p.b.character = 0; }, 0x098d698bc49670b4ull },
        { "pingpong_rev1", 48000.0, 512, 2.0, [](Patch& p) { p.g.routing = TessaronEngine::pingPong; }, {}, 0xcbc1b38f7fa145edull },
        { "pingpong_rev0", 48000.0, 512, 2.0,
          [](Patch& p) { p.g.routing = TessaronEngine::pingPong; p.g.revAtLeast1 = p.g.revAtLeast2 = false; }, {}, 0x827f0a49e522803eull },
        { "serial", 48000.0, 128, 2.0, [](Patch& p) { p.g.routing = TessaronEngine::serial; }, {}, 0x94a638d3c2edea32ull },
        { "midside", 48000.0, 512, 2.0, [](Patch& p) { p.g.routing = TessaronEngine::midSide; }, {}, 0xa27f294e62117914ull },
        { "filters_lp_hp", 48000.0, 512, 2.0,
          [](Patch& p) { p.a.filterType = 1; p.a.filterRes = 0.7f; p.b.filterType = 2; p.b.filterFreq = 600.0f; },
          [](Patch& p) { p.a.filterType = 3; p.b.filterType = 0; }, 0x1f96094cf9d63ce0ull },
        { "pitch_quartz_up", 48000.0, 512, 2.0,
          [](Patch& p) { both(p, [](EngineSnapshot& e) { e.pitch = 7.0f; e.pitchMode = 0; e.feedback = 0.6f; }); }, {}, 0x6e03fafd758641c5ull },
        { "pitch_slide_down", 48000.0, 64, 2.0,
          [](Patch& p) { both(p, [](EngineSnapshot& e) { e.pitch = -12.0f; e.pitchMode = 1; }); },
          [](Patch& p) { p.a.pitch = 0.0f; }, 0x188b616e47430153ull },
        { "reverse", 48000.0, 512, 2.0,
          [](Patch& p) { both(p, [](EngineSnapshot& e) { e.reverse = true; e.sync = false; e.time = 180.0f; }); },
          [](Patch& p) { p.b.reverse = false; }, 0x89f9b6cef2cb0855ull },
        { "freeze", 48000.0, 512, 2.0, [](Patch& p) { both(p, [](EngineSnapshot& e) { e.feedback = 0.7f; }); },
          [](Patch& p) { p.g.freeze = true; }, 0x2cef28d1dcfed183ull },
        { "diffusion_full", 48000.0, 512, 2.0,
          [](Patch& p) { both(p, [](EngineSnapshot& e) { e.diffuse = 1.0f; e.feedback = 0.8f; }); },
          [](Patch& p) { p.a.diffuse = 0.0f; p.b.diffuse = 0.5f; }, 0x370a52e611d61eadull },
        { "short_times", 48000.0, 512, 1.5,
          [](Patch& p) { p.a.sync = p.b.sync = false; p.a.time = 12.0f; p.b.time = 3.0f; p.a.feedback = 0.9f; },
          [](Patch& p) { p.a.time = 60.0f; }, 0x5caccd6a74090d3dull },
        { "repitch_glide", 48000.0, 512, 2.5,
          [](Patch& p) { both(p, [](EngineSnapshot& e) { e.sync = false; e.time = 300.0f; }); },
          [](Patch& p) { p.a.time = 120.0f; p.b.time = 700.0f; }, 0x227361879d8989f4ull },
        { "fade_change", 48000.0, 512, 2.5,
          [](Patch& p) { both(p, [](EngineSnapshot& e) { e.sync = false; e.time = 300.0f; e.timeMode = 1; }); },
          [](Patch& p) { p.a.time = 120.0f; p.b.time = 700.0f; }, 0x4943b07432717493ull },
        { "depth_swing_nudge", 48000.0, 512, 2.0,
          [](Patch& p) { p.a.depth = 1.0f; p.b.depth = -1.0f; p.g.swing = 66.0f; p.g.nudge = -7.0f; }, {}, 0x800ec326501b6223ull },
        { "drive_duck_width", 48000.0, 512, 2.0,
          [](Patch& p) {
              both(p, [](EngineSnapshot& e) { e.drive = 1.0f; e.feedback = 1.1f; });
              p.g.duckAmount = 0.7f; p.g.globalWidth = 1.6f; p.a.pan = -0.8f; p.b.width = 0.3f;
          },
          [](Patch& p) { p.g.killDry = true; p.a.on = false; }, 0x23b34b652c70daeaull },
        { "everything_on", 48000.0, 512, 2.0,
          [](Patch& p) { p.a = busyEngine(0); p.b = busyEngine(1); p.g = busyGlobals(); }, {}, 0xaaf9a901f8b80f9full },
        { "everything_on_blocks_1000", 44100.0, 1000, 2.0,
          [](Patch& p) { p.a = busyEngine(0); p.b = busyEngine(1); p.g = busyGlobals(); p.g.routing = 0; },
          [](Patch& p) { p.g.bypass = true; }, 0x857ed6784a782a8aull },
        { "default_96k_blocks_7", 96000.0, 7, 1.0, {}, [](Patch& p) { p.a.division = 5; }, 0x858641a82457f09full },
        { "default_192k", 192000.0, 4096, 1.0,
          [](Patch& p) { p.a.reverse = true; }, {}, 0xd00f1621dfdbad71ull },
    };
    return table;
}

// Writes a hash just as the table spells it, so the value in a failure message can be compared
// with its row directly. Prefix, 16 digits, suffix and terminator take 22 of the 24 characters.
std::string hex(std::uint64_t h)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%016llxull", static_cast<unsigned long long>(h));
    return text;
}
} // namespace

class ReferenceRender : public ::testing::TestWithParam<size_t>
{
};

// The precise render serves twice, for the hash and as the yardstick for the fast one. A
// non-finite sample stops the test at once, while a hash mismatch lets the closeness check still
// run, so one failure report shows both results.
TEST_P(ReferenceRender, MatchesItsPinnedHashAndTheFastTanhStaysClose)
{
    const auto& r = references()[GetParam()];
    const auto precise = render(r, true);
    ASSERT_TRUE(allFinite(precise.left) && allFinite(precise.right));
    EXPECT_EQ(hex(hashOf(precise)), hex(r.hash)) << r.name;
    expectCloseToPrecise(r, render(r, false), precise);
}

// The range excludes its end, so 0 to 25 runs the table's 25 rows, indices 0 to 24.
INSTANTIATE_TEST_SUITE_P(Cases, ReferenceRender, ::testing::Range<size_t>(0, 25),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(references()[info.param].name);
                         });

// Half a minute of the two heaviest everyday patches, where long-running state
// (modulator phases, loop filters, diffusers) drifts furthest.
class ReferenceRenderLong : public ::testing::TestWithParam<int>
{
};

// Neither run has a halfway change, so the patch stays constant over 1,440,000 samples. Should the
// spectral comparison apply, it would use the last 524288 of them, roughly the final eleven
// seconds, where accumulated drift shows most.
TEST_P(ReferenceRenderLong, ThirtySeconds)
{
    const Reference runs[] = {
        { "default_30s", 48000.0, 512, 30.0, {}, {}, 0xb0f016966d438c18ull },
        { "everything_on_30s", 48000.0, 512, 30.0,
          [](Patch& p) { p.a = busyEngine(0); p.b = busyEngine(1); p.g = busyGlobals(); }, {}, 0x6ab463b7b98070c0ull },
    };
    const auto& r = runs[GetParam()];
    const auto precise = render(r, true);
    EXPECT_EQ(hex(hashOf(precise)), hex(r.hash)) << r.name;
    expectCloseToPrecise(r, render(r, false), precise);
}

// The values index the local runs array. With no name generator, the tests are called by their
// position, 0 and 1.
INSTANTIATE_TEST_SUITE_P(Cases, ReferenceRenderLong, ::testing::Values(0, 1));
