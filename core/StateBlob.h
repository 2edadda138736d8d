#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <string_view>

namespace tsn
{

// The host state blob: the framework's standard wrapper around XML text (magic "VC2!",
// the text's length, the text, a zero byte) holding one value tree.
//
// Reading is strict because the bytes come from anywhere: a project file, another
// plug-in, a damaged disk. Only text in the plain form the writer produces is handed to
// the XML parser (printable ASCII, the standard character references, no comments,
// DTDs or CDATA, bounded nesting). The parser expands DTD entities recursively and
// recurses once per nesting level, so anything else could exhaust the host thread's
// stack; the writer never produces it.
class StateBlob
{
public:
    // Deeper than any state the plug-in writes (a slot's controller mappings sit at 5).
    static constexpr int maxNesting = 32;

    // Replaces the destination's content with the blob of the tree; an invalid tree
    // leaves the destination as it was.
    static void write(const juce::ValueTree& tree, juce::MemoryBlock& destination);

    // The tree held by a blob, or an invalid tree when the blob is not one of ours in
    // form: too short, wrong magic, a length of 0 or less, text that is not plain XML.
    // A length beyond the data reads what is there; the text ends at its first zero byte.
    static juce::ValueTree read(const void* data, int sizeInBytes);

    // Whether the text keeps to the plain XML form above.
    static bool isPlainXml(std::string_view text);
};

} // namespace tsn
