#include "core/TessaronDelayAudioProcessor.h"

#include "core/FactoryPresets.h"
#include "core/ParameterLayout.h"
#include "core/StateBlob.h"
#include "editor/TessaronDelayAudioProcessorEditor.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

// A parameter's default in its own units, as the state tree holds values.
float defaultOf(const juce::RangedAudioParameter& parameter)
{
    return parameter.convertFrom0to1(parameter.getDefaultValue());
}

const juce::Identifier slotAChunkId { "tsnSlotA" };
const juce::Identifier slotBChunkId { "tsnSlotB" };
const juce::Identifier dspRevProperty { "tsnDspRev" };

const juce::Identifier parametersType { "PARAMETERS" };
const juce::Identifier paramType { "PARAM" };
const juce::Identifier idProperty { "id" };
const juce::Identifier valueProperty { "value" };
const juce::Identifier slotIsBProperty { "slotIsB" };
const juce::Identifier programProperty { "program" };
const juce::Identifier controllerType { "Controller" };

constexpr int newestDspRevision = 2;

// A property of a tree that came from outside may be there more than once.
void removeEvery(juce::ValueTree& tree, const juce::Identifier& property)
{
    while (tree.hasProperty(property))
        tree.removeProperty(property, nullptr);
}

void stripShownPreset(juce::ValueTree& tree)
{
    using Record = tamrel::presets::ShownPresetRecord;
    while (tree.hasProperty(Record::programProperty) || tree.hasProperty(Record::userProperty)
           || tree.hasProperty(Record::checkProperty))
        Record::strip(tree);
}

// The value of a property as an integer in [lowest, highest], whatever it holds.
int clampedInt(const juce::var& value, int lowest, int highest)
{
    return static_cast<int>(std::clamp<juce::int64>(value.toString().getLargeIntValue(), lowest, highest));
}

// Replaces every number held as a "value" by the tree's direct children with its text,
// which is what the XML holds anyway.
void valuesToText(juce::ValueTree& tree)
{
    for (auto child : tree)
        if (const auto* value = child.getPropertyPointer(valueProperty); value != nullptr && value->isDouble())
            child.setProperty(valueProperty, value->toString(), nullptr);
}

// Takes a slot's stored tree out of a restored tree: a copy of the first child of the
// first chunk of that name (invalid when there is none). Every chunk of that name goes,
// so a stray one cannot come back as the slot on the next restore.
juce::ValueTree takeSlot(juce::ValueTree& tree, const juce::Identifier& chunkId)
{
    const auto chunk = tree.getChildWithName(chunkId);
    if (!chunk.isValid())
        return {};

    auto slot = chunk.getNumChildren() > 0 ? chunk.getChild(0).createCopy() : juce::ValueTree();
    for (auto other = chunk; other.isValid(); other = tree.getChildWithName(chunkId))
        tree.removeChild(other, nullptr);
    return slot;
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
            fallbacks.emplace_back(parameters.getRawParameterValue(ranged->getParameterID()), defaultOf(*ranged));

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
    return 1 + static_cast<int>(tsn::presets::factory().size()); // "Default", then the factory presets
}

int TessaronDelayAudioProcessor::getCurrentProgram()
{
    return currentProgram.load();
}

void TessaronDelayAudioProcessor::setCurrentProgram(int index)
{
    {
        // A host may save or restore the state on another thread meanwhile; a program
        // landing half-way through either would mix two sets of settings.
        const juce::ScopedLock held(stateLock);

        const int program = std::clamp(index, 0, getNumPrograms() - 1);
        currentProgram.store(program);
        shownPreset.showProgram(program);
        const auto& presets = tsn::presets::factory();

        // Every parameter back to its default, except the ones that belong to the session
        // rather than to a sound (and the mix while Mix Lock holds it).
        const bool mixLocked = isOn(read(globalParams[mixLockIndex]));
        for (auto* parameter : getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
            if (ranged == nullptr)
                continue;
            const auto& id = ranged->getParameterID();
            if (tsn::param::isSessionParameter(id) || (mixLocked && id == tsn::param::mix))
                continue;
            ranged->setValueNotifyingHost(ranged->getDefaultValue());
        }

        if (program >= 1)
        {
            for (const auto& [id, value] : presets[static_cast<size_t>(program - 1)].values)
            {
                if (id == tsn::param::killDry || (mixLocked && id == tsn::param::mix))
                    continue;
                if (auto* parameter = parameters.getParameter(id))
                    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
            }
        }
    }
    // Outside the lock: the host may call back into the processor from here.
    updateHostDisplay(ChangeDetails().withProgramChanged(true));
}

const juce::String TessaronDelayAudioProcessor::getProgramName(int index)
{
    if (index < 1)
        return "Default";
    const auto& presets = tsn::presets::factory();
    if (index > static_cast<int>(presets.size()))
        return {};
    return presets[static_cast<size_t>(index - 1)].name;
}

void TessaronDelayAudioProcessor::changeProgramName(int, const juce::String&)
{
}

void TessaronDelayAudioProcessor::getStateInformation(juce::MemoryBlock& destination)
{
    using Record = tamrel::presets::ShownPresetRecord;
    const juce::ScopedLock held(stateLock);

    auto state = parameters.copyState();
    healNonFinite(state);
    // Turning a number into text is most of the cost of a save, and the fingerprint, the
    // root and the live slot's copy all need the same text: make it once.
    valuesToText(state);
    // The live slot's stored tree is stale while the user edits: the blob carries the
    // live settings in its place.
    const auto activeCopy = state.createCopy();

    bool slotIsB = false;
    int program = 0;
    juce::ValueTree inactiveCopy;
    {
        const juce::ScopedLock slots(slotLock);
        slotIsB = activeSlotIsB.load();
        program = currentProgram.load();
        inactiveCopy = (slotIsB ? slotA : slotB).createCopy();
    }
    healNonFinite(inactiveCopy);

    state.setProperty(slotIsBProperty, slotIsB, nullptr);
    state.setProperty(programProperty, program, nullptr);
    state.setProperty(dspRevProperty, dspRevision.load(), nullptr);

    const auto shown = shownPreset.read();
    if (shown.programIndex >= 0)
        state.setProperty(Record::programProperty, shown.programIndex, nullptr);
    else
        state.removeProperty(Record::programProperty, nullptr);
    if (shown.userName.isNotEmpty())
        state.setProperty(Record::userProperty, shown.userName, nullptr);
    else
        state.removeProperty(Record::userProperty, nullptr);
    // Taken before the slot chunks go in (they hold no parameters of the root anyway).
    if (shown.programIndex < 0 && shown.userName.isEmpty())
        state.removeProperty(Record::checkProperty, nullptr);
    else
        state.setProperty(Record::checkProperty, Record::fingerprint(state), nullptr);

    const auto appendSlot = [&state](const juce::Identifier& chunkId, const juce::ValueTree& source) {
        if (!source.isValid())
            return;
        juce::ValueTree chunk(chunkId);
        chunk.appendChild(source.createCopy(), nullptr);
        state.appendChild(chunk, nullptr);
    };
    appendSlot(slotAChunkId, slotIsB ? inactiveCopy : activeCopy);
    appendSlot(slotBChunkId, slotIsB ? activeCopy : inactiveCopy);

    tsn::StateBlob::write(state, destination);
}

void TessaronDelayAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    using Record = tamrel::presets::ShownPresetRecord;
    const juce::ScopedLock held(stateLock);

    // Everything that can refuse the blob comes before the first change.
    auto tree = tsn::StateBlob::read(data, sizeInBytes);
    if (!tree.hasType(parametersType))
        return;

    // A slot chunk that holds no parameter tree is as good as none: the slot is rebuilt
    // from the restored settings below.
    auto restoredA = takeSlot(tree, slotAChunkId);
    auto restoredB = takeSlot(tree, slotBChunkId);
    for (auto* slot : { &restoredA, &restoredB })
    {
        if (!slot->hasType(parametersType))
            *slot = {};
        healNonFinite(*slot);
    }
    healNonFinite(tree);

    const bool slotIsB = tree.getProperty(slotIsBProperty, false);
    const int program = clampedInt(tree.getProperty(programProperty, 0), 0, getNumPrograms() - 1);
    dspRevision.store(clampedInt(tree.getProperty(dspRevProperty, 0), 0, newestDspRevision));
    // These live in the atomics; the live tree never carries them, so that saving a
    // restored instance gives the bytes it was restored from.
    removeEvery(tree, dspRevProperty);
    removeEvery(tree, slotIsBProperty);
    removeEvery(tree, programProperty);

    // The shown preset comes back only while the parameters are the ones it was shown with.
    int shownIndex = -1;
    juce::String shownName;
    if (tree.getProperty(Record::checkProperty).toString() == Record::fingerprint(tree))
    {
        if (tree.hasProperty(Record::programProperty))
            shownIndex = clampedInt(tree.getProperty(Record::programProperty), -1, getNumPrograms());
        if (shownIndex >= getNumPrograms())
            shownIndex = -1;
        shownName = tree.getProperty(Record::userProperty).toString();
    }
    stripShownPreset(tree);

    // What the blob lacks starts from its default, not from what this instance had.
    addMissingParameters(tree);
    for (auto* slot : { &restoredA, &restoredB })
        if (slot->isValid())
            addMissingParameters(*slot);

    parameters.replaceState(tree);

    // Under MIDI learn's lock, which is stateLock itself: a restored project never gets
    // the defaults for new instances, and MIDI from before the restore is dropped until
    // the mappings have been read again.
    midiLearn.defaultChecked = true;
    ++midiLearn.resyncRequests;
    midiLearn.advanceGeneration();
    midiLearn.publish(false);

    undoGuard.clearPublished();
    snapBooleans();

    const auto liveCopy = parameters.copyState();
    {
        const juce::ScopedLock slots(slotLock);
        activeSlotIsB.store(slotIsB);
        currentProgram.store(program);
        slotA = restoredA.isValid() ? restoredA : liveCopy.createCopy();
        slotB = restoredB.isValid() ? restoredB : liveCopy.createCopy();
        stripShownPreset(slotA);
        stripShownPreset(slotB);
        shownPreset.showRestored(shownIndex, shownName);
    }
}

void TessaronDelayAudioProcessor::healNonFinite(juce::ValueTree tree) const
{
    // The parameter state binds a parameter to any direct child with its id, whatever
    // the child's type, so every such child is healed.
    for (auto child : tree)
    {
        // Beyond the float range counts too: the parameter would hold an infinity.
        const double value = child.getProperty(valueProperty);
        if (std::isfinite(value) && std::abs(value) <= std::numeric_limits<float>::max())
            continue;
        if (auto* parameter = parameters.getParameter(child.getProperty(idProperty).toString()))
            child.setProperty(valueProperty, static_cast<double>(defaultOf(*parameter)), nullptr);
    }
}

void TessaronDelayAudioProcessor::addMissingParameters(juce::ValueTree& tree) const
{
    juce::StringArray present;
    for (const auto& child : tree)
        if (child.hasProperty(idProperty))
            present.add(child.getProperty(idProperty).toString());

    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        if (ranged == nullptr || present.contains(ranged->getParameterID()))
            continue;
        juce::ValueTree child(paramType);
        child.setProperty(idProperty, ranged->getParameterID(), nullptr);
        child.setProperty(valueProperty, static_cast<double>(defaultOf(*ranged)), nullptr);
        tree.appendChild(child, nullptr);
    }
}

void TessaronDelayAudioProcessor::snapBooleans()
{
    // A switch is either off or on; a loaded 0.7 is on.
    for (auto* parameter : getParameters())
    {
        if (!parameter->isBoolean())
            continue;
        const float value = parameter->getValue();
        const float target = value >= 0.5f ? 1.0f : 0.0f;
        if (!(value == target))
            parameter->setValue(target);
    }
}

void TessaronDelayAudioProcessor::setActiveSlot(bool toB)
{
    bool programChanged = false;
    {
        const juce::ScopedLock held(stateLock);
        auto live = parameters.copyState();
        juce::ValueTree next;
        {
            const juce::ScopedLock slots(slotLock);
            if (toB == activeSlotIsB.load())
                return;

            live.setProperty(programProperty, currentProgram.load(), nullptr);
            (activeSlotIsB.load() ? slotB : slotA) = live;
            activeSlotIsB.store(toB);
            next = (toB ? slotB : slotA).createCopy();
            const int program = clampedInt(next.getProperty(programProperty, 0), 0, getNumPrograms() - 1);
            programChanged = currentProgram.exchange(program) != program;
        }

        if (next.hasType(parametersType))
        {
            // The Mix Lock that decides is the one live before the switch.
            const bool mixLocked = isOn(read(globalParams[mixLockIndex]));
            const float lockedMix = read(globalParams[mixIndex]);

            // The mappings belong to the instance, not to a slot.
            next.removeChild(next.getChildWithName(controllerType), nullptr);
            if (const auto controller = parameters.state.getChildWithName(controllerType); controller.isValid())
                next.appendChild(controller.createCopy(), nullptr);

            // The program lives in currentProgram, never in the live tree; nor do the
            // revision and the shown preset.
            removeEvery(next, programProperty);
            removeEvery(next, slotIsBProperty);
            removeEvery(next, dspRevProperty);
            stripShownPreset(next);
            healNonFinite(next);

            parameters.replaceState(next);
            snapBooleans();

            if (mixLocked)
                if (auto* mix = parameters.getParameter(tsn::param::mix))
                    mix->setValueNotifyingHost(mix->convertTo0to1(lockedMix));
        }
    }
    if (programChanged)
        updateHostDisplay(ChangeDetails().withProgramChanged(true));
}

void TessaronDelayAudioProcessor::copyActiveSlotToOther()
{
    const juce::ScopedLock held(stateLock);
    auto live = parameters.copyState();
    const juce::ScopedLock slots(slotLock);
    live.setProperty(programProperty, currentProgram.load(), nullptr);
    (activeSlotIsB.load() ? slotA : slotB) = live;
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
