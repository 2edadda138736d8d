// The engine cases the speed benchmarks share: the default patch, everything on,
// each machine, and the music-like input they all run on.
#pragma once

#include "engine/EngineSnapshot.h"
#include "engine/TessaronEngine.h"
#include "tests/engine/DelayTestSupport.h"

#include <algorithm>
#include <vector>

namespace tsn::bench
{
struct Settings
{
    EngineSnapshot a;
    EngineSnapshot b;
    GlobalSnapshot g;
};

inline Settings defaultSettings()
{
    Settings s { testing::defaultEngine(0), testing::defaultEngine(1), {} };
    s.g.revAtLeast1 = s.g.revAtLeast2 = true;
    return s;
}

inline Settings everythingOn()
{
    Settings s = defaultSettings();
    s.a = testing::busyEngine(0);
    s.b = testing::busyEngine(1);
    s.g.duckAmount = 0.5f;
    s.g.routing = TessaronEngine::midSide;
    return s;
}

inline Settings machine(int character)
{
    Settings s = defaultSettings();
    s.a.character = s.b.character = character;
    return s;
}

// Noise bursts, so the loops carry signal; a second of them, a whole number of blocks.
class EngineRun
{
public:
    EngineRun(const Settings& s, double sampleRate, int blockSize)
        : settings(s), block(blockSize), left(static_cast<size_t>(blockSize)), right(static_cast<size_t>(blockSize))
    {
        engine.prepare(sampleRate, blockSize);
        length = static_cast<size_t>(sampleRate) / static_cast<size_t>(blockSize) * static_cast<size_t>(blockSize);
        const auto white = testing::noise(length, 0.4f, 0x2545F491u);
        sourceLeft.assign(length, 0.0f);
        sourceRight.assign(length, 0.0f);
        for (size_t i = 0; i < length; ++i)
        {
            sourceLeft[i] = (i / 4800) % 4 == 0 ? white[i] : 0.0f;
            sourceRight[(i + 2400) % length] = sourceLeft[i];
        }
    }

    // Fills the loops before anything is measured.
    void warmUp()
    {
        for (size_t i = 0; i < 2 * length / static_cast<size_t>(block); ++i)
            runBlock();
    }

    void runBlock()
    {
        std::copy_n(sourceLeft.begin() + static_cast<long>(cursor), block, left.begin());
        std::copy_n(sourceRight.begin() + static_cast<long>(cursor), block, right.begin());
        cursor = (cursor + static_cast<size_t>(block)) % length;
        engine.beginBlock(settings.a, settings.b, settings.g);
        engine.process(left.data(), right.data(), block);
    }

    const float* output() const { return left.data(); }

private:
    TessaronEngine engine;
    Settings settings;
    int block;
    size_t length = 0, cursor = 0;
    std::vector<float> sourceLeft, sourceRight, left, right;
};
} // namespace tsn::bench
