// The echo stage: one steady frame step, one paint from warm layers and sprites at 1x and
// 2x (and one while a lane's repeats move), one cold bake of the layers at 2x, and the
// repaints and allocations of idle frames.
#include "core/TessaronDelayAudioProcessor.h"
#include "stage/EchoStageDisplay.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <new>

namespace
{

// Raised by the replaced operator new at the end of the file, so it counts for the whole program.
// Readers take a difference between two loads, never the absolute value.
std::atomic<long> allocations { 0 };

using Published = tsn::TessaronEngine::Published;

// Member order matters: gui is constructed first and destroyed last, so JUCE is up for the whole
// life of the processor and the stage.
struct Scene
{
    juce::ScopedJuceInitialiser_GUI gui;
    TessaronDelayAudioProcessor processor;
    std::unique_ptr<EchoStageDisplay> stage;

    Scene()
    {
        // No audio is processed here, so the values an engine would publish are written by hand.
        // getEngine() gives a const reference, hence the cast.
        auto& engine = const_cast<tsn::TessaronEngine&>(processor.getEngine());
        engine.setPublished(Published::delayMsA, 500.0f);
        engine.setPublished(Published::delayMsB, 375.0f);
        engine.setPublished(Published::duckGain, 1.0f);
        engine.setPublished(Published::tempo, 120.0f);
        engine.setPublished(Published::inputPeak, 0.0f);
        engine.setPublished(Published::activityA, 0.0f);
        engine.setPublished(Published::activityB, 0.0f);
        engine.setPublished(Published::freeze, 0.0f);
        // Both sync switches default to on; normalised 0 turns them off before the stage is built.
        for (const char* id : { "a_sync", "b_sync" })
            processor.parameters.getParameter(id)->setValueNotifyingHost(0.0f);
        stage = std::make_unique<EchoStageDisplay>(processor);
        stage->setSize(1206, 402);
        // Steps the stage 400 times, 5000 in total at 12.5 a step, so that start-up motion is not
        // measured as steady frames.
        for (int i = 0; i < 400; ++i)
            stage->advance(12.5f);
    }
};

// One scene serves every case, so a case that changes the stage has to put it back. main() makes
// the first call, which builds it.
Scene& scene()
{
    static Scene s;
    return s;
}

void stageAdvance(benchmark::State& state)
{
    auto& stage = *scene().stage;
    for (auto _ : state)
        stage.advance(12.5f);
}
BENCHMARK(stageAdvance)->Unit(benchmark::kMicrosecond);

void stagePaint(benchmark::State& state)
{
    auto& stage = *scene().stage;
    const float scale = static_cast<float>(state.range(0));
    juce::Image image(juce::Image::ARGB, static_cast<int>(1206 * scale), static_cast<int>(402 * scale), true);
    {
        // An untimed paint fills the caches at this scale. The inner block ends this Graphics
        // before the allocation count is read, so its cost stays out of the result.
        juce::Graphics warm(image);
        warm.addTransform(juce::AffineTransform::scale(scale));
        stage.paint(warm);
    }
    const long before = allocations.load();
    for (auto _ : state)
    {
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(scale));
        stage.paint(g);
    }
    // kAvgIterations divides by the iteration count: 300 allocations over 100 paints show as 3.
    // Creating the Graphics in each pass is included.
    state.counters["allocations"] = benchmark::Counter(static_cast<double>(allocations.load() - before),
                                                       benchmark::Counter::kAvgIterations);
}
BENCHMARK(stagePaint)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// A paint while lane A's repeats move, as during a drag of its time: its lamps are
// resampled again, the stage under them is not.
void stagePaintMoving(benchmark::State& state)
{
    auto& stage = *scene().stage;
    const float scale = static_cast<float>(state.range(0));
    juce::Image image(juce::Image::ARGB, static_cast<int>(1206 * scale), static_cast<int>(402 * scale), true);
    const float time = stage.lanes[0].shownTime;
    int frame = 0;
    for (auto _ : state)
    {
        // The offset runs 0.37, 0.74 and so on up to 23.31 at frame 63, then returns to 0 at frame
        // 64, so consecutive paints never see the same time.
        stage.lanes[0].shownTime = time + 0.37f * static_cast<float>(++frame % 64);
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(scale));
        stage.paint(g);
    }
    stage.lanes[0].shownTime = time;
}
BENCHMARK(stagePaintMoving)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void stageColdBake2x(benchmark::State& state)
{
    auto& stage = *scene().stage;
    int flip = 0;
    for (auto _ : state)
    {
        // A new inset is a new key: nothing can come from the cache.
        stage.bottomInset = ++flip % 2;
        // The inset is set before resized() and the scale before bakeLayers(), so each call works
        // from the new value.
        stage.resized();
        stage.paintScale = 2.0f;
        stage.bakeLayers();
    }
    // Later users share this stage, so the inset goes back to 0 and the layout is redone to match.
    // A paintScale of 0 is also what idleFrames() starts from.
    stage.bottomInset = 0;
    stage.resized();
    stage.paintScale = 0.0f;
}
BENCHMARK(stageColdBake2x)->Unit(benchmark::kMillisecond);

// Bakes and settles the stage first, then takes both counts, so the printed differences cover only
// the 1000 steps that follow.
void idleFrames()
{
    auto& stage = *scene().stage;
    stage.paintScale = 0.0f;
    stage.bakeLayers();
    for (int i = 0; i < 400; ++i)
        stage.advance(12.5f);
    const int repaintsBefore = stage.repaintCount();
    const long allocationsBefore = allocations.load();
    for (int i = 0; i < 1000; ++i)
        stage.advance(12.5f);
    std::cout << "1000 idle frames: " << stage.repaintCount() - repaintsBefore << " repaints, "
              << allocations.load() - allocationsBefore << " allocations\n";
}

} // namespace

// Replaces the global allocator for the program, libraries linked into it included. Relaxed order
// is enough because the counter guards no other data. A size of 0 asks for 1 byte, as malloc(0)
// may return null and would then be taken for a failure.
void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
// Memory comes from malloc above, so both forms of delete must hand it to free; the sized form has
// no use for the size.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

// The idle count runs before the benchmarks have touched the shared stage. The stage is released
// at the end while main() is still running, ahead of the static destruction that takes the
// processor and JUCE with it; scene().stage is null from then on.
int main(int argc, char** argv)
{
    scene();
    idleFrames();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    scene().stage.reset();
    return 0;
}
