#pragma once

#include "updates/Info.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <utility>

namespace tamrel::updates
{

namespace detail
{
class CheckState;
}

// The process's one update checker, shared by every open editor through
// juce::SharedResourcePointer. It asks the update service for the newest version on a
// short-lived worker thread with a hard deadline, backs off after failures, keeps the
// answer in the shared settings file and sends a change message for every new answer.
//
// Releasing it cancels a check in flight at once; the worker is joined off the message
// thread (see detail::Joiner).
class Checker : public juce::ChangeBroadcaster
{
public:
    // Replaces the web request: the request address in, the body and a success flag out.
    using Transport = std::function<std::pair<juce::String, bool>(const juce::URL&)>;
    using Clock = std::function<juce::int64()>;

    // What the service is told about the platform, and the member of "download" read first.
    static constexpr const char* platform = "linux";
    static constexpr int deadlineMs = 12000;
    static constexpr int connectionTimeoutMs = 5000;
    static constexpr int maxRedirects = 2;
    static constexpr int bodyLimit = 16383; // reading stops once more has arrived
    static constexpr juce::int64 day = 86399999; // a check is due once more than this has passed

    Checker();
    ~Checker() override;

    // "updates." + product + "." + field.
    juce::String key(const char* field) const;

    // The stored newest version is newer than the running one.
    bool updateAvailable() const;

    // The user put off exactly the stored newest version ("Later").
    bool dismissed() const;

    // Records a check's outcome: a success clears the back-off, a failure lengthens it.
    void noteResult(bool succeeded);

    // One request; on success the answer is stored and broadcast. Worker thread only.
    bool run();

    // Starts a check on a new worker thread when none runs and one is due. The timer
    // passes true: the day rule and the back-off apply. False checks now (when idle).
    void requestCheck(bool onSchedule);

    // Host set-up: who asks and where; the answer is seeded from the stored one.
    void configure(const juce::String& productId, const juce::String& runningVersion, const juce::String& address);

    Info info() const;
    juce::int64 checkedAt() const;
    bool isBusy() const noexcept;

    struct Backoff
    {
        int failures = 0;
        juce::int64 nextAttempt = 0;
    };
    Backoff backoff() const;

    // Seams for tests: the transport, the monotonic and wall clocks, the deadline.
    void setTransport(Transport replacement);
    void setClock(Clock monotonicMs);
    void setWallClock(Clock millisecondsSince1970);
    void setDeadline(int milliseconds);

private:
    std::shared_ptr<detail::CheckState> state;

    JUCE_DECLARE_NON_COPYABLE(Checker)
};

} // namespace tamrel::updates
