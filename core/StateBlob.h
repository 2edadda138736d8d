#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace tsn
{

// The host state blob: the framework's standard wrapper around XML text (magic "VC2!",
// the text's length, the text, a zero byte) holding one value tree.
//
// Reading is strict because the bytes come from anywhere: a project file, another
// plug-in, a damaged disk. The text goes through the guarded XML reader, printable ASCII
// only, as the writer produces it.
class StateBlob
{
public:
    // Replaces the destination's content with the blob of the tree; an invalid tree
    // leaves the destination as it was.
    static void write(const juce::ValueTree& tree, juce::MemoryBlock& destination);

    // The tree held by a blob, or an invalid tree when the blob is not one of ours in
    // form: too short, wrong magic, a length of 0 or less, text that is not plain XML.
    // A length beyond the data reads what is there; the text ends at its first zero byte.
    static juce::ValueTree read(const void* data, int sizeInBytes);
};

} // namespace tsn
