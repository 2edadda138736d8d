#include "core/TessaronDelayAudioProcessor.h"

#include "core/ParameterLayout.h"
#include "editor/TessaronDelayAudioProcessorEditor.h"

#include <algorithm>
#include <cmath>

namespace
{
const juce::String productName { "Belvarine Delay" };

// Choice parameters hold their index as a float; halves round away from zero. The clamp
// keeps a wild raw value from overflowing the conversion.
int roundToIndex(float value) noexcept
{
    return static_cast<int>(std::clamp(std::round(value), -1024.0f, 1024.0f));
}

bool isOn(float value) noexcept
{
    return value > 0.5f;
}

enum GlobalIndex
{
    routingIndex,
    swingIndex,
    nudgeIndex,
    duckAmountIndex,
    duckAttackIndex,
    duckReleaseIndex,
    freezeIndex,
    mixIndex,
    mixLockIndex,
    killDryIndex,
    outTrimIndex,
    globalWidthIndex,
    bypassIndex
};
} // namespace

TessaronDelayAudioProcessor::TessaronDelayAudioProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      undoGuard(undoManager, stateLock),
      parameters(*this, &undoManager, "PARAMETERS", tsn::createParameterLayout()),
      midiLearn(parameters, stateLock, "TessaronDelay")
{
    const auto& suffixes = tsn::param::engineSuffixes();
    for (int e = 0; e < 2; ++e)
        for (size_t i = 0; i < suffixes.size(); ++i)
            engineParams[static_cast<size_t>(e)][i] = parameters.getRawParameterValue(tsn::param::engineId(e, suffixes[i]));

    const juce::String* globalIds[] = { &tsn::param::routing,     &tsn::param::swing,      &tsn::param::nudge,
                                        &tsn::param::duckAmount,  &tsn::param::duckAttack, &tsn::param::duckRelease,
                                        &tsn::param::freeze,      &tsn::param::mix,        &tsn::param::mixLock,
                                        &tsn::param::killDry,     &tsn::param::outTrim,    &tsn::param::globalWidth,
                                        &tsn::param::bypass };
    static_assert(std::size(globalIds) == tsn::param::globalParameterCount);
    for (size_t i = 0; i < globalParams.size(); ++i)
        globalParams[i] = parameters.getRawParameterValue(*globalIds[i]);

    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            fallbacks.emplace_back(parameters.getRawParameterValue(ranged->getParameterID()),
                                   ranged->convertFrom0to1(ranged->getDefaultValue()));

    slotA = parameters.copyState();
    slotB = slotA.createCopy();

    midiLearn.ensureGestures();
    if (auto* pump = midiLearn.getPump(); pump != nullptr && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        pump->startTimerHz(100);
}

TessaronDelayAudioProcessor::~TessaronDelayAudioProcessor()
{
    // MIDI input and the pump go before anything they could reach.
    midiLearn.shutdown();
}

const juce::String TessaronDelayAudioProcessor::getName() const
{
    return productName;
}

void TessaronDelayAudioProcessor::prepareToPlay(double sampleRate, int samplesPerBlock)
{
    engine.prepare(sampleRate, samplesPerBlock);
    monoScratch.setSize(1, std::max(samplesPerBlock, 16));
}

void TessaronDelayAudioProcessor::releaseResources()
{
}

bool TessaronDelayAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto supported = [](const juce::AudioChannelSet& set) {
        return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
    };
    return supported(layouts.getMainInputChannelSet()) && supported(layouts.getMainOutputChannelSet());
}

float TessaronDelayAudioProcessor::read(const std::atomic<float>* raw) const noexcept
{
    if (raw == nullptr)
        return 0.0f;

    const float value = raw->load(std::memory_order_relaxed);
    if (std::isfinite(value))
        return value;

    for (const auto& [address, fallback] : fallbacks)
        if (address == raw)
            return fallback;
    return 0.0f;
}

tsn::EngineSnapshot TessaronDelayAudioProcessor::snapshotEngine(int engineIndex) const
{
    const auto& raw = engineParams[engineIndex == 0 ? 0u : 1u];
    const auto at = [&](size_t i) { return read(raw[i]); };

    tsn::EngineSnapshot s;
    s.on = isOn(at(0));
    s.sync = isOn(at(1));
    s.time = at(2);
    s.division = roundToIndex(at(3));
    s.timeMode = roundToIndex(at(4));
    s.feedback = at(5) * 0.01f;
    s.character = roundToIndex(at(6));
    s.age = at(7) * 0.01f;
    s.noise = isOn(at(8));
    s.filterType = roundToIndex(at(9));
    s.filterFreq = at(10);
    s.filterRes = at(11) * 0.01f;
    s.drive = at(12) * 0.01f;
    s.diffuse = at(13) * 0.01f;
    s.pitch = at(14);
    s.pitchMode = roundToIndex(at(15));
    s.depth = at(16) * 0.01f;
    s.pan = at(17) * 0.01f;
    s.width = at(18) * 0.01f;
    s.level = at(19);
    s.reverse = isOn(at(20));
    return s;
}

tsn::GlobalSnapshot TessaronDelayAudioProcessor::snapshotGlobals() noexcept
{
    const auto at = [&](GlobalIndex i) { return read(globalParams[static_cast<size_t>(i)]); };

    tsn::GlobalSnapshot g;
    g.routing = roundToIndex(at(routingIndex));
    g.swing = at(swingIndex);
    g.nudge = at(nudgeIndex);
    g.duckAmount = at(duckAmountIndex) * 0.01f;
    g.duckAttack = at(duckAttackIndex);
    g.duckRelease = at(duckReleaseIndex);
    g.freeze = isOn(at(freezeIndex));
    g.mix = at(mixIndex) * 0.01f;
    g.killDry = isOn(at(killDryIndex));
    g.outTrim = at(outTrimIndex);
    g.globalWidth = at(globalWidthIndex) * 0.01f;
    g.bypass = isOn(at(bypassIndex));

    // A host that stops reporting a tempo keeps the last one; so does a tempo that is not
    // a number, which would otherwise reach the synced delay times.
    if (auto* host = getPlayHead())
        if (const auto position = host->getPosition())
            if (const auto bpm = position->getBpm(); bpm.hasValue() && std::isfinite(*bpm))
                lastBpm = std::clamp(*bpm, 20.0, 999.0);
    g.bpm = lastBpm;

    const int revision = dspRevision.load();
    g.revAtLeast1 = revision > 0;
    g.revAtLeast2 = revision >= 2;
    g.monoInput = getTotalNumInputChannels() < 2;
    return g;
}

void TessaronDelayAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    if (numSamples == 0 || numChannels == 0)
        return;

    if (getTotalNumInputChannels() == 1 && numChannels >= 2)
        buffer.copyFrom(1, 0, buffer, 0, 0, numSamples);
    for (int ch = 2; ch < numChannels; ++ch)
        buffer.clear(ch, 0, numSamples);

    const auto a = snapshotEngine(0);
    const auto b = snapshotEngine(1);
    const auto g = snapshotGlobals();
    // Routing, side width, both engine updates, the global targets, the first block's
    // snap to its targets and the freeze and tempo values for the editor.
    engine.beginBlock(a, b, g);

    if (numChannels >= 2)
        engine.process(buffer.getWritePointer(0), buffer.getWritePointer(1), numSamples);
    else
        processOneChannel(buffer.getWritePointer(0), numSamples);
}

void TessaronDelayAudioProcessor::processOneChannel(float* channel, int numSamples) noexcept
{
    const int chunk = monoScratch.getNumSamples();
    if (chunk == 0)
    {
        // Not prepared: there is no right side to borrow.
        juce::FloatVectorOperations::clear(channel, numSamples);
        return;
    }

    float* right = monoScratch.getWritePointer(0);
    for (int start = 0; start < numSamples; start += chunk)
    {
        const int n = std::min(chunk, numSamples - start);
        float* left = channel + start;
        juce::FloatVectorOperations::copy(right, left, n);
        engine.process(left, right, n);
        // A mono output carries the average of the engine's two sides.
        juce::FloatVectorOperations::add(left, right, n);
        juce::FloatVectorOperations::multiply(left, 0.5f, n);
    }
}

double TessaronDelayAudioProcessor::getTailLengthSeconds() const
{
    return 10.0;
}

bool TessaronDelayAudioProcessor::acceptsMidi() const
{
    return false;
}

bool TessaronDelayAudioProcessor::producesMidi() const
{
    return false;
}

bool TessaronDelayAudioProcessor::isMidiEffect() const
{
    return false;
}

juce::AudioProcessorParameter* TessaronDelayAudioProcessor::getBypassParameter() const
{
    return parameters.getParameter(tsn::param::bypass);
}

juce::AudioProcessorEditor* TessaronDelayAudioProcessor::createEditor()
{
    return new TessaronDelayAudioProcessorEditor(*this);
}

bool TessaronDelayAudioProcessor::hasEditor() const
{
    return true;
}

int TessaronDelayAudioProcessor::getNumPrograms()
{
    return 1; // "Default"
}

int TessaronDelayAudioProcessor::getCurrentProgram()
{
    return currentProgram.load();
}

void TessaronDelayAudioProcessor::setCurrentProgram(int index)
{
    const int program = std::clamp(index, 0, getNumPrograms() - 1);
    currentProgram.store(program);
    shownPreset.showProgram(program);

    // "Default": every parameter back to its default, except the ones that belong to the
    // session rather than to a sound (and the mix while Mix Lock holds it).
    const bool mixLocked = isOn(read(globalParams[mixLockIndex]));
    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        if (ranged == nullptr)
            continue;
        const auto& id = ranged->getParameterID();
        if (id == tsn::param::bypass || id == tsn::param::mixLock || id == tsn::param::killDry
            || (mixLocked && id == tsn::param::mix))
            continue;
        ranged->setValueNotifyingHost(ranged->getDefaultValue());
    }
}

const juce::String TessaronDelayAudioProcessor::getProgramName(int index)
{
    return index < 1 ? juce::String("Default") : juce::String();
}

void TessaronDelayAudioProcessor::changeProgramName(int, const juce::String&)
{
}

void TessaronDelayAudioProcessor::getStateInformation(juce::MemoryBlock& destination)
{
    const juce::ScopedLock held(stateLock);
    if (const auto xml = parameters.copyState().createXml())
        copyXmlToBinary(*xml, destination);
}

void TessaronDelayAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    const juce::ScopedLock held(stateLock);
    const auto xml = getXmlFromBinary(data, sizeInBytes);
    if (xml == nullptr || !xml->hasTagName(parameters.state.getType()))
        return;

    parameters.replaceState(juce::ValueTree::fromXml(*xml));
    undoGuard.clearPublished();
}

tamrel::GuardedUndo* TessaronDelayAudioProcessor::guardedUndo()
{
    return &undoGuard;
}

juce::ValueTree TessaronDelayAudioProcessor::getSlotTree(bool wantB) const
{
    const juce::ScopedLock held(slotLock);
    return wantB ? slotB : slotA;
}

// The plug-in's entry point for every format wrapper.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TessaronDelayAudioProcessor();
}
