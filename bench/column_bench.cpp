// One engine column's frame step: with nothing changing, and while its light fades from one
// machine's colour to another's (every control re-lit each frame). The column sits where the
// editor puts it, on a window-less peer so that it counts as showing.
#include "HeadlessPeer.h"
#include "core/TessaronDelayAudioProcessor.h"
#include "stage/EngineColumn.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

using Published = tsn::TessaronEngine::Published;

class Window : public juce::Component
{
public:
    Window()
    {
        setBounds(0, 0, 1240, 840);
        setVisible(true);
        addToDesktop(0);
    }
    ~Window() override { removeFromDesktop(); }

protected:
    juce::ComponentPeer* createNewPeer(int flags, void*) override
    {
        return new belvarine::gallery::HeadlessPeer(*this, flags);
    }
};

struct Scene
{
    juce::ScopedJuceInitialiser_GUI gui;
    TessaronDelayAudioProcessor processor;
    Window window;
    std::unique_ptr<EngineColumn> column;

    Scene()
    {
        auto& engine = const_cast<tsn::TessaronEngine&>(processor.getEngine());
        engine.setPublished(Published::delayMsA, 500.0f);
        engine.setPublished(Published::tempo, 120.0f);
        engine.setPublished(Published::shortModeA, 0.0f);
        column = std::make_unique<EngineColumn>(processor, 0);
        window.addAndMakeVisible(*column);
        column->setBounds(0, 462, 880, 378);
        column->setFace(1.0f, &window);
        column->setLight(juce::Colour(0xffffa94d), false);
        for (int i = 0; i < 100; ++i)
            column->update(12.5f);
    }
};

Scene& scene()
{
    static Scene s;
    return s;
}

void columnUpdateIdle(benchmark::State& state)
{
    auto& column = *scene().column;
    for (auto _ : state)
        column.update(12.5f);
}
BENCHMARK(columnUpdateIdle)->Unit(benchmark::kMicrosecond);

// Frames of a fade; a new fade starts whenever one has ended (23 frames of 12.5 ms each).
void columnUpdateFading(benchmark::State& state)
{
    auto& column = *scene().column;
    const juce::Colour lights[] { juce::Colour(0xffffa94d), juce::Colour(0xff86efc1) };
    int next = 1;
    long frames = 0;
    for (auto _ : state)
    {
        if (!column.isAnimating())
        {
            state.PauseTiming();
            column.setLight(lights[next], true);
            next = 1 - next;
            state.ResumeTiming();
        }
        column.update(12.5f);
        ++frames;
    }
    state.counters["frames"] = static_cast<double>(frames);
    column.setLight(lights[0], false);
}
BENCHMARK(columnUpdateFading)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
