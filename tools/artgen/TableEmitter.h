#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace artgen
{

// Writes one art set's files and the resource table that compiles them into the plug-in:
// a header and a source whose assembler block includes each file's bytes as they are.
class TableEmitter
{
public:
    struct Entry
    {
        juce::String file;
        juce::MemoryBlock bytes;
    };

    TableEmitter(juce::File outputRoot, juce::String tableName, juce::String folder);

    void add(const juce::String& file, juce::MemoryBlock bytes);
    void add(const juce::String& file, const juce::String& text);
    int size() const noexcept { return (int) entries.size(); }
    const Entry* find(const juce::String& file) const;

    // Writes the files, then the table's header and source. False on any write failure.
    bool write();

    // A blob under a C++ name, for single resources outside the two sets.
    static juce::String blob(const juce::File& file, const juce::String& label, size_t size, uint64_t hash);
    static uint64_t hashOf(const juce::MemoryBlock& bytes) noexcept;
    static juce::String identifierFor(const juce::String& file);

private:
    juce::File root;
    juce::String name, folder;
    std::vector<Entry> entries;
};

} // namespace artgen
