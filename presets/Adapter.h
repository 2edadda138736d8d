#pragma once

#include "presets/Preset.h"
#include "presets/Result.h"
#include "presets/ShownPresetRecord.h"
#include "presets/Store.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <string>
#include <vector>

namespace tamrel::presets
{

// Ties the user preset code to one product's processor: which parameters a preset
// covers, the product code and folder of its files, optional hooks and the record of
// the shown preset. Plain data; each product fills one in.
struct Adapter
{
    juce::AudioProcessor* processor = nullptr; // not owned
    std::string product;                       // written into files and required of them
    std::string folder;                        // the product's preset folder name
    std::vector<std::string> excludedIds;      // never saved nor loaded

    std::function<void()> beforeLoad;                     // before a loaded preset's values are applied
    std::function<void()> afterLoad;                      // after its values and extras are applied
    std::function<bool(const std::string& id)> skipOnLoad; // true: leave this parameter as it is
    std::function<void(Preset&)> addExtras;               // on save, after the values are collected
    std::function<void(const Preset&)> applyExtras;       // on load, after the values are applied

    ShownPresetRecord* shown = nullptr;           // not owned; may be null
    std::vector<std::string> explicitDirectories; // replace the default folders when not empty

    // A store for one operation: folders are worked out anew every time, so presets that
    // other instances or the user added or removed show up.
    Store makeStore() const;
};

// The parameters a preset saves and loads, in the processor's order: every parameter
// with an id, except the bypass, the excluded ids and ids the file format cannot carry.
std::vector<juce::AudioProcessorParameterWithID*> coveredParameters(const Adapter& adapter);

// The live values of the covered parameters as a preset under `name` (as given, not
// trimmed), with the adapter's extras. A value that is not finite is captured as the
// parameter's default, which is what the engine plays in its place.
Preset capturePreset(const Adapter& adapter, const std::string& name);

// Applies a preset read from a file to the processor, on the message thread only. Every
// covered parameter takes the preset's value, or its default when the preset has none;
// the Adapter's skipOnLoad keeps parameters as they are. On success the record shows the
// preset's name. A failure changes nothing.
Result applyPreset(const Adapter& adapter, const Preset& preset);

// Saves the live values of the covered parameters as the user preset `name` (trimmed), as
// saveUserPreset does. `writtenPath` receives the file written, `savedName` the trimmed
// name. Nothing is written before every check has passed.
Result savePreset(const Adapter& adapter, const std::string& name, bool overwrite, std::string* writtenPath = nullptr,
                  std::string* savedName = nullptr);

// Reads the preset file at `path` from the adapter's store and applies it. `loaded`
// receives the preset read (empty on failure); nothing changes on failure.
Result loadPreset(const Adapter& adapter, const std::string& path, Preset& loaded);

} // namespace tamrel::presets
