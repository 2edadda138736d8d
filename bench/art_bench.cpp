// The art store: cold decoding of the masters, and resampling the deck to a device size.
#include "family/art/Resample.h"
#include "family/art/Store.h"
#include "face/FaceArt.h"

#include "TamrelFamilyArt.h"
#include "TamrelFamilyArt_beldeck.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace tamrel::family::art;

namespace
{
struct File
{
    const char* data;
    int size;
    juce::String name;
};

template <typename Lookup>
void collect(std::vector<File>& out, const char* const* names, const char* const* files, int count, Lookup lookup, const char* tag)
{
    for (int i = 0; i < count; ++i)
    {
        const juce::String name(files[i]);
        if (! (name.endsWith(".png") || name.endsWith(".jpg")) || (tag != nullptr && ! name.containsIgnoreCase(tag)))
            continue;
        int size = 0;
        const char* data = lookup(names[i], size);
        out.push_back({ data, size, name });
    }
}

// Every master of both sets, or only those of one tag ("_x2.").
std::vector<File> masters(const char* tag)
{
    std::vector<File> files;
    collect(files, TamrelFamilyArt::namedResourceList, TamrelFamilyArt::originalFilenames, TamrelFamilyArt::namedResourceListSize,
            &TamrelFamilyArt::getNamedResource, tag);
    collect(files, TamrelFamilyArt_beldeck::namedResourceList, TamrelFamilyArt_beldeck::originalFilenames,
            TamrelFamilyArt_beldeck::namedResourceListSize, &TamrelFamilyArt_beldeck::getNamedResource, tag);
    return files;
}

void decodeAll(const std::vector<File>& files, unsigned threads)
{
    std::atomic<size_t> next { 0 };
    auto work = [&]
    {
        for (size_t i; (i = next++) < files.size();)
            benchmark::DoNotOptimize(Store::decode(files[i].data, (size_t) files[i].size));
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
    for (auto& t : pool)
        t.join();
}

unsigned cores()
{
    return std::max(1u, std::thread::hardware_concurrency());
}
} // namespace

// All masters of both sets, decoded from nothing, one after the other.
static void BM_ColdMastersBothSets(benchmark::State& state)
{
    const auto files = masters(nullptr);
    for (auto _ : state)
        decodeAll(files, 1);
    state.counters["files"] = (double) files.size();
}
BENCHMARK(BM_ColdMastersBothSets)->Unit(benchmark::kMillisecond);

// The whole art of one editor at 2x: every x2 master, decoded over the machine's cores.
static void BM_EditorArtAt2x(benchmark::State& state)
{
    const auto files = masters("_x2.");
    for (auto _ : state)
        decodeAll(files, cores());
    state.counters["files"] = (double) files.size();
    state.counters["threads"] = (double) cores();
}
BENCHMARK(BM_EditorArtAt2x)->Unit(benchmark::kMillisecond)->UseRealTime();

// The deck from its x36 master to a 2480 x 1680 device size: one thread, then split.
static void BM_ResampleDeck(benchmark::State& state)
{
    const auto files = masters("deck_x36");
    const auto deck = Store::decode(files.at(0).data, (size_t) files.at(0).size);
    auto target = juce::Image(deck.getFormat(), 2480, 1680, true, juce::SoftwareImageType());
    const int threads = (int) state.range(0);
    for (auto _ : state)
        resample(deck, {}, target, {}, target.getBounds(), 2480.0 / deck.getWidth(), 1680.0 / deck.getHeight(), threads);
    state.counters["threads"] = sliceThreads(1680, 1e9, threads);
}
BENCHMARK(BM_ResampleDeck)->Arg(1)->Arg(8)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

namespace
{
const Glow studio { 0xff6fd8ff, 0.7f, 0.0f, 1.0f };
const Glow tape { 0xffffa94d, 1.2f, 0.0f, 1.0f };
} // namespace

// One knob frame at 2x (the 56 knob, 168 device pixels) from a warm scaled body: the cap
// cell's neighbourhood composed and resampled.
static void BM_KnobFrameWarmBody(benchmark::State& state)
{
    auto& store = tsn::face::art();
    (void) store.knobSprite("beldeck", 56, 0, studio, 168, false); // warms masters and body
    int position = 0;
    for (auto _ : state)
    {
        position = (position + 1) % 61;
        const auto key = "beldeck|knob|56|168|" + juce::String(position) + Store::glowKey(studio);
        state.PauseTiming();
        store.spriteCache().remove(key);
        state.ResumeTiming();
        benchmark::DoNotOptimize(store.knobSprite("beldeck", 56, position, studio, 168, false));
    }
}
BENCHMARK(BM_KnobFrameWarmBody)->Unit(benchmark::kMicrosecond);

// A key's lit state at 2x: its pressed face with its light, from warm masters.
static void BM_LitKeyPatch(benchmark::State& state)
{
    auto& store = tsn::face::art();
    const std::vector<Store::Lit> lits { { "tap_l", tape } };
    (void) store.patch("beldeck", "tap_down", lits, 2480, 1680, {});
    const auto key = "beldeck|patch|tap_down|2480x1680|tap_l" + Store::glowKey(tape);
    for (auto _ : state)
    {
        state.PauseTiming();
        store.spriteCache().remove(key);
        state.ResumeTiming();
        benchmark::DoNotOptimize(store.patch("beldeck", "tap_down", lits, 2480, 1680, {}));
    }
}
BENCHMARK(BM_LitKeyPatch)->Unit(benchmark::kMicrosecond);

// The deck from its warm master: at the editor's exact 2x size (2480 x 1680, a copy of the x2
// master) and just off it at 2.1x (2604 x 1764), where the filter runs split over threads.
static void BM_DeckFromWarmMaster(benchmark::State& state)
{
    auto& store = tsn::face::art();
    const int w = (int) state.range(0), h = (int) state.range(1);
    (void) store.deck("beldeck", w, h);
    for (auto _ : state)
    {
        state.PauseTiming();
        store.deckCache().clear();
        state.ResumeTiming();
        benchmark::DoNotOptimize(store.deck("beldeck", w, h));
    }
}
BENCHMARK(BM_DeckFromWarmMaster)->Args({ 2480, 1680 })->Args({ 2604, 1764 })->Unit(benchmark::kMillisecond)->UseRealTime();

// A light animation at 2x: 22 frames of a light fading from Tape to Studio over ten knobs
// (three sizes), one value ring and one lit key. Every frame's glow is a new key, so every
// frame bakes new sprites; reports what the sprite cache holds afterwards.
static void BM_LightAnimation(benchmark::State& state)
{
    auto& store = tsn::face::art();
    const int knobs[10][2] = { { 56, 120 }, { 56, 168 }, { 56, 168 }, { 56, 168 }, { 56, 168 },
                               { 56, 168 }, { 40, 120 }, { 40, 120 }, { 40, 120 }, { 84, 252 } };
    const juce::Colour from(0xffffa94d), to(0xff6fd8ff);
    for (auto _ : state)
    {
        state.PauseTiming();
        store.spriteCache().clear();
        state.ResumeTiming();
        for (int frame = 0; frame < 22; ++frame)
        {
            const auto light = from.interpolatedWith(to, (float) frame / 21.0f);
            const Glow glow { light.getARGB(), 0.7f, 0.0f, 1.0f };
            for (int k = 0; k < 10; ++k)
            {
                const int px = knobs[k][0], d = knobs[k][1];
                const int position = (k * 7) % 61;
                benchmark::DoNotOptimize(store.knobSprite(px == 84 ? "family" : "beldeck", px, position, glow, d, false));
            }
            benchmark::DoNotOptimize(tsn::face::ringPatch(store, 3, light, 1.0f, 2480, 1680));
            benchmark::DoNotOptimize(store.patch("beldeck", "tap_down", { { "tap_l", { light.getARGB(), 1.2f, 0.0f, 1.0f } } }, 2480, 1680, {}));
        }
    }
    state.counters["sprite cache MiB"] = (double) store.spriteCache().total() / 1048576.0;
    state.counters["sprites"] = (double) store.spriteCache().size();
    state.counters["budget MiB"] = (double) store.spriteCache().getBudget() / 1048576.0;
}
BENCHMARK(BM_LightAnimation)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
