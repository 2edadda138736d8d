#pragma once

#include "loomkit/ui/Settings.h"
#include "updates/Checker.h"
#include "updates/RequestWorker.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace tamrel::updates::detail
{

// Everything a check works on, shared between the checker and its worker thread, so that
// a worker still leaving after its checker was released touches only memory it holds.
class CheckState : public std::enable_shared_from_this<CheckState>
{
public:
    explicit CheckState(Checker& owner);

    // The checker is going: cancels the request in flight, stops the worker, announces
    // nothing more and hands the worker to the joiner.
    void release();

    juce::String key(const char* field) const;
    bool updateAvailable() const;
    bool dismissed() const;
    void noteResult(bool succeeded);
    bool run();
    void requestCheck(bool onSchedule);
    void configure(const juce::String& productId, const juce::String& runningVersion, const juce::String& address);
    Info info() const;
    juce::int64 checkedAt() const;
    Checker::Backoff backoff() const;

    void setTransport(Checker::Transport replacement);
    void setClock(Checker::Clock monotonicMs);
    void setWallClock(Checker::Clock millisecondsSince1970);
    void setDeadline(int milliseconds);

    std::atomic<bool> busy { false }; // from a check's start until its result is recorded

    class ExitListener : public juce::WebInputStream::Listener
    {
    public:
        explicit ExitListener(CheckState& s) : state(s) {}
        bool postDataSendProgress(juce::WebInputStream&, int, int) override;

    private:
        CheckState& state;
    };

private:
    struct Reply
    {
        juce::String body;
        bool succeeded = false;
    };

    Reply fetch(const juce::URL& url);
    Reply fetchOnce(juce::URL& url, ExitListener& listener, bool& redirected);
    void cancelActiveRequest();
    bool stopping() const;
    juce::int64 monotonicNow() const;
    juce::int64 wallNow() const;
    void announce();

    juce::CriticalSection stateLock, requestLock; // recursive, priority-inheriting
    juce::WebInputStream* activeRequest = nullptr;
    juce::String product, version, endpoint;
    const juce::String keyPrefix { "updates." };
    Checker::Transport transport;
    Checker::Clock clock, wallClock;
    int deadline = Checker::deadlineMs;
    juce::int64 nextAttempt = 0;
    int failures = 0;
    Info current;
    juce::int64 checked = 0;
    mutable loomkit::ui::Settings settings;
    std::shared_ptr<RequestWorker> worker; // guarded by requestLock where it changes

    std::mutex ownerLock;
    Checker* owner; // null once the checker is gone

    JUCE_DECLARE_NON_COPYABLE(CheckState)
};

} // namespace tamrel::updates::detail
