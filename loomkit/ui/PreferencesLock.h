#pragma once

#include <juce_core/juce_core.h>

namespace loomkit::ui::detail
{

// The exclusive lock on the settings file's companion lock file, which keeps
// processes from interleaving their read-merge-write cycles. The descriptor
// stays open for the object's lifetime; only the lock is taken and released.
class PreferencesLock
{
public:
    PreferencesLock() = default; // no lock file: enter always fails
    explicit PreferencesLock(const juce::File& lockFile);
    ~PreferencesLock();

    bool isOpen() const noexcept { return descriptor >= 0; }

    // True once the lock is held; false when the lock file is missing, on an
    // error, or when another holder keeps it for `timeoutMs` or longer.
    bool enter(int timeoutMs);
    void exit();

private:
    int descriptor = -1;

    JUCE_DECLARE_NON_COPYABLE(PreferencesLock)
};

} // namespace loomkit::ui::detail
