// The art store: cold decoding of the masters, and resampling the deck to a device size.
#include "family/art/Resample.h"
#include "family/art/Store.h"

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

BENCHMARK_MAIN();
