// Cost of the dual engine on 512-sample stereo blocks. Reports nanoseconds
// per stereo frame and the realtime factor (audio seconds per CPU second).

#include "engine/EngineSnapshot.h"
#include "engine/TessaronEngine.h"

#include <benchmark/benchmark.h>

#include <xmmintrin.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace
{
constexpr int blockSize = 512;

struct Settings
{
    tsn::EngineSnapshot a;
    tsn::EngineSnapshot b;
    tsn::GlobalSnapshot g;
};

// The plug-in's defaults for engine A (index 0) or B.
tsn::EngineSnapshot defaults(int index)
{
    tsn::EngineSnapshot e;
    e.division = index == 0 ? 13 : 11;
    e.time = index == 0 ? 500.0f : 375.0f;
    e.feedback = index == 0 ? 0.38f : 0.25f;
    e.character = index == 0 ? 1 : 2;
    e.age = index == 0 ? 0.30f : 0.35f;
    e.drive = index == 0 ? 0.12f : 0.08f;
    e.diffuse = index == 0 ? 0.08f : 0.0f;
    e.depth = index == 0 ? 0.25f : -0.15f;
    e.level = index == 0 ? 0.0f : -3.0f;
    return e;
}

Settings defaultSettings()
{
    Settings s { defaults(0), defaults(1), {} };
    s.g.revAtLeast1 = s.g.revAtLeast2 = true;
    return s;
}

Settings everythingOn()
{
    Settings s = defaultSettings();
    for (auto* e : { &s.a, &s.b })
    {
        e->character = 1;
        e->filterType = 3;
        e->filterFreq = 1200.0f;
        e->filterRes = 0.4f;
        e->diffuse = 0.8f;
        e->pitch = 7.0f;
        e->pitchMode = 1;
        e->reverse = true;
        e->depth = 0.5f;
    }
    s.g.duckAmount = 0.5f;
    s.g.routing = tsn::TessaronEngine::midSide;
    return s;
}

Settings machine(int character)
{
    Settings s = defaultSettings();
    s.a.character = s.b.character = character;
    return s;
}

void runEngine(benchmark::State& state, const Settings& settings, double sampleRate)
{
    // The processor flushes denormals to zero on the render thread; so do we.
    const unsigned int savedCsr = _mm_getcsr();
    _mm_setcsr(savedCsr | 0x8040u); // flush-to-zero and denormals-are-zero

    tsn::TessaronEngine engine;
    engine.prepare(sampleRate, blockSize);

    // Music-like input: noise bursts, so the loops carry signal. A whole
    // number of blocks, so each block is one plain copy.
    const size_t length = static_cast<size_t>(sampleRate) / blockSize * blockSize;
    std::vector<float> sourceLeft(length), sourceRight(length);
    std::uint32_t x = 0x2545F491u;
    for (size_t i = 0; i < length; ++i)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        const float value = 0.4f * static_cast<float>(static_cast<std::int32_t>(x) * (1.0 / 2147483648.0));
        sourceLeft[i] = (i / 4800) % 4 == 0 ? value : 0.0f;
        sourceRight[(i + 2400) % length] = sourceLeft[i];
    }

    std::vector<float> left(blockSize), right(blockSize);
    size_t cursor = 0;
    const auto runBlock = [&] {
        std::copy_n(sourceLeft.begin() + static_cast<long>(cursor), blockSize, left.begin());
        std::copy_n(sourceRight.begin() + static_cast<long>(cursor), blockSize, right.begin());
        cursor = (cursor + blockSize) % length;
        engine.beginBlock(settings.a, settings.b, settings.g);
        engine.process(left.data(), right.data(), blockSize);
    };

    // Warm up: fill the loops before timing.
    for (int i = 0; i < 2 * static_cast<int>(length) / blockSize; ++i)
        runBlock();

    for (auto _ : state)
    {
        runBlock();
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }

    _mm_setcsr(savedCsr);

    const auto frames = static_cast<double>(state.iterations()) * blockSize;
    state.SetItemsProcessed(static_cast<std::int64_t>(frames));
    // Inverted rate: seconds of CPU per frame, shown in ns.
    state.counters["ns_per_frame"] = benchmark::Counter(frames * 1.0e-9,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Audio seconds rendered per CPU second.
    state.counters["realtime_x"] = benchmark::Counter(frames / sampleRate, benchmark::Counter::kIsRate);
}

void BM_Default48k(benchmark::State& state) { runEngine(state, defaultSettings(), 48000.0); }
void BM_EverythingOn48k(benchmark::State& state) { runEngine(state, everythingOn(), 48000.0); }
void BM_Bucket48k(benchmark::State& state) { runEngine(state, machine(2), 48000.0); }
void BM_Ghost48k(benchmark::State& state) { runEngine(state, machine(3), 48000.0); }
void BM_Default192k(benchmark::State& state) { runEngine(state, defaultSettings(), 192000.0); }
} // namespace

BENCHMARK(BM_Default48k);
BENCHMARK(BM_EverythingOn48k);
BENCHMARK(BM_Bucket48k);
BENCHMARK(BM_Ghost48k);
BENCHMARK(BM_Default192k);

BENCHMARK_MAIN();
