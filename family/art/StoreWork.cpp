// The art store's work: the keyed queue on two workers, the message thread's drain pass
// that performs the workers' master decodes, retries, parked jobs, waiting painters, and
// the holders that trim the caches.
#include "family/art/Store.h"

#include <algorithm>

namespace tamrel::family::art
{

// Returned by reference so that a scope can install its slot and later put back the previous one.
// It is null until something on this thread sets it.
juce::String*& Store::Deferring::current() noexcept
{
    thread_local juce::String* slot = nullptr;
    return slot;
}

bool& Store::MastersOnly::active() noexcept
{
    thread_local bool only = false;
    return only;
}

int& Store::Attempt::depth() noexcept
{
    thread_local int depth = 0;
    return depth;
}

Store::Job*& Store::Job::current() noexcept
{
    thread_local Job* job = nullptr;
    return job;
}

// The link between deferToMain, which raises it deep inside a job, and runJob, which reads it once
// the work returns.
bool& Store::wantsMain() noexcept
{
    thread_local bool wants = false;
    return wants;
}

// Asks without creating, since merely checking must not bring a message manager into being.
bool Store::loopExists() noexcept
{
    return juce::MessageManager::getInstanceWithoutCreating() != nullptr;
}

double Store::now() noexcept
{
    return juce::Time::getMillisecondCounterHiRes();
}

//==============================================================================
void Store::queue(const juce::String& key, Work work, bool park)
{
    {
        const juce::ScopedLock held(mutex);
        // The key stays in queued through running, parking and retries, and only finish or trim
        // removes it. Repeated requests are dropped until then.
        if (closing || ! queued.insert(key).second)
            return; // one job per key at a time
        if (pool == nullptr)
            pool = std::make_unique<juce::ThreadPool>(2);
        if (park)
            parked.push_back({ key, std::move(work) });
        else
        {
            // Parked jobs are not counted, so they cannot keep quiet() false and thereby block
            // their own release. finish makes the same distinction.
            ++inFlight;
            lastActivity = now();
        }
    }
    if (park)
        postDrain();
    else
        run(key, std::move(work), 0, false);
}

void Store::run(const juce::String& key, Work work, int attempt, bool isParked)
{
    juce::ThreadPool* workers = nullptr;
    {
        const juce::ScopedLock held(mutex);
        if (closing || pool == nullptr)
        {
            // The job will not run, so its key and count are given back here.
            finish(key, isParked);
            return;
        }
        workers = pool.get();
    }
    workers->addJob([this, key, work = std::move(work), attempt, isParked] { runJob(key, work, attempt, isParked); });
}

// The caller must hold the mutex. Erasing the key lets the same work be queued again.
void Store::finish(const juce::String& key, bool isParked)
{
    queued.erase(key);
    if (! isParked)
    {
        inFlight = std::max(0, inFlight - 1);
        lastActivity = now();
    }
}

// Runs the work once and decides between finishing and retrying. A job that raised wantsMain is
// set aside with the master keys it asked for, and drainMain runs it again once those have left
// the needs list.
void Store::runJob(const juce::String& key, const Work& work, int attempt, bool isParked)
{
    // The pool cannot name its threads; the job names the one it runs on (Linux keeps 15 bytes).
    juce::Thread::setCurrentThreadName(juce::String("Tamrel family art").substring(0, 15));

    // The thread's flag and job are saved and restored around the work, so this job sees only its
    // own deferrals. The flag has to be read before it is restored.
    const bool savedWants = wantsMain();
    wantsMain() = false;
    ++Attempt::depth();
    Job context;
    context.parked = isParked;
    auto* const savedJob = Job::current();
    Job::current() = &context;
    work(*this);
    const bool deferred = wantsMain();
    Job::current() = savedJob;
    --Attempt::depth();
    wantsMain() = savedWants;

    // Attempts count from 0, so attempts 0 to 7 may be retried and the one numbered 8 is the last:
    // nine runs at most. After that the job finishes even if it still wants a decode.
    if (deferred && attempt <= 7)
    {
        {
            const juce::ScopedLock held(mutex);
            if (closing)
            {
                finish(key, isParked);
                return;
            }
            // finish is not called here, so the key stays reserved and an unparked job stays
            // counted in flight while it waits.
            retries.push_back({ key, work, attempt, isParked, std::move(context.wanted) });
        }
        postDrain();
        return;
    }

    {
        const juce::ScopedLock held(mutex);
        finish(key, isParked);
    }
    // waiters is handled without the lock, so the repaint is sent to the message thread. The store
    // is looked up again there because it may be gone when the message arrives.
    juce::MessageManager::callAsync([]
    {
        if (auto* store = getIfExists())
            store->completed();
    });
}

void Store::completed()
{
    // The list is emptied first, so a component that registers again while repainting enters a
    // fresh list for the next completion.
    auto list = std::exchange(waiters, {});
    if (list.empty())
        return;
    {
        const juce::ScopedLock held(mutex);
        // Restarts the quiet period, which keeps parked work away from the repaints requested
        // below.
        lastActivity = now();
    }
    // Components deleted while waiting yield null and are skipped.
    for (auto& w : list)
        if (auto* c = w.component.getComponent())
        {
            if (w.area.isEmpty())
                c->repaint();
            else if (const auto area = w.area.getIntersection(c->getLocalBounds()); ! area.isEmpty())
                c->repaint(area);
        }
}

void Store::await(juce::Component& component, juce::Rectangle<int> area)
{
    for (auto& w : waiters)
        if (w.component.getComponent() == &component)
        {
            // An empty area stands for the whole component, so it absorbs any other. Otherwise the
            // areas are joined: x 0 to 10 and x 20 to 30 become x 0 to 30.
            w.area = (w.area.isEmpty() || area.isEmpty()) ? juce::Rectangle<int>() : w.area.getUnion(area);
            return;
        }
    waiters.push_back({ &component, area });
}

// Keeps needs ordered with urgent entries first, in order of arrival, and parked ones behind them.
// drainMain relies on this when it looks only at the front entry.
void Store::deferToMain(const juce::String& key, const void* data, int size)
{
    bool post = false;
    {
        const juce::ScopedLock held(mutex);
        auto* job = Job::current();
        const bool fromParked = job != nullptr && job->parked;
        auto firstParked = [this] { return std::find_if(needs.begin(), needs.end(), [](const Need& n) { return n.parked; }); };
        const auto present = std::find_if(needs.begin(), needs.end(), [&key](const Need& n) { return n.key == key; });
        if (present == needs.end())
        {
            if (fromParked)
                needs.push_back({ key, data, size, true });
            else
            {
                // Inserting before the first parked need puts B into [A, P] as [A, B, P] when P is
                // parked.
                needs.insert(firstParked(), { key, data, size, false });
                lastActivity = now();
            }
            post = true;
        }
        else if (! fromParked && present->parked)
        {
            // An urgent request overtakes the parked ones.
            auto need = *present;
            need.parked = false;
            // Erasing invalidates the iterators, so the need was copied beforehand and the first
            // parked position is searched for again.
            needs.erase(present);
            needs.insert(firstParked(), need);
            lastActivity = now();
            post = true;
        }
        // Recorded even when the need was already listed, because this job has to wait for the
        // same decode.
        if (job != nullptr)
            job->wanted.push_back(key);
    }
    wantsMain() = true;
    if (post)
        postDrain();
}

void Store::postDrain()
{
    // Further requests are folded into the message already under way.
    if (drainPosted.exchange(true))
        return;
    const bool posted = juce::MessageManager::callAsync([]
    {
        if (auto* store = getIfExists())
        {
            // Cleared before the pass, so a need added while it runs can post another.
            store->drainPosted = false;
            store->drainMain();
        }
    });
    if (! posted)
        drainPosted = false;
}

// Read with the mutex held, as drainMain does. Urgent jobs awaiting a retry still count in
// inFlight, so they hold back parked work too.
bool Store::quiet() const
{
    return inFlight == 0 && waiters.empty() && now() - lastActivity >= 100.0;
}

void Store::drainMain()
{
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    // With a message manager present, only its thread may drain. Without one, the calling thread
    // does the work.
    if (messages != nullptr && ! messages->isThisTheMessageThread())
        return;

    std::optional<Need> first;
    std::optional<Parked> release;
    {
        const juce::ScopedLock held(mutex);
        // Urgent needs are taken at once. Otherwise, and only in quiet, the pass takes one parked
        // need or, if there is none, releases one parked job, so background work trickles through.
        if (! needs.empty() && ! needs.front().parked)
        {
            first = needs.front();
            needs.erase(needs.begin());
        }
        else if (quiet())
        {
            if (! needs.empty())
            {
                first = needs.front();
                needs.erase(needs.begin());
            }
            else if (! parked.empty())
            {
                release = std::move(parked.front());
                parked.erase(parked.begin());
            }
        }
    }

    if (first)
    {
        // About 8 ms of decoding per pass; one low-priority decode at most.
        const double start = now();
        const Deferring none(nullptr);
        auto need = *first;
        for (;;)
        {
            (void) decodeOnce(need.key, need.data, need.size);
            // The time is checked after each decode, so a pass always makes progress. With decodes
            // of 5 ms, the second ends at 10 ms and closes the pass. The lock below is taken only
            // to pick the next need, never during decoding.
            if (need.parked || now() - start >= 8.0)
                break;
            const juce::ScopedLock held(mutex);
            if (needs.empty() || needs.front().parked)
                break;
            need = needs.front();
            needs.erase(needs.begin());
        }
    }

    std::vector<Retry> ready;
    bool urgent = false, waiting = false;
    {
        const juce::ScopedLock held(mutex);
        // A retry is held while any key it wanted is still listed. Leaving the list means the
        // decode was attempted, not that it succeeded.
        auto stillNeeded = [this](const Retry& r)
        {
            return std::any_of(r.wanted.begin(), r.wanted.end(), [this](const juce::String& key)
                               { return std::any_of(needs.begin(), needs.end(), [&key](const Need& n) { return n.key == key; }); });
        };
        std::vector<Retry> kept;
        for (auto& r : retries)
            (stillNeeded(r) ? kept : ready).push_back(std::move(r));
        retries = std::move(kept);
        // Every retry kept above has a need in the list, so one of these flags is set and the
        // timer will bring another pass for it.
        urgent = std::any_of(needs.begin(), needs.end(), [](const Need& n) { return ! n.parked; });
        waiting = ! parked.empty() || std::any_of(needs.begin(), needs.end(), [](const Need& n) { return n.parked; });
    }
    // Started outside the lock, with the attempt number raised so that the limit in runJob is
    // eventually reached.
    for (auto& r : ready)
        run(r.key, std::move(r.work), r.attempt + 1, r.parked);
    if (release)
        run(release->key, std::move(release->work), 0, true);

    if (messages != nullptr)
    {
        // Urgent needs call for the next pass almost at once. Parked work only needs polling until
        // the store falls quiet.
        if (urgent)
            drainTimer.startTimer(1);
        else if (waiting)
            drainTimer.startTimer(16);
        else
            drainTimer.stopTimer();
    }
}

//==============================================================================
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
    // Only a departing holder can make images disposable, so arrivals need no check.
    if (editorChange >= 0 && instanceChange >= 0)
        return;

    if (juce::MessageManager::existsAndIsCurrentThread())
        checkHolders();
    else
        juce::MessageManager::callAsync(&Store::checkHolders); // dropped when no message loop runs
}

// Reads the counts when it runs, not when it was posted, so an editor opened in between keeps the
// images. With no instances left everything is trimmed; with some left, only the editors' masters
// go.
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

void Store::releaseEditorImages()
{
    const juce::ScopedLock held(mutex);
    for (auto& key : editorMasters)
        masters.remove(key);
}

// Parked keys are released from queued so that the same work can be requested again. inFlight
// stays as it is because those jobs were never counted. Running jobs, retries and needs are left
// to complete.
void Store::trim()
{
    const juce::ScopedLock held(mutex);
    sprites.clear();
    decks.clear();
    masters.clear();
    natives.clear();
    nativeBytes = 0;
    recentDecks.clear();
    for (auto& p : parked)
        queued.erase(p.key);
    parked.clear();
    trimCount.fetch_add(1);
}

// Reads everything under one lock, so the figures describe a single moment.
Store::Counts Store::counts()
{
    const juce::ScopedLock held(mutex);
    Counts c;
    c.queued = (int) queued.size();
    c.inFlight = inFlight;
    c.parked = (int) parked.size();
    c.retries = (int) retries.size();
    c.needs = (int) needs.size();
    c.failed = (int) failed.size();
    c.waiters = (int) waiters.size();
    return c;
}

bool Store::isFailed(const juce::String& masterKey)
{
    const juce::ScopedLock held(mutex);
    return failed.count(masterKey) != 0;
}

} // namespace tamrel::family::art
