// Feeds arbitrary bytes, and mutations of real state blobs, to the processor's state
// restore and processes a block after each, as a host reopening a damaged project
// would. What must hold whatever the bytes:
// - no crash and no sanitizer report;
// - a refused blob changes nothing: the state writes the same bytes as before;
// - an accepted blob leaves every parameter finite with every switch at exactly 0 or 1,
//   no revision in the live tree, a revision and a program in range, and writes a blob
//   that restores to itself byte for byte;
// - the block comes out finite, and so does one after switching to the other A/B slot.
//
// The seeds in tests/fuzz/corpus/state are blobs the processor wrote. To write them again
// after a change of the state format:
//     BELVARINE_WRITE_STATE_SEEDS=tests/fuzz/corpus/state <build>/tests/fuzz/state_fuzz

#include "core/TessaronDelayAudioProcessor.h"

#include "core/StateBlob.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{

void require(bool condition, const char* what)
{
    if (!condition)
    {
        std::fprintf(stderr, "state fuzz: %s\n", what);
        std::abort();
    }
}

juce::MemoryBlock blobOf(TessaronDelayAudioProcessor& p)
{
    juce::MemoryBlock blob;
    p.getStateInformation(blob);
    return blob;
}

void restore(TessaronDelayAudioProcessor& p, const juce::MemoryBlock& blob)
{
    p.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
}

void set(TessaronDelayAudioProcessor& p, const char* id, float value)
{
    auto* parameter = p.parameters.getParameter(id);
    require(parameter != nullptr, "unknown parameter id in the seeds");
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

void checkParameters(TessaronDelayAudioProcessor& p)
{
    for (auto* parameter : p.getParameters())
    {
        const float value = parameter->getValue();
        require(std::isfinite(value), "a parameter is not finite");
        if (parameter->isBoolean())
            require(value == 0.0f || value == 1.0f, "a switch is neither 0 nor 1");
        const auto& id = dynamic_cast<juce::AudioProcessorParameterWithID&>(*parameter).getParameterID();
        require(std::isfinite(p.parameters.getRawParameterValue(id)->load()), "a raw value is not finite");
    }
}

struct Harness
{
    static constexpr int blockSize = 64;

    Harness()
    {
        processor.prepareToPlay(48000.0, blockSize);
        juce::Random random(5);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                input.setSample(ch, i, random.nextFloat() - 0.5f);

        // Every run starts from a changed instance with mappings.
        set(processor, "a_time", 333.0f);
        set(processor, "routing", 1.0f);
        processor.setActiveSlot(true);
        set(processor, "b_feedback", 70.0f);
        start = blobOf(processor);
        restore(processor, start);
        require(blobOf(processor) == start, "the start state does not round-trip");
    }

    void processOneBlock()
    {
        juce::AudioBuffer<float> buffer;
        buffer.makeCopyOf(input);
        juce::MidiBuffer midi;
        processor.processBlock(buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                require(std::isfinite(buffer.getSample(ch, i)), "the output is not finite");
    }

    TessaronDelayAudioProcessor processor;
    juce::AudioBuffer<float> input { 2, blockSize };
    juce::MemoryBlock start;
};

Harness& harness()
{
    // Never destroyed: the fuzzer ends the process from anywhere.
    static auto* instance = new Harness();
    return *instance;
}

juce::ValueTree controller()
{
    juce::ValueTree tree("Controller");
    tree.setProperty("version", 1, nullptr).setProperty("device", "hw:1,0,0", nullptr);
    const struct
    {
        const char* parameter;
        int cc, channel;
        double min, max;
        bool highResolution, toggle;
    } mappings[] = { { "mix", 7, 0, 0.0, 1.0, false, false },
                     { "a_time", 16, 1, 0.1, 0.9, true, false },
                     { "freeze", 64, 0, 0.0, 1.0, false, true } };
    for (const auto& m : mappings)
    {
        juce::ValueTree mapping("Mapping");
        mapping.setProperty("parameter", m.parameter, nullptr)
            .setProperty("cc", m.cc, nullptr)
            .setProperty("channel", m.channel, nullptr)
            .setProperty("min", m.min, nullptr)
            .setProperty("max", m.max, nullptr)
            .setProperty("highResolution", m.highResolution, nullptr)
            .setProperty("toggle", m.toggle, nullptr);
        tree.appendChild(mapping, nullptr);
    }
    return tree;
}

void writeSeed(const juce::File& folder, const char* name, TessaronDelayAudioProcessor& p)
{
    const auto blob = blobOf(p);
    require(folder.getChildFile(name).replaceWithData(blob.getData(), blob.getSize()), "could not write a seed");
}

void writeSeeds(const juce::File& folder)
{
    require(folder.createDirectory().wasOk(), "could not make the seed folder");
    {
        TessaronDelayAudioProcessor p;
        writeSeed(folder, "default.state", p);
    }
    {
        TessaronDelayAudioProcessor p;
        for (auto* parameter : p.getParameters())
            parameter->setValueNotifyingHost(parameter->isBoolean() ? 1.0f - parameter->getDefaultValue() : 0.8f);
        p.setActiveSlot(true);
        p.setCurrentProgram(21);
        set(p, "b_level", -9.0f);
        p.shownPreset.setUserName("Night Bus");
        writeSeed(folder, "changed.state", p);
    }
    {
        TessaronDelayAudioProcessor p;
        p.setCurrentProgram(7);
        {
            const juce::ScopedLock held(p.stateLock);
            p.parameters.state.appendChild(controller(), nullptr);
        }
        p.setActiveSlot(true); // both slots now carry the mappings
        writeSeed(folder, "controller.state", p);
    }
    for (const int revision : { 0, 1 })
    {
        TessaronDelayAudioProcessor p;
        set(p, "routing", 1.0f);
        set(p, "freeze", 1.0f);
        auto tree = tsn::StateBlob::read(blobOf(p).getData(), static_cast<int>(blobOf(p).getSize()));
        if (revision == 0)
            tree.removeProperty("tsnDspRev", nullptr); // an older project
        else
            tree.setProperty("tsnDspRev", revision, nullptr);
        juce::MemoryBlock old;
        tsn::StateBlob::write(tree, old);
        restore(p, old);
        writeSeed(folder, revision == 0 ? "revision0.state" : "revision1.state", p);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* folder = std::getenv("BELVARINE_WRITE_STATE_SEEDS"))
    {
        writeSeeds(juce::File::getCurrentWorkingDirectory().getChildFile(folder));
        std::exit(0);
    }
    harness();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto& h = harness();
    auto& p = h.processor;
    restore(p, h.start);

    const int restores = p.shownPreset.restoreCount.load();
    p.setStateInformation(data, static_cast<int>(std::min<std::size_t>(size, INT_MAX)));
    const auto after = blobOf(p);

    if (p.shownPreset.restoreCount.load() == restores)
    {
        require(after == h.start, "a refused blob changed the state");
    }
    else
    {
        checkParameters(p);
        for (const auto* property : { "tsnDspRev", "slotIsB", "program", "tmrlShownPresetCheck" })
            require(!p.parameters.state.hasProperty(property), "a stored property stayed in the live tree");
        require(p.dspRevision.load() >= 0 && p.dspRevision.load() <= 2, "revision out of range");
        require(p.getCurrentProgram() >= 0 && p.getCurrentProgram() < p.getNumPrograms(), "program out of range");
        restore(p, after);
        require(blobOf(p) == after, "an accepted blob does not round-trip");
    }
    h.processOneBlock();

    p.setActiveSlot(!p.activeSlotIsB.load());
    checkParameters(p);
    for (const auto* property : { "tsnDspRev", "slotIsB", "program", "tmrlShownPresetCheck" })
        require(!p.parameters.state.hasProperty(property), "a stored property reached the live tree");
    h.processOneBlock();
    return 0;
}
