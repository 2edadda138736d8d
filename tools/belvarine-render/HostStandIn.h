#pragma once

#include "tools/belvarine-render/ParameterValues.h"
#include "tools/belvarine-render/RenderPlayHead.h"

#include "core/TessaronDelayAudioProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>
#include <string>

namespace tsn::render
{

// Plays the host for one processor: restores a saved state, picks a program, sets
// parameters by id, chooses the buses, prepares, feeds blocks with a running transport
// and saves the state afterwards, all through the standard AudioProcessor calls.
class HostStandIn
{
public:
    // Saved states beyond this are not ours.
    static constexpr juce::int64 maxStateBytes = 64 * 1024 * 1024;

    HostStandIn();
    ~HostStandIn();

    TessaronDelayAudioProcessor& processor() noexcept { return *plugin; }

    // Reads a blob written by getStateInformation and hands it to the processor. A file
    // that is missing, unreadable, empty or not such a blob is refused with a message
    // and the processor keeps its state.
    std::optional<std::string> restoreState(const juce::File& file);

    void selectProgram(int index) { plugin->setCurrentProgram(index); }

    // Loads a user preset file as the preset menu would. A missing or damaged file, or one
    // of another product, is refused with the preset store's message; nothing changes then.
    std::optional<std::string> loadPreset(const juce::File& file);

    // The preset store's message when it would refuse to save the settings under `name`
    // (a name it cannot take, or, without `replace`, one whose preset exists).
    std::optional<std::string> presetNameProblem(const std::string& name, bool replace, bool& badName);

    // Saves the live settings as the user preset `name`; the store's message on failure,
    // otherwise `path` receives the file written.
    std::optional<std::string> savePreset(const std::string& name, bool replace, std::string& path);

    // Every value through its parameter, as a host's automation would set it.
    void apply(const ParameterValues& values);

    // A parameter's current value in parameter units (0 for an unknown id).
    float currentValue(const std::string& id) const;

    // Buses (one or two channels each side), rate, largest block, transport at the start.
    // Returns a message when the processor refuses the layout or cannot prepare.
    std::optional<std::string> prepare(double sampleRate, int maxBlock, int inputChannels, int outputChannels,
                                       double bpm);

    // One block of at most the prepared size, in place; the transport moves on after it.
    void process(juce::AudioBuffer<float>& block);

    // The channels of the buffers process() takes: the wider of the two buses.
    int bufferChannels() const noexcept { return channels; }

    juce::MemoryBlock saveState();

    void release();

private:
    // Timers and other message-thread services need it; nothing here runs a message loop,
    // so timers (the MIDI pump among them) never fire.
    juce::ScopedJuceInitialiser_GUI juceServices;
    std::unique_ptr<TessaronDelayAudioProcessor> plugin;
    std::unique_ptr<RenderPlayHead> playHead;
    juce::MidiBuffer midi;
    int channels = 2;
    bool prepared = false;
};

} // namespace tsn::render
