#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <cstdint>

namespace tamrel
{

// The undo front that every editor edit goes through. The host may replace the live
// parameter tree from another thread at any time, so every call into the undo manager
// runs under the processor's state lock. The availability flags are republished on
// every change so that the editor can show them without ever waiting for that lock.
class GuardedUndo
{
public:
    // Only the addresses are kept: the lock may not be constructed yet.
    GuardedUndo(juce::UndoManager& manager, juce::CriticalSection& lock) noexcept;

    GuardedUndo(const GuardedUndo&) = delete;
    GuardedUndo& operator=(const GuardedUndo&) = delete;

    // The next undoable action starts a new undo step with this name.
    void beginNewTransaction(const juce::String& name);
    void undo();
    void redo();

    // For display; never block. When the lock is busy they answer with the flags last published.
    bool canUndo();
    bool canRedo();

    // Called under the lock by the host state restore, which also empties the history.
    void clearPublished() noexcept { bits.store(0); }

private:
    static constexpr std::uint32_t undoBit = 1;
    static constexpr std::uint32_t redoBit = 2;

    // Holds the lock for undo and redo: when it ends, also through an exception from an
    // undoable action, the flags are republished and the lock released.
    class Held
    {
    public:
        explicit Held(GuardedUndo& front) noexcept : owner(front) {}
        ~Held();

        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;

    private:
        GuardedUndo& owner;
    };

    void publish() noexcept; // lock held
    std::uint32_t readFlags();

    juce::UndoManager* manager;
    juce::CriticalSection* lock;
    std::atomic<std::uint32_t> bits { 0 };
};

} // namespace tamrel
