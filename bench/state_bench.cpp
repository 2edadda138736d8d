// Cost of saving and restoring the host state of a full instance: every parameter moved,
// both A/B slots holding their own settings, MIDI mappings and a shown preset. Hosts save
// on every project save (and some on every edit); targets: under 1 ms per save, under
// 5 ms per restore.

#include "core/TessaronDelayAudioProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
void fill(TessaronDelayAudioProcessor& p)
{
    juce::Random random(9);
    for (auto* parameter : p.getParameters())
        parameter->setValueNotifyingHost(parameter->isBoolean() ? 1.0f - parameter->getDefaultValue() : random.nextFloat());
    p.setActiveSlot(true);
    for (auto* parameter : p.getParameters())
        if (!parameter->isBoolean())
            parameter->setValueNotifyingHost(random.nextFloat());

    juce::ValueTree controller("Controller");
    controller.setProperty("version", 1, nullptr).setProperty("device", "hw:1,0,0", nullptr);
    for (int cc = 0; cc < 16; ++cc)
    {
        juce::ValueTree mapping("Mapping");
        const auto& id = dynamic_cast<juce::AudioProcessorParameterWithID&>(*p.getParameters()[cc]).getParameterID();
        mapping.setProperty("parameter", id, nullptr).setProperty("cc", cc, nullptr);
        controller.appendChild(mapping, nullptr);
    }
    const juce::ScopedLock held(p.stateLock);
    p.parameters.state.appendChild(controller, nullptr);
    p.shownPreset.setUserName("Night Bus");
}

void StateSave(benchmark::State& state)
{
    TessaronDelayAudioProcessor processor;
    fill(processor);
    juce::MemoryBlock blob;
    for (auto _ : state)
    {
        processor.getStateInformation(blob);
        benchmark::DoNotOptimize(blob.getData());
    }
    state.counters["bytes"] = static_cast<double>(blob.getSize());
}

// Alternates two different states, so every restore changes every parameter.
void StateRestore(benchmark::State& state)
{
    TessaronDelayAudioProcessor source, processor;
    juce::MemoryBlock blobs[2];
    source.getStateInformation(blobs[0]);
    fill(source);
    source.getStateInformation(blobs[1]);

    int next = 0;
    for (auto _ : state)
    {
        const auto& blob = blobs[next];
        processor.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
        next ^= 1;
    }
}
} // namespace

BENCHMARK(StateSave)->Iterations(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(StateRestore)->Iterations(100)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
