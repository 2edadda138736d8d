/*
 * Collects a stream's bytes up to a bound and turns them into text.
 */
#include "updates/CappedRead.h"

namespace tamrel::updates::detail
{

juce::MemoryBlock readCapped(juce::InputStream& stream, const std::function<bool()>& stopping, int limit)
{
    juce::MemoryBlock body;
    char piece[1024];
    // Tested before each read: with a limit of 2048, a body of exactly 2048 bytes gets one more
    // read and can end at 3072.
    while (!stopping() && body.getSize() <= static_cast<size_t>(limit))
    {
        const auto n = stream.read(piece, static_cast<int>(sizeof(piece)));
        if (n <= 0)
            break;
        body.append(piece, static_cast<size_t>(n));
    }
    return body;
}

juce::String textOf(const juce::MemoryBlock& body)
{
    return juce::String::createStringFromData(body.getData(), static_cast<int>(body.getSize()));
}

} // namespace tamrel::updates::detail
