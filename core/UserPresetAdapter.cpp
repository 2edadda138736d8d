#include "core/TessaronDelayAudioProcessor.h"

#include "core/ParameterIds.h"

namespace
{
// The product's code in preset files and the name of its preset folder. Files of other
// products (another code) never load here.
constexpr const char* userPresetProduct = "Zd4k";
constexpr const char* userPresetFolder = "Belvarine Delay";
} // namespace

tamrel::presets::Adapter TessaronDelayAudioProcessor::makeUserPresetAdapter()
{
    tamrel::presets::Adapter adapter;
    adapter.processor = this;
    adapter.product = userPresetProduct;
    adapter.folder = userPresetFolder;
    // These belong to the session, not to a sound: a preset never carries them.
    for (const auto* id : tsn::param::sessionIds())
        adapter.excludedIds.push_back(id->toStdString());

    // Mix Lock keeps the mix when a preset loads, as it does across an A/B switch. The
    // lock decides at the moment each preset loads, so it reads the raw value then.
    const std::atomic<float>* mixLockRaw = parameters.getRawParameterValue(tsn::param::mixLock);
    adapter.skipOnLoad = [mixLockRaw, mixId = tsn::param::mix.toStdString()](const std::string& id) {
        return id == mixId && mixLockRaw != nullptr && mixLockRaw->load(std::memory_order_relaxed) > 0.5f;
    };

    adapter.shown = &shownPreset;
    return adapter;
}
