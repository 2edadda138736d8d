#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tamrel::updates::detail
{

// The thread of one update check. Whoever holds the record last joins the thread (never
// the thread itself: see Joiner).
class RequestWorker
{
public:
    RequestWorker() = default;
    ~RequestWorker();

    // Launches the thread, which names itself and runs `body`. False when the worker
    // was started before or the thread could not be created; `body` then never runs.
    bool start(std::function<void()> body);

    // Waits for the thread to end; nothing when it never started or was joined.
    void join();

    // The thread has run its body to the end (it may still be leaving).
    bool hasFinished() const noexcept { return finished.load(); }

    const juce::String name { "Tamrel update check" };
    std::atomic<bool> stopping { false }; // once set, the check gives up
    bool started = false;

private:
    std::atomic<bool> finished { false };
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE(RequestWorker)
};

// Joins the workers of checkers that are gone. A cancelled request can sit for up to a
// second inside the web stream's wait, which cancelling does not cut short; the message
// thread hands such a worker over here instead of waiting for it. Finished workers are
// joined whenever another is handed over, the rest when the library is unloaded.
class Joiner
{
public:
    static Joiner& instance();

    void adopt(std::shared_ptr<RequestWorker> worker);

    // How many handed-over workers have not been joined yet.
    int pending();

    ~Joiner();

private:
    Joiner() = default;
    void joinFinished();

    std::mutex lock;
    std::vector<std::shared_ptr<RequestWorker>> workers;
};

} // namespace tamrel::updates::detail
