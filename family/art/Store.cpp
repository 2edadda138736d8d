#include "family/art/Store.h"

namespace tamrel::family::art
{

Store::~Store()
{
    instance().store(nullptr);
}

juce::CriticalSection& Store::creationLock()
{
    static juce::CriticalSection lock;
    return lock;
}

std::atomic<Store*>& Store::instance() noexcept
{
    static std::atomic<Store*> store { nullptr };
    return store;
}

Store& Store::get()
{
    if (auto* existing = instance().load())
        return *existing;

    const juce::ScopedLock created(creationLock());
    if (auto* existing = instance().load())
        return *existing;

    auto* store = new Store();
    instance().store(store);
    return *store;
}

Store* Store::getIfExists() noexcept
{
    return instance().load();
}

std::atomic<int>& Store::editorCount() noexcept
{
    static std::atomic<int> count { 0 };
    return count;
}

std::atomic<int>& Store::instanceCount() noexcept
{
    static std::atomic<int> count { 0 };
    return count;
}

void Store::holdersChanged(int editorChange, int instanceChange)
{
    editorCount().fetch_add(editorChange);
    instanceCount().fetch_add(instanceChange);
    if (editorChange >= 0 && instanceChange >= 0)
        return;

    if (juce::MessageManager::existsAndIsCurrentThread())
        checkHolders();
    else
        juce::MessageManager::callAsync(&Store::checkHolders); // dropped when no message loop runs
}

void Store::checkHolders()
{
    auto* store = getIfExists();
    if (store == nullptr || editorCount().load() != 0)
        return;

    if (instanceCount().load() == 0)
        store->trim();
    else
        store->releaseEditorImages();
}

void Store::trim()
{
    const juce::ScopedLock held(mutex);
    trimCount.fetch_add(1);
}

void Store::releaseEditorImages()
{
    // Nothing is recorded as editor-only yet, so there is nothing to drop.
    const juce::ScopedLock held(mutex);
}

} // namespace tamrel::family::art
