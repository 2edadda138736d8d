// Cost of the dual engine on 512-sample stereo blocks. Reports nanoseconds
// per stereo frame and the realtime factor (audio seconds per CPU second).

#include "engine/EngineSnapshot.h"
#include "engine/TessaronEngine.h"
#include "tests/engine/DelayTestSupport.h"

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

Settings defaultSettings()
{
    Settings s { tsn::testing::defaultEngine(0), tsn::testing::defaultEngine(1), {} };
    s.g.revAtLeast1 = s.g.revAtLeast2 = true;
    return s;
}

Settings everythingOn()
{
    Settings s = defaultSettings();
    s.a = tsn::testing::busyEngine(0);
    s.b = tsn::testing::busyEngine(1);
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
    const auto white = tsn::testing::noise(length, 0.4f, 0x2545F491u);
    std::vector<float> sourceLeft(length), sourceRight(length);
    for (size_t i = 0; i < length; ++i)
    {
        sourceLeft[i] = (i / 4800) % 4 == 0 ? white[i] : 0.0f;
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
