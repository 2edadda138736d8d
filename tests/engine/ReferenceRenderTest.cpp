// Fixed renders of the dual engine, pinned by a hash of every output sample. They cover
// every machine, routing, filter type, pitch mode, reverse, freeze, diffusion, short and
// long times, time changes in both modes, several sample rates and block sizes, so a
// change to how the engine schedules its work must leave each one bit for bit as it was.

#include "DelayTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

using namespace tsn;
using namespace tsn::testing;

namespace
{
struct Patch
{
    EngineSnapshot a = defaultEngine(0);
    EngineSnapshot b = defaultEngine(1);
    GlobalSnapshot g;
};

struct Reference
{
    const char* name;
    double sampleRate;
    int block;
    double seconds;
    std::function<void(Patch&)> start;
    std::function<void(Patch&)> change; // applied halfway, may be empty
    std::uint64_t hash;
};

// FNV-1a over the bit patterns of both channels, interleaved.
std::uint64_t hashOf(const Stereo& s)
{
    std::uint64_t h = 1469598103934665603ull;
    const auto add = [&h](float v) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        for (int i = 0; i < 4; ++i)
        {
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
    const auto burst = static_cast<size_t>(0.1 * sampleRate);
    Stereo s(n);
    for (size_t i = 0; i < n; ++i)
    {
        s.left[i] = ((i / burst) % 4 == 0 ? white[i] : 0.0f) + toneL[i];
        s.right[i] = ((i / burst) % 4 == 1 ? -white[i] : 0.0f) + toneR[i];
    }
    return s;
}

Stereo render(const Reference& r)
{
    TessaronEngine engine;
    engine.prepare(r.sampleRate, r.block);
    Patch p;
    p.g.revAtLeast1 = p.g.revAtLeast2 = true;
    p.g.mix = 0.5f;
    if (r.start)
        r.start(p);

    const auto n = static_cast<size_t>(r.seconds * r.sampleRate);
    Stereo s = input(n, r.sampleRate);
    bool changed = false;
    for (size_t at = 0; at < n; at += static_cast<size_t>(r.block))
    {
        if (!changed && r.change && at >= n / 2)
        {
            r.change(p);
            changed = true;
        }
        const int count = static_cast<int>(std::min(static_cast<size_t>(r.block), n - at));
        engine.beginBlock(p.a, p.b, p.g);
        engine.process(s.left.data() + at, s.right.data() + at, count);
    }
    return s;
}

void both(Patch& p, const std::function<void(EngineSnapshot&)>& f)
{
    f(p.a);
    f(p.b);
}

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

TEST_P(ReferenceRender, MatchesItsPinnedHash)
{
    const auto& r = references()[GetParam()];
    const auto out = render(r);
    ASSERT_TRUE(allFinite(out.left) && allFinite(out.right));
    EXPECT_EQ(hex(hashOf(out)), hex(r.hash)) << r.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, ReferenceRender, ::testing::Range<size_t>(0, 25),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(references()[info.param].name);
                         });

// Half a minute of the two heaviest everyday patches, where long-running state
// (modulator phases, the Ghost quantiser, loop filters) drifts furthest.
TEST(ReferenceRenderLong, ThirtySecondsOfDefaultAndEverythingOn)
{
    const Reference runs[] = {
        { "default_30s", 48000.0, 512, 30.0, {}, {}, 0xb0f016966d438c18ull },
        { "everything_on_30s", 48000.0, 512, 30.0,
          [](Patch& p) { p.a = busyEngine(0); p.b = busyEngine(1); p.g = busyGlobals(); }, {}, 0x6ab463b7b98070c0ull },
    };
    for (const auto& r : runs)
        EXPECT_EQ(hex(hashOf(render(r))), hex(r.hash)) << r.name;
}
