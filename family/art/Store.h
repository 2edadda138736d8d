#pragma once

#include <juce_events/juce_events.h>

#include <atomic>

namespace tamrel::family::art
{

// The process-wide store of the editor's bitmap art, created on first use and deleted
// when the framework shuts down. Each plug-in instance and each open editor is counted,
// so that the store can let go of its images when they are no longer needed.
class Store : public juce::DeletedAtShutdown
{
public:
    ~Store() override;

    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Creates the store on first use; callable from any thread.
    static Store& get();
    // The store if it exists, else null.
    static Store* getIfExists() noexcept;

    // Process-wide counts of open editors and of live plug-in instances.
    static std::atomic<int>& editorCount() noexcept;
    static std::atomic<int>& instanceCount() noexcept;

    // Adds the changes to the counts. When one of them is negative, the store is checked
    // on the message thread (at once when called there, else posted, so the caller never
    // waits): with no editor open, the last instance gone empties every cache; while
    // instances remain, only the images that editors alone use are released.
    static void holdersChanged(int editorChange, int instanceChange);

    // Empties the image caches.
    void trim();

    // How many times the caches were emptied since the store was created.
    int getTrimCount() const noexcept { return trimCount.load(); }

private:
    Store() = default;

    static juce::CriticalSection& creationLock();
    static std::atomic<Store*>& instance() noexcept;
    static void checkHolders();

    void releaseEditorImages();

    juce::CriticalSection mutex; // recursive, priority-inheriting: guards everything the store holds
    std::atomic<int> trimCount { 0 };
};

} // namespace tamrel::family::art
