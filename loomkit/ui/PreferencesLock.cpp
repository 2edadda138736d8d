/*
 * Takes and drops an flock on a descriptor that the constructor opens once. enter polls for the
 * lock with tries that return at once, and exit gives it up while the descriptor stays open for
 * the next round.
 */
#include "loomkit/ui/PreferencesLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace loomkit::ui::detail
{

PreferencesLock::PreferencesLock(const juce::File& lockFile)
{
    if (lockFile != juce::File())
        descriptor = ::open(lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

PreferencesLock::~PreferencesLock()
{
    if (descriptor >= 0)
        ::close(descriptor);
}

bool PreferencesLock::enter(int timeoutMs)
{
    if (descriptor < 0)
        return false;

    const auto started = juce::Time::getMillisecondCounter();
    for (;;)
    {
        if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;

        juce::Thread::sleep(2);
        // The clock is checked after a failed try and a sleep, so a timeout of 0 or less still
        // gets one attempt.
        if (juce::Time::getMillisecondCounter() - started >= static_cast<juce::uint32>(juce::jmax(0, timeoutMs)))
            return false;
    }
}

void PreferencesLock::exit()
{
    if (descriptor >= 0)
        ::flock(descriptor, LOCK_UN);
}

} // namespace loomkit::ui::detail
