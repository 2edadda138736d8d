/*
 * Drives one audio processor from start to finish without a real host. Settings come from a state
 * file, a preset or single parameter values; prepare then fixes the buses, rate and block size,
 * and process runs the audio in place. Processing needs a prior prepare, because that creates the
 * play head. Operations that can fail return a message, and an empty optional means success. The
 * prepared flag lets release be called at any point, even twice.
 */
#include "tools/belvarine-render/HostStandIn.h"

#include "core/StateBlob.h"
#include "presets/PresetNames.h"

namespace tsn::render
{
namespace
{
std::string quoted(const juce::File& f)
{
    return std::string(1, '\'').append(f.getFullPathName().toStdString()).append("'");
}

juce::AudioChannelSet channelSet(int count)
{
    // Anything other than 1 is treated as stereo, so callers must keep to one or two channels.
    return count == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
}
} // namespace

HostStandIn::HostStandIn() : plugin(std::make_unique<TessaronDelayAudioProcessor>())
{
}

HostStandIn::~HostStandIn()
{
    // Calls into the processor, so it has to run before the reset; it also detaches the play head.
    release();
    plugin.reset();  // before the JUCE services it may use go
}

// The checks all come before setStateInformation, so a refused file leaves the processor
// untouched.
std::optional<std::string> HostStandIn::restoreState(const juce::File& file)
{
    const std::string name = quoted(file);
    if (file.isDirectory())
        return "state file " + name + " is a folder";
    if (!file.existsAsFile())
        return "state file " + name + " does not exist";
    // The limit also keeps the size within an int, which the later cast relies on. A file of
    // exactly the limit still passes.
    if (file.getSize() > maxStateBytes)
        return "state file " + name + " is too large to be a saved state";

    juce::FileInputStream in(file);
    if (!in.openedOk())
        return "cannot read state file " + name + ": " + in.getStatus().getErrorMessage().toStdString();
    juce::MemoryBlock blob;
    in.readIntoMemoryBlock(blob);
    if (in.getStatus().failed())
        return "cannot read state file " + name + ": " + in.getStatus().getErrorMessage().toStdString();
    if (blob.getSize() == 0)
        return "state file " + name + " is empty";

    // The processor ignores a blob it cannot use without a word; say so before it does.
    const int size = static_cast<int>(blob.getSize());
    // Parsed here just to compare the type of the tree; the processor receives the raw bytes and
    // reads them itself.
    const auto tree = StateBlob::read(blob.getData(), size);
    if (!tree.hasType(plugin->parameters.state.getType()))
        return "state file " + name + " is not a saved " + plugin->getName().toStdString() + " state";

    plugin->setStateInformation(blob.getData(), size);
    return std::nullopt;
}

std::optional<std::string> HostStandIn::loadPreset(const juce::File& file)
{
    // The preset's own folder stands in for the store's, so any file of ours loads.
    auto adapter = plugin->makeUserPresetAdapter();
    // Changes this local adapter, so presets saved later still go through a freshly made one.
    adapter.explicitDirectories = { file.getParentDirectory().getFullPathName().toStdString() };
    if (!file.existsAsFile())
        return "preset file " + quoted(file) + ": The preset file is missing.";
    tamrel::presets::Preset loaded;
    const auto result = tamrel::presets::loadPreset(adapter, file.getFullPathName().toStdString(), loaded);
    if (result.failed())
        return "preset file " + quoted(file) + ": " + result.message;
    return std::nullopt;
}

std::optional<std::string> HostStandIn::presetNameProblem(const std::string& name, bool replace, bool& badName)
{
    std::string trimmed;
    const auto rules = tamrel::presets::validateName(name, trimmed);
    // Tells the caller which kind of problem it is: true for a name that breaks the rules, false
    // when there is no folder or the name is already taken, even though a message is returned then
    // too.
    badName = rules.failed();
    if (badName)
        return "--save-preset '" + name + "': " + rules.message;
    const auto store = plugin->makeUserPresetAdapter().makeStore();
    if (store.directories.empty())
        return "--save-preset '" + name + "': Could not find a place to keep presets.";
    // With replace set the lookup is skipped altogether. It uses the trimmed name, so spaces
    // around a name do not hide an existing preset.
    if (tamrel::presets::Entry existing; !replace && store.existingFor(trimmed, existing))
        return "--save-preset '" + name + "': A preset called \"" + existing.name
               + "\" already exists; --replace replaces it";
    return std::nullopt;
}

std::optional<std::string> HostStandIn::savePreset(const std::string& name, bool replace, std::string& path)
{
    const auto result = tamrel::presets::savePreset(plugin->makeUserPresetAdapter(), name, replace, &path);
    if (result.failed())
        return "--save-preset '" + name + "': " + result.message;
    return std::nullopt;
}

void HostStandIn::apply(const ParameterValues& values)
{
    // Ids the processor does not know are skipped silently. Values arrive in parameter units and
    // are normalised first: on a linear range of 0 to 120, 45 is sent as 0.375.
    for (const auto& a : values.assignments())
        if (auto* parameter = plugin->parameters.getParameter(juce::String::fromUTF8(a.id.c_str())))
            parameter->setValueNotifyingHost(parameter->convertTo0to1(a.value));
}

float HostStandIn::currentValue(const std::string& id) const
{
    const auto* raw = plugin->parameters.getRawParameterValue(juce::String::fromUTF8(id.c_str()));
    return raw == nullptr ? 0.0f : raw->load();
}

std::optional<std::string> HostStandIn::prepare(double sampleRate, int maxBlock, int inputChannels,
                                                int outputChannels, double bpm)
{
    // Allows a repeated prepare: the old play head must be detached before it is replaced and
    // destroyed below.
    release();

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(channelSet(inputChannels));
    layout.outputBuses.add(channelSet(outputChannels));
    if (!plugin->setBusesLayout(layout))
        return "the processor refuses " + std::to_string(inputChannels) + " input and "
               + std::to_string(outputChannels) + " output channels";
    // Buffers are processed in place and must hold the wider side: mono in and stereo out gives 2.
    channels = std::max(plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());

    playHead = std::make_unique<RenderPlayHead>(sampleRate, bpm);
    plugin->setPlayHead(playHead.get());
    plugin->setNonRealtime(true);  // an offline bounce, as hosts tell it
    // prepareToPlay does not store these itself, so the processor's own rate and block size
    // getters depend on this call.
    plugin->setRateAndBufferSizeDetails(sampleRate, maxBlock);
    plugin->prepareToPlay(sampleRate, maxBlock);
    // Set before the engine check, so that release still undoes prepareToPlay when the engine
    // fails.
    prepared = true;
    if (!plugin->getEngine().isPrepared())
        return std::string("the engine could not be prepared");
    return std::nullopt;
}

void HostStandIn::process(juce::AudioBuffer<float>& block)
{
    // The processor may leave events in this buffer, and they must not be fed back as input to the
    // next block.
    midi.clear();
    plugin->processBlock(block, midi);
    playHead->advance(block.getNumSamples());
}

juce::MemoryBlock HostStandIn::saveState()
{
    juce::MemoryBlock blob;
    plugin->getStateInformation(blob);
    return blob;
}

void HostStandIn::release()
{
    // Skips the processor when nothing was prepared or it was already released.
    if (!prepared)
        return;
    plugin->releaseResources();
    // The play head object itself stays alive until the next prepare or the destructor.
    plugin->setPlayHead(nullptr);
    prepared = false;
}

} // namespace tsn::render
