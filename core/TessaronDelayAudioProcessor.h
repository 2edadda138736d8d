#pragma once

#include "core/ParameterIds.h"
#include "engine/EngineSnapshot.h"
#include "engine/TessaronEngine.h"
#include "family/art/ProductScope.h"
#include "midi/MidiLearn.h"
#include "presets/Adapter.h"
#include "presets/GuardedUndo.h"
#include "presets/GuardedUndoOwner.h"
#include "presets/ShownPresetRecord.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <utility>
#include <vector>

// One plug-in instance: the 55 parameters, the undo history, the shown preset, the dual
// delay engine, the A/B slots, the MIDI learn engine and the instance's registration with
// the art store. The editor, the preset code and MIDI learn work on this object.
//
// Lock order: stateLock before slotLock. The render thread takes neither.
class TessaronDelayAudioProcessor : public juce::AudioProcessor, public tamrel::GuardedUndoOwner
{
public:
    TessaronDelayAudioProcessor();
    ~TessaronDelayAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay(double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;

    // The whole instance in one blob: live parameters (with the MIDI mappings), both A/B
    // slots, the live slot, the program, the DSP revision and the shown preset. A blob
    // that is not accepted changes nothing.
    void getStateInformation(juce::MemoryBlock& destination) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    // Replaces, in place, every parameter value in the tree's direct children that is not
    // a finite float by that parameter's default.
    void healNonFinite(juce::ValueTree tree) const;

    // Stores the live settings in the slot being left and loads the other slot's. The
    // MIDI mappings stay, and so does the mix while Mix Lock is on.
    void setActiveSlot(bool toB);
    // Copies the live settings into the inactive slot; nothing live changes.
    void copyActiveSlotToOther();

    tamrel::GuardedUndo* guardedUndo() override;

    // What the user preset code needs of this processor: product code, folders, the
    // parameters a preset covers, the Mix Lock rule and the shown-preset record.
    tamrel::presets::Adapter makeUserPresetAdapter();

    // One engine's parameters for this block (0 = A, 1 = B), read from the raw values.
    tsn::EngineSnapshot snapshotEngine(int engineIndex) const;

    // The dual engine; the editor reads its published values without locking.
    const tsn::TessaronEngine& getEngine() const noexcept { return engine; }

    // The stored tree of slot A or slot B (a handle on the tree itself), under the slot lock.
    juce::ValueTree getSlotTree(bool slotB) const;

    // Per ranged parameter: the address of its raw value and its default in parameter
    // units, used in place of a value that is not finite.
    using Fallbacks = std::vector<std::pair<const std::atomic<float>*, float>>;
    const Fallbacks& getFallbacks() const noexcept { return fallbacks; }

    // Members, in construction order (destruction runs in reverse).

    tamrel::presets::ShownPresetRecord shownPreset;
    juce::UndoManager undoManager;

private:
    tamrel::GuardedUndo undoGuard; // takes the address of stateLock, which is built later

public:
    juce::AudioProcessorValueTreeState parameters;

private:
    tsn::TessaronEngine engine;
    Fallbacks fallbacks;
    std::array<std::array<const std::atomic<float>*, tsn::param::engineParameterCount>, 2> engineParams {};
    std::array<const std::atomic<float>*, tsn::param::globalParameterCount> globalParams {};
    juce::AudioBuffer<float> monoScratch; // the right side borrowed for a one-channel buffer
    double lastBpm = 120.0;               // render thread only

public:
    juce::CriticalSection stateLock; // recursive; shared with the guarded undo and MIDI learn
    mutable juce::CriticalSection slotLock;

private:
    juce::ValueTree slotA;
    juce::ValueTree slotB;

public:
    std::atomic<bool> activeSlotIsB { false };
    std::atomic<int> currentProgram { 0 };
    std::atomic<int> dspRevision { 2 }; // 0 to 2: the generation of the engine's behaviour

private:
    tamrel::family::art::ProductScope productScope;

public:
    tamrel::midi::MidiLearn midiLearn;

private:
    float read(const std::atomic<float>* raw) const noexcept;
    void addMissingParameters(juce::ValueTree& tree) const;
    void snapBooleans();
    tsn::GlobalSnapshot snapshotGlobals() noexcept;
    void processOneChannel(float* channel, int numSamples) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TessaronDelayAudioProcessor)
};
