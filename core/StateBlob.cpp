/*
 * Converts a value tree to the host's binary state and back: write leaves the framing to JUCE,
 * while read takes the frame apart by hand so the text reaches only the guarded parser.
 */
#include "core/StateBlob.h"

#include "presets/GuardedXml.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace tsn
{
namespace
{
constexpr std::uint32_t magic = 0x21324356; // "VC2!" in little-endian byte order
} // namespace

void StateBlob::write(const juce::ValueTree& tree, juce::MemoryBlock& destination)
{
    if (const auto xml = tree.createXml())
        juce::AudioProcessor::copyXmlToBinary(*xml, destination);
}

juce::ValueTree StateBlob::read(const void* data, int sizeInBytes)
{
    // The magic and the length take 4 bytes each, so 8 bytes or fewer hold no text.
    if (data == nullptr || sizeInBytes <= 8)
        return {};

    const auto* bytes = static_cast<const char*>(data);
    if (juce::ByteOrder::littleEndianInt(bytes) != magic)
        return {};
    // Read as signed, a stored length of 0x80000000 or more turns negative and is refused below.
    const auto length = static_cast<std::int32_t>(juce::ByteOrder::littleEndianInt(bytes + 4));
    if (length <= 0)
        return {};

    const auto available = static_cast<std::size_t>(sizeInBytes) - 8;
    // For 100 bytes with a stored length of 500, min(500, 92) keeps the view inside the data.
    std::string_view text(bytes + 8, std::min(static_cast<std::size_t>(length), available));
    // Without a zero byte, find returns npos and substr keeps the whole text.
    text = text.substr(0, text.find('\0'));
    const auto xml = tamrel::xml::parse(text, { .asciiOnly = true });
    if (xml == nullptr)
        return {};
    return juce::ValueTree::fromXml(*xml);
}

} // namespace tsn
