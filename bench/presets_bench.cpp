// User presets on disk: listing a folder of 1000 presets (target: under 50 ms, as the
// preset box lists every time it opens) and loading one (target: under 1 ms).

#include "presets/PresetFormat.h"
#include "presets/PresetNames.h"
#include "presets/Store.h"
#include "tests/presets/ScratchFolder.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace
{

using tamrel::presets::Preset;
using tamrel::presets::Store;

// 1000 presets of the product's 52 parameters in a scratch folder, made once.
class PresetFolder
{
public:
    // Fills the scratch folder through serialize() and plain file writes, so only listing and
    // loading exercise the Store. Any serialize failure throws, since a short folder would spoil
    // both measurements.
    PresetFolder()
    {
        const auto& root = scratch.path();
        store = { "Zd4k", { root.string() } };

        for (int i = 0; i < 1000; ++i)
        {
            Preset preset { "Zd4k", "Bench preset " + std::to_string(i), {}, {} };
            // Values cycle through 0.00 to 0.99 and shift with the preset number: preset 57,
            // parameter 50 gives 107 % 100 = 7, stored as 0.07.
            for (int p = 0; p < 52; ++p)
                preset.params.emplace_back("param_" + std::to_string(p), static_cast<float>((i + p) % 100) / 100.0f);
            std::string text;
            if (tamrel::presets::serialize(preset, text).failed())
                throw std::runtime_error("serialize failed");
            const auto path = root / (tamrel::presets::fileStemFor(preset.name) + ".tmpreset");
            std::ofstream(path, std::ios::binary) << text;
            // One path from the middle of the run is kept for the load case.
            if (i == 500)
                loadPath = path.string();
        }
    }
    presets_test::ScratchFolder scratch;
    Store store;
    std::string loadPath;
};

PresetFolder& folder()
{
    // Built on the first call. Both cases call folder() ahead of their timed loop, so writing the
    // files is never measured.
    static PresetFolder instance;
    return instance;
}

void BM_ListThousandPresets(benchmark::State& state)
{
    const auto& store = folder().store;
    for (auto _ : state)
    {
        auto entries = store.list();
        // The listing must come back exactly maxListed long. On a mismatch the case is marked
        // failed and its loop ends after this iteration.
        if (entries.size() != Store::maxListed)
            state.SkipWithError("unexpected listing");
        benchmark::DoNotOptimize(entries);
    }
}
BENCHMARK(BM_ListThousandPresets)->Unit(benchmark::kMillisecond);

void BM_LoadOnePreset(benchmark::State& state)
{
    const auto& store = folder().store;
    const auto& path = folder().loadPath;
    Preset preset;
    for (auto _ : state)
    {
        if (store.load(path, preset).failed())
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(preset);
    }
}
BENCHMARK(BM_LoadOnePreset)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
