#pragma once

namespace tamrel
{

class GuardedUndo;

// Implemented by a processor that offers an undo front, so that controls which only
// know their parameter's processor can find it.
class GuardedUndoOwner
{
public:
    virtual ~GuardedUndoOwner() = default;
    virtual GuardedUndo* guardedUndo() = 0;
};

} // namespace tamrel
