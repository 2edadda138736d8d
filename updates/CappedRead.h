#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace tamrel::updates::detail
{

// Reads a stream in pieces of up to 1024 bytes until a read gives nothing, `stopping`
// says so, or more than `limit` bytes have arrived (the last piece is kept whole).
juce::MemoryBlock readCapped(juce::InputStream& stream, const std::function<bool()>& stopping, int limit);

// The text of a body: UTF-8, or UTF-16 when it begins with a byte-order mark.
juce::String textOf(const juce::MemoryBlock& body);

} // namespace tamrel::updates::detail
