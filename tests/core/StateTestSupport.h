#pragma once

// Helpers for the host state, A/B slot and program tests: blobs in and out of a
// processor, their XML text, and a compact view of all parameter values.

#include "ProcessorTestSupport.h"

#include "core/StateBlob.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

namespace tsn::testing
{

inline juce::MemoryBlock blobOf(TessaronDelayAudioProcessor& p)
{
    juce::MemoryBlock blob;
    p.getStateInformation(blob);
    return blob;
}

inline void restore(TessaronDelayAudioProcessor& p, const juce::MemoryBlock& blob)
{
    p.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
}

// The XML text inside a blob written by the processor.
inline std::string xmlOf(const juce::MemoryBlock& blob)
{
    if (blob.getSize() < 9)
        return {};
    return std::string(static_cast<const char*>(blob.getData()) + 8, blob.getSize() - 9);
}

// A blob around any text, in the standard wrapper.
inline juce::MemoryBlock blobAround(const std::string& text)
{
    juce::MemoryBlock blob;
    const std::uint32_t magic = 0x21324356;
    const auto length = static_cast<std::uint32_t>(text.size() + 1);
    blob.append(&magic, 4);
    blob.append(&length, 4);
    blob.append(text.data(), text.size());
    const char zero = 0;
    blob.append(&zero, 1);
    return blob;
}

inline juce::ValueTree treeOf(const juce::MemoryBlock& blob)
{
    return tsn::StateBlob::read(blob.getData(), static_cast<int>(blob.getSize()));
}

inline juce::MemoryBlock blobOfTree(const juce::ValueTree& tree)
{
    juce::MemoryBlock blob;
    tsn::StateBlob::write(tree, blob);
    return blob;
}

// Sets the "value" of the PARAM child with this id, in the tree and in its slot trees.
inline void setParamText(juce::ValueTree tree, const juce::String& id, const juce::String& text, bool inSlots = false)
{
    for (auto child : tree)
    {
        if (child.hasType("PARAM") && child.getProperty("id").toString() == id)
            child.setProperty("value", text, nullptr);
        if (inSlots && (child.hasType("tsnSlotA") || child.hasType("tsnSlotB")))
            setParamText(child.getChild(0), id, text);
    }
}

inline juce::ValueTree paramChild(const juce::ValueTree& tree, const juce::String& id)
{
    for (const auto& child : tree)
        if (child.hasType("PARAM") && child.getProperty("id").toString() == id)
            return child;
    return {};
}

// id -> bits of the normalised value: compares exactly.
using Values = std::map<std::string, std::uint32_t>;

inline Values allValues(TessaronDelayAudioProcessor& p)
{
    Values values;
    for (auto* parameter : p.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(parameter))
            values[withId->getParameterID().toStdString()] = std::bit_cast<std::uint32_t>(withId->getValue());
    return values;
}

// Every raw value of one processor within float rounding of the other's: a tree value
// reaches a parameter through its normalised form, which may move the last bit.
inline ::testing::AssertionResult nearlySameValues(TessaronDelayAudioProcessor& p, TessaronDelayAudioProcessor& q)
{
    for (auto* parameter : p.getParameters())
    {
        const auto id = dynamic_cast<juce::AudioProcessorParameterWithID&>(*parameter).getParameterID();
        const float a = raw(p, id).load(), b = raw(q, id).load();
        if (std::abs(a - b) > 1e-6f * std::max(1.0f, std::abs(a)))
            return ::testing::AssertionFailure() << id << ": " << a << " vs " << b;
    }
    return ::testing::AssertionSuccess();
}

// Moves every parameter to a value of its own, away from its default.
inline void moveEveryParameter(TessaronDelayAudioProcessor& p, std::uint32_t seed)
{
    juce::Random random(static_cast<juce::int64>(seed));
    for (auto* parameter : p.getParameters())
    {
        const float dflt = parameter->getDefaultValue();
        float target = random.nextFloat();
        if (parameter->isBoolean() || parameter->getNumSteps() <= 4)
            target = dflt < 0.5f ? 1.0f : 0.0f;
        else if (std::abs(target - dflt) < 0.05f)
            target = dflt > 0.5f ? 0.1f : 0.9f;
        parameter->setValueNotifyingHost(target);
    }
}

// A hand-made MIDI mapping child of the kind MIDI learn keeps in the state.
inline juce::ValueTree controllerChild(int cc, const juce::String& parameterId)
{
    juce::ValueTree controller("Controller");
    controller.setProperty("version", 1, nullptr);
    controller.setProperty("device", "test-device", nullptr);
    juce::ValueTree mapping("Mapping");
    mapping.setProperty("parameter", parameterId, nullptr);
    mapping.setProperty("cc", cc, nullptr);
    mapping.setProperty("channel", 0, nullptr);
    controller.appendChild(mapping, nullptr);
    return controller;
}

inline void setController(TessaronDelayAudioProcessor& p, const juce::ValueTree& controller)
{
    const juce::ScopedLock held(p.stateLock);
    auto& live = p.parameters.state;
    live.removeChild(live.getChildWithName("Controller"), nullptr);
    if (controller.isValid())
        live.appendChild(controller.createCopy(), nullptr);
}

inline juce::ValueTree liveController(TessaronDelayAudioProcessor& p)
{
    return p.parameters.state.getChildWithName("Controller");
}

} // namespace tsn::testing
