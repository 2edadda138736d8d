// Cost of the dual engine on 512-sample stereo blocks. Reports nanoseconds
// per stereo frame and the realtime factor (audio seconds per CPU second).

#include "bench/EngineCases.h"

#include <benchmark/benchmark.h>

#include <xmmintrin.h>

#include <cstdint>

namespace
{
using namespace tsn::bench;
constexpr int blockSize = 512;

void runEngine(benchmark::State& state, const Settings& settings, double sampleRate)
{
    // The processor flushes denormals to zero on the render thread; so do we.
    const unsigned int savedCsr = _mm_getcsr();
    _mm_setcsr(savedCsr | 0x8040u); // flush-to-zero and denormals-are-zero

    EngineRun run(settings, sampleRate, blockSize);
    run.warmUp();

    for (auto _ : state)
    {
        run.runBlock();
        benchmark::DoNotOptimize(run.output());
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
