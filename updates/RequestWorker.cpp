/*
 * Runs one function on a named thread and leaves the joining to another thread. The thread sets
 * its finished flag as its last step, and Joiner reads that flag to tell workers it can join
 * almost at once from those it must keep. Later adopt() and pending() calls sweep the kept ones,
 * and Joiner's destructor waits for the rest.
 */
#include "updates/RequestWorker.h"

#include <pthread.h>
#include <system_error>

namespace tamrel::updates::detail
{

RequestWorker::~RequestWorker()
{
    if (thread.joinable() && thread.get_id() == std::this_thread::get_id())
        thread.detach(); // the last holder is the thread itself, which is leaving
    join();
}

bool RequestWorker::start(std::function<void()> body)
{
    if (started)
        return false;
    // Set before the launch, so a failed launch uses the worker up too.
    started = true;
    try
    {
        thread = std::thread([this, threadName = name.toStdString(), body = std::move(body)]() mutable
        {
            // Linux keeps 15 bytes of a thread's name.
            pthread_setname_np(pthread_self(), threadName.substr(0, 15).c_str());
            body();
            body = nullptr; // what the body holds goes before the thread counts as finished
            finished = true;
        });
    }
    catch (const std::system_error&)
    {
        return false;
    }
    return true;
}

void RequestWorker::join()
{
    // A thread cannot join itself, so a call from the worker's own thread returns without waiting.
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
        thread.join();
}

Joiner& Joiner::instance()
{
    static Joiner joiner;
    return joiner;
}

void Joiner::adopt(std::shared_ptr<RequestWorker> worker)
{
    joinFinished();
    if (worker == nullptr)
        return;
    if (worker->hasFinished() || !worker->started)
    {
        worker->join();
        return;
    }
    const std::lock_guard<std::mutex> held(lock);
    workers.push_back(std::move(worker));
}

int Joiner::pending()
{
    joinFinished();
    const std::lock_guard<std::mutex> held(lock);
    return static_cast<int>(workers.size());
}

void Joiner::joinFinished()
{
    // Finished workers are moved out under the lock but joined after it is released, so other
    // threads can hand workers over meanwhile.
    std::vector<std::shared_ptr<RequestWorker>> done;
    {
        const std::lock_guard<std::mutex> held(lock);
        for (auto it = workers.begin(); it != workers.end();)
        {
            if ((*it)->hasFinished())
            {
                done.push_back(std::move(*it));
                it = workers.erase(it);
            }
            else
            {
                ++it;
            }
        }
    }
    for (auto& worker : done)
        worker->join();
}

Joiner::~Joiner()
{
    for (auto& worker : workers)
        worker->join();
}

} // namespace tamrel::updates::detail
