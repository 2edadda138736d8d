// Cost of the processor's processBlock at 48 kHz on 512-sample stereo blocks with the
// default settings, beside the dual engine alone on the same blocks and settings. The
// difference is the processor's own share (snapshots, healing, publishing); the target
// is under 3 % of the engine's time. The alternated case is the one to read on a busy machine.

#include "core/TessaronDelayAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

juce::AudioBuffer<float> noiseBlock()
{
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::Random random(42);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample(ch, i, (random.nextFloat() * 2.0f - 1.0f) * 0.25f);
    return buffer;
}

void report(benchmark::State& state)
{
    const auto frames = static_cast<double>(state.iterations()) * blockSize;
    state.SetItemsProcessed(static_cast<std::int64_t>(frames));
    state.counters["ns_per_frame"] = benchmark::Counter(frames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_x"] = benchmark::Counter(frames / sampleRate, benchmark::Counter::kIsRate);
}

void ProcessorProcessBlock(benchmark::State& state)
{
    TessaronDelayAudioProcessor processor;
    processor.prepareToPlay(sampleRate, blockSize);
    const auto input = noiseBlock();
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        buffer.makeCopyOf(input, true);
        processor.processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    report(state);
}

// What processBlock hands the engine, without the processor around it.
class EngineAlone
{
public:
    EngineAlone()
    {
        engine.prepare(sampleRate, blockSize);
        g.revAtLeast1 = g.revAtLeast2 = true;
    }

    void process(juce::AudioBuffer<float>& buffer)
    {
        const juce::ScopedNoDenormals noDenormals;
        engine.beginBlock(a, b, g);
        engine.process(buffer.getWritePointer(0), buffer.getWritePointer(1), blockSize);
    }

private:
    TessaronDelayAudioProcessor processor; // for the snapshots of the default settings
    tsn::TessaronEngine engine;
    tsn::EngineSnapshot a = processor.snapshotEngine(0);
    tsn::EngineSnapshot b = processor.snapshotEngine(1);
    tsn::GlobalSnapshot g;
};

void EngineAloneSameSettings(benchmark::State& state)
{
    EngineAlone engine;
    const auto input = noiseBlock();
    juce::AudioBuffer<float> buffer(2, blockSize);
    for (auto _ : state)
    {
        buffer.makeCopyOf(input, true);
        engine.process(buffer);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    report(state);
}

// The two engine snapshots alone: 42 atomic loads with their checks.
void ProcessorSnapshots(benchmark::State& state)
{
    TessaronDelayAudioProcessor processor;
    for (auto _ : state)
    {
        auto a = processor.snapshotEngine(0);
        auto b = processor.snapshotEngine(1);
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
    }
}

// Both of the above block by block in one loop, so that whatever else the machine
// is doing falls on both alike; the figure is the difference of their medians.
void ProcessorOverEngineAlternated(benchmark::State& state)
{
    TessaronDelayAudioProcessor processor;
    processor.prepareToPlay(sampleRate, blockSize);
    EngineAlone engine;

    const auto input = noiseBlock();
    juce::AudioBuffer<float> processorBuffer(2, blockSize);
    juce::AudioBuffer<float> engineBuffer(2, blockSize);
    juce::MidiBuffer midi;
    std::vector<double> processorTimes;
    std::vector<double> engineTimes;
    using Clock = std::chrono::steady_clock;
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };

    for (auto _ : state)
    {
        processorBuffer.makeCopyOf(input, true);
        engineBuffer.makeCopyOf(input, true);
        const auto t0 = Clock::now();
        processor.processBlock(processorBuffer, midi);
        const auto t1 = Clock::now();
        engine.process(engineBuffer);
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(processorBuffer.getReadPointer(0));
        benchmark::DoNotOptimize(engineBuffer.getReadPointer(0));
        processorTimes.push_back(seconds(t1 - t0));
        engineTimes.push_back(seconds(t2 - t1));
    }
    const auto median = [](std::vector<double>& v)
    {
        std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    const double processorMedian = median(processorTimes);
    const double engineMedian = median(engineTimes);
    state.counters["processor_us"] = processorMedian * 1e6;
    state.counters["engine_us"] = engineMedian * 1e6;
    state.counters["overhead_pct"] = (processorMedian / engineMedian - 1.0) * 100.0;
}
} // namespace

BENCHMARK(ProcessorProcessBlock)->Unit(benchmark::kMicrosecond);
BENCHMARK(EngineAloneSameSettings)->Unit(benchmark::kMicrosecond);
BENCHMARK(ProcessorOverEngineAlternated)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(ProcessorSnapshots)->Unit(benchmark::kNanosecond);

BENCHMARK_MAIN();
