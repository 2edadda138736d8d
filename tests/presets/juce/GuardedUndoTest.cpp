/*
 * Checks a front for the undo manager that runs undo and redo under a lock and publishes the
 * canUndo and canRedo flags for readers. A read refreshes the flags when it can take the lock and
 * otherwise returns those last published. The tests therefore change the manager behind the
 * front's back and hold the lock from elsewhere to tell a fresh answer from a published one.
 */
#include "presets/GuardedUndo.h"
#include "tests/support/LockHolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

using testsupport::LockHolder;

namespace
{
const juce::Identifier valueId { "value" };

bool lockIsFreeForOthers(juce::CriticalSection& lock)
{
    // The attempt runs on another thread because a juce::CriticalSection is re-entrant: its owner
    // could enter again and would wrongly see it as free. The join makes the result ready before
    // it is read.
    bool free = false;
    std::thread([&] {
        free = lock.tryEnter();
        if (free)
            lock.exit();
    }).join();
    return free;
}

// An action whose undo fails, or reports whether the lock was held while undoing.
struct ProbeAction : juce::UndoableAction
{
    ProbeAction(juce::CriticalSection& l, bool t) : lock(l), throws(t) {}

    bool perform() override { return true; }
    bool undo() override
    {
        lockHeldDuringUndo = !lockIsFreeForOthers(lock);
        if (throws)
            throw std::runtime_error("undo failed");
        return true;
    }

    juce::CriticalSection& lock;
    bool throws;
    // Static, so a test can read it without keeping a pointer to an action that the undo manager
    // owns. It has to be reset before the undo being measured.
    static inline bool lockHeldDuringUndo = false;
};

struct GuardedUndoTest : testing::Test
{
    void edit(const juce::String& transaction, double value)
    {
        undo.beginNewTransaction(transaction);
        tree.setProperty(valueId, value, &manager);
    }

    // The manager and the lock are declared before the front that is built from them, so they also
    // outlive it.
    juce::UndoManager manager;
    juce::CriticalSection lock;
    tamrel::GuardedUndo undo { manager, lock };
    juce::ValueTree tree { "PARAMETERS" };
};
} // namespace

TEST_F(GuardedUndoTest, FlagsFollowEditsUndoAndRedo)
{
    EXPECT_FALSE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo());

    edit("Adjust value", 1.0);
    EXPECT_TRUE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo());
    EXPECT_EQ(manager.getUndoDescription(), "Adjust value");

    undo.undo();
    EXPECT_FALSE(tree.hasProperty(valueId));
    EXPECT_FALSE(undo.canUndo());
    EXPECT_TRUE(undo.canRedo());

    undo.redo();
    EXPECT_DOUBLE_EQ(static_cast<double>(tree[valueId]), 1.0);
    EXPECT_TRUE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo());

    // Nothing left to redo, nothing before the first step: both do nothing.
    undo.redo();
    undo.undo();
    undo.undo();
    EXPECT_FALSE(tree.hasProperty(valueId));
}

TEST_F(GuardedUndoTest, EachNamedTransactionIsOneStepAndAnEmptyOneIsNone)
{
    edit("Delay time", 1.0);
    tree.setProperty(valueId, 2.0, &manager); // same transaction
    edit("Depth", 3.0);
    // This transaction stays empty, so the first undo skips it and goes from 3 to 2. The next one
    // takes back 2 and 1 together, as they share a transaction.
    undo.beginNewTransaction("Nothing follows");
    EXPECT_EQ(manager.getNumActionsInCurrentTransaction(), 0);

    undo.undo();
    EXPECT_DOUBLE_EQ(static_cast<double>(tree[valueId]), 2.0);
    EXPECT_EQ(manager.getUndoDescription(), "Delay time");
    undo.undo();
    EXPECT_FALSE(tree.hasProperty(valueId));
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(GuardedUndoTest, ReadsNeverWaitForABusyLock)
{
    EXPECT_FALSE(undo.canUndo()); // published: nothing to undo

    LockHolder holder(lock);
    // A change that the front has not published yet (a host restore, say).
    manager.beginNewTransaction();
    tree.setProperty(valueId, 1.0, &manager);
    // The manager already has a step to undo, but the lock is released only below. A read that
    // waited would never return.
    EXPECT_FALSE(undo.canUndo()); // the flags last published, at once
    holder.release();

    EXPECT_TRUE(undo.canUndo()); // the next free read corrects them
}

TEST_F(GuardedUndoTest, AReaderHoldingTheLockSeesFreshFlags)
{
    const juce::ScopedLock held(lock);
    manager.beginNewTransaction();
    tree.setProperty(valueId, 1.0, &manager);
    // The lock is re-entrant, so the owner's read can take it again and refresh the flags.
    EXPECT_TRUE(undo.canUndo());
}

TEST_F(GuardedUndoTest, UndoRunsUnderTheLock)
{
    undo.beginNewTransaction("Probe");
    manager.perform(new ProbeAction(lock, false));
    ProbeAction::lockHeldDuringUndo = false;
    undo.undo();
    EXPECT_TRUE(ProbeAction::lockHeldDuringUndo);
    EXPECT_TRUE(lockIsFreeForOthers(lock));
}

TEST_F(GuardedUndoTest, AFailingUndoLeavesTheLockFreeAndTheFlagsPublished)
{
    undo.beginNewTransaction("Probe");
    manager.perform(new ProbeAction(lock, true));
    ASSERT_TRUE(undo.canUndo());

    EXPECT_THROW(undo.undo(), std::runtime_error);
    EXPECT_TRUE(lockIsFreeForOthers(lock));

    // With the lock busy the front cannot refresh, so a match with the manager can come only from
    // flags published while the exception passed through.
    LockHolder holder(lock); // the flags must have been published on the way out
    EXPECT_EQ(undo.canUndo(), manager.canUndo());
    EXPECT_EQ(undo.canRedo(), manager.canRedo());
}

TEST_F(GuardedUndoTest, ClearingThePublishedFlagsHidesBothUntilTheNextRead)
{
    edit("Adjust value", 1.0);
    ASSERT_TRUE(undo.canUndo());
    {
        const juce::ScopedLock held(lock);
        manager.clearUndoHistory();
        // Cleared under the same lock as the history. The holder below blocks a refresh, so
        // without this call canUndo would still give the earlier true.
        undo.clearPublished();
    }
    LockHolder holder(lock);
    EXPECT_FALSE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo());
}
