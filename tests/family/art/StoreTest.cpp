/*
 * Checks when the art store trims its caches as the scopes of instances and editors come and go.
 * Both scopes only move counts shared by the whole process. When the last of either kind goes, the
 * store trims once, as shown by its trim count rising by one. Each trim test therefore fetches the
 * store first and compares with the count it had before. A trim caused on another thread is
 * posted, and shows only after the messages are drained.
 */
#include "family/art/EditorScope.h"
#include "family/art/ProductScope.h"
#include "family/art/Store.h"
#include "tests/support/DrainMessages.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>

using namespace tamrel::family::art;
using testsupport::drainMessages;

namespace
{
// A message loop on this thread for the test; the store goes with it.
struct StoreTest : testing::Test
{
    void SetUp() override
    {
        // The counts outlive a single test, so a scope left over from an earlier one would shift
        // every number below. Fail here rather than there.
        ASSERT_EQ(Store::instanceCount().load(), 0);
        ASSERT_EQ(Store::editorCount().load(), 0);
    }

    const juce::ScopedJuceInitialiser_GUI gui;
};
} // namespace

TEST_F(StoreTest, ScopesCountInstancesAndEditors)
{
    {
        ProductScope first, second;
        EditorScope editor;
        EXPECT_EQ(Store::instanceCount().load(), 2);
        EXPECT_EQ(Store::editorCount().load(), 1);
    }
    EXPECT_EQ(Store::instanceCount().load(), 0);
    EXPECT_EQ(Store::editorCount().load(), 0);
}

TEST_F(StoreTest, TheLastInstanceToGoTrimsTheStore)
{
    auto& store = Store::get();
    const int before = store.getTrimCount();
    auto first = std::make_unique<ProductScope>();
    auto second = std::make_unique<ProductScope>();

    first.reset();
    EXPECT_EQ(store.getTrimCount(), before); // one instance remains
    second.reset();
    EXPECT_EQ(store.getTrimCount(), before + 1);
}

TEST_F(StoreTest, AnOpenEditorKeepsTheCaches)
{
    auto& store = Store::get();
    const int before = store.getTrimCount();
    auto instance = std::make_unique<ProductScope>();
    auto editor = std::make_unique<EditorScope>();

    instance.reset();
    EXPECT_EQ(store.getTrimCount(), before);
    editor.reset(); // nothing holds the art any more
    EXPECT_EQ(store.getTrimCount(), before + 1);
}

TEST_F(StoreTest, ClosingTheLastEditorWhileAnInstanceRemainsDoesNotTrim)
{
    auto& store = Store::get();
    const int before = store.getTrimCount();
    ProductScope instance;
    {
        EditorScope editor;
    }
    EXPECT_EQ(store.getTrimCount(), before);
}

TEST_F(StoreTest, AnInstanceDestroyedOffTheMessageThreadTrimsThere)
{
    // Fetched before the scope, because a scope makes no store of its own and there would be
    // nothing to count trims on.
    auto& store = Store::get();
    const int before = store.getTrimCount();
    auto instance = std::make_unique<ProductScope>();

    // The join blocks the message thread until the scope is gone, so the posted trim cannot have
    // run before the next check.
    std::thread([&instance] { instance.reset(); }).join();
    EXPECT_EQ(store.getTrimCount(), before); // posted, not run on the destroying thread
    drainMessages();
    EXPECT_EQ(store.getTrimCount(), before + 1);
}

TEST_F(StoreTest, WithoutAStoreTheCountsAloneChange)
{
    ASSERT_EQ(Store::getIfExists(), nullptr); // each test's message loop took its store with it
    {
        ProductScope instance;
    }
    EXPECT_EQ(Store::getIfExists(), nullptr);
    EXPECT_EQ(Store::instanceCount().load(), 0);
}
