#include "presets/Adapter.h"

#include "presets/GuardedUndo.h"
#include "presets/GuardedUndoOwner.h"
#include "presets/PresetFormat.h"
#include "presets/PresetNames.h"
#include "presets/PresetPaths.h"
#include "presets/UserPresetFiles.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>

namespace tamrel::presets
{
namespace
{

// The value to send so that the parameter afterwards reports exactly `v`: a range that
// snaps or quantises may map `v` itself elsewhere while a float a few steps away maps
// back to it. Saving again then writes the same bits.
float sendableValue(const juce::RangedAudioParameter& parameter, float v)
{
    const auto mapsBack = [&](float x) { return parameter.convertTo0to1(parameter.convertFrom0to1(x)) == v; };
    if (mapsBack(v))
        return v;

    float up = v;
    float down = v;
    for (int step = 0; step < 4; ++step)
    {
        up = std::nextafter(up, 1.0f);
        if (mapsBack(up))
            return up;
        down = std::nextafter(down, 0.0f);
        if (mapsBack(down))
            return down;
    }
    return v;
}

// The normalised value a parameter takes from a preset: the stored one, clamped, or the
// default when the preset has none or it is not finite. A switch is exactly off or
// on, as after every other replacement of the state.
float valueToLoad(const juce::AudioProcessorParameterWithID& parameter, const float* stored)
{
    float v = parameter.getDefaultValue();
    if (stored != nullptr && std::isfinite(*stored))
        v = *stored;
    v = std::clamp(v, 0.0f, 1.0f);
    if (parameter.isBoolean())
        v = v >= 0.5f ? 1.0f : 0.0f;
    return v;
}

} // namespace

Store Adapter::makeStore() const
{
    return Store::make(product, folder, explicitDirectories);
}

std::vector<juce::AudioProcessorParameterWithID*> coveredParameters(const Adapter& adapter)
{
    std::vector<juce::AudioProcessorParameterWithID*> covered;
    if (adapter.processor == nullptr)
        return covered;

    const auto* bypass = adapter.processor->getBypassParameter();
    for (auto* parameter : adapter.processor->getParameters())
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(parameter);
        if (withId == nullptr || parameter == bypass)
            continue;
        const auto id = withId->getParameterID().toStdString();
        if (std::find(adapter.excludedIds.begin(), adapter.excludedIds.end(), id) != adapter.excludedIds.end())
            continue;
        if (! detail::isValidParameterId(id))
            continue;
        covered.push_back(withId);
    }
    return covered;
}

Preset capturePreset(const Adapter& adapter, const std::string& name)
{
    Preset preset;
    preset.product = adapter.product;
    preset.name = name;
    for (auto* parameter : coveredParameters(adapter))
    {
        float value = parameter->getValue();
        if (! std::isfinite(value))
            value = parameter->getDefaultValue();
        preset.params.emplace_back(parameter->getParameterID().toStdString(), value);
    }
    if (adapter.addExtras)
        adapter.addExtras(preset);
    return preset;
}

Result applyPreset(const Adapter& adapter, const Preset& preset)
{
    if (preset.product != adapter.product)
        return Result::failure(Result::otherProduct, "This preset belongs to a different plugin.");
    if (! juce::MessageManager::existsAndIsCurrentThread())
        return Result::failure(Result::wrongThread, "Presets must be loaded from the plugin window.");

    // The first entry of an id counts (the reader refuses repeats anyway).
    std::unordered_map<std::string_view, float> stored;
    stored.reserve(preset.params.size());
    for (const auto& [id, value] : preset.params)
        stored.emplace(id, value);

    // The whole load is one undo step of its own, not part of the edit before it.
    if (auto* owner = dynamic_cast<GuardedUndoOwner*>(adapter.processor))
        if (auto* undo = owner->guardedUndo())
            undo->beginNewTransaction("Load preset");

    if (adapter.beforeLoad)
        adapter.beforeLoad();

    for (auto* parameter : coveredParameters(adapter))
    {
        const auto id = parameter->getParameterID().toStdString();
        if (adapter.skipOnLoad && adapter.skipOnLoad(id))
            continue;

        const auto found = stored.find(id);
        float value = valueToLoad(*parameter, found != stored.end() ? &found->second : nullptr);
        if (const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*>(parameter))
            value = sendableValue(*ranged, value);
        // No gesture: a preset load is one change of the whole sound, not a user's drag.
        parameter->setValueNotifyingHost(value);
    }

    if (adapter.applyExtras)
        adapter.applyExtras(preset);
    if (adapter.afterLoad)
        adapter.afterLoad();

    // Only the name: the shown host program stays as it is.
    if (adapter.shown != nullptr)
        adapter.shown->setUserName(juce::String::fromUTF8(preset.name.data(), static_cast<int>(preset.name.size())));

    return Result::success();
}

Result savePreset(const Adapter& adapter, const std::string& name, bool overwrite, std::string* writtenPath,
                  std::string* savedName)
{
    std::string saved;
    auto result = saveUserPreset(adapter.makeStore(), capturePreset(adapter, name), overwrite, saved, writtenPath);
    if (result.succeeded() && savedName != nullptr)
        *savedName = saved;
    return result;
}

Result loadPreset(const Adapter& adapter, const std::string& path, Preset& loaded)
{
    loaded = Preset {};
    Preset read;
    if (auto result = adapter.makeStore().load(path, read); result.failed())
        return result;
    auto result = applyPreset(adapter, read);
    if (result.succeeded())
        loaded = std::move(read);
    return result;
}

} // namespace tamrel::presets
