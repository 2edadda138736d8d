/*
 * Runs undo operations under the state lock and mirrors their availability into atomic bits for
 * display.
 */
#include "presets/GuardedUndo.h"

namespace tamrel
{

GuardedUndo::GuardedUndo(juce::UndoManager& undoManager, juce::CriticalSection& stateLock) noexcept
    : manager(&undoManager), lock(&stateLock)
{
}

GuardedUndo::Held::~Held()
{
    // Must come before the unlock, since publish() queries the manager.
    owner.publish();
    owner.lock->exit();
}

void GuardedUndo::publish() noexcept
{
    bits.store((manager->canUndo() ? undoBit : 0u) | (manager->canRedo() ? redoBit : 0u));
}

void GuardedUndo::beginNewTransaction(const juce::String& name)
{
    const juce::ScopedLock held(*lock);
    manager->beginNewTransaction(name);
    publish();
}

void GuardedUndo::undo()
{
    lock->enter();
    // Held releases the lock but does not take it, hence the enter() above.
    const Held held(*this);
    manager->undo();
}

void GuardedUndo::redo()
{
    lock->enter();
    const Held held(*this);
    manager->redo();
}

std::uint32_t GuardedUndo::readFlags()
{
    // Another thread holds the lock, so these bits may lag until the next publish.
    if (!lock->tryEnter())
        return bits.load();

    publish();
    const auto flags = bits.load();
    lock->exit();
    return flags;
}

bool GuardedUndo::canUndo()
{
    return (readFlags() & undoBit) != 0;
}

bool GuardedUndo::canRedo()
{
    return (readFlags() & redoBit) != 0;
}

} // namespace tamrel
