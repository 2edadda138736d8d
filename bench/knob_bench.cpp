// One precision knob repaint after a value change: only the sprite area is painted, at 2x, with
// the sprite frames already baked (the store's cache is warm; the knob's own memo misses because
// the frame changed).
#include "core/TessaronDelayAudioProcessor.h"
#include "face/PrecisionKnob.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace
{

struct KnobScene
{
    KnobScene(int size, float scale)
    {
        anchor.setSize(1240, 840);
        knob = std::make_unique<tsnui::PrecisionKnob>(processor.parameters, "a_feedback", "Feedback", 0.0,
                                                      loomkit::ui::FeelSpec(), tsnui::PrecisionKnob::Layout::stacked);
        anchor.addAndMakeVisible(*knob);
        knob->setRing(size == 84 ? 0 : 1, false, &anchor);
        knob->place(size == 84 ? juce::Point<float>(306.0f, 580.0f) : juce::Point<float>(58.0f, 758.0f), size, scale,
                    -58.0f, 58.0f, 76.0f);
        parameter = processor.parameters.getParameter("a_feedback");
        image = juce::Image(juce::Image::ARGB, juce::roundToInt(knob->getWidth() * 2.0f),
                            juce::roundToInt(knob->getHeight() * 2.0f), true, juce::SoftwareImageType());
        // Warm: every frame this scene reaches, baked once.
        for (int i = 0; i < 2; ++i)
        {
            set(i);
            paint();
        }
    }

    void set(int which)
    {
        parameter->setValueNotifyingHost(which == 0 ? 0.3f : 0.6f);
    }

    void paint()
    {
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(2.0f));
        g.reduceClipRegion(knob->getSpriteArea());
        knob->paintEntireComponent(g, false);
    }

    juce::ScopedJuceInitialiser_GUI gui;
    TessaronDelayAudioProcessor processor;
    juce::Component anchor;
    std::unique_ptr<tsnui::PrecisionKnob> knob;
    juce::RangedAudioParameter* parameter = nullptr;
    juce::Image image;
};

void knobRepaintAfterValueChange(benchmark::State& state)
{
    KnobScene scene((int) state.range(0), 1.0f);
    int which = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        scene.set(which ^= 1);
        state.ResumeTiming();
        scene.paint();
        benchmark::DoNotOptimize(scene.image.getPixelAt(10, 10));
    }
    state.SetLabel("2x, sprite area " + scene.knob->getSpriteArea().toString().toStdString());
}

BENCHMARK(knobRepaintAfterValueChange)->Arg(56)->Arg(84)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
