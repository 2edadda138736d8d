/*
 * Checks for a newer version on a background worker and keeps the answer in memory and in the
 * settings. configure supplies the product and version, without which requestCheck starts nothing.
 * The worker calls run, which fetches and parses the reply, stores it and announces it; noteResult
 * then sets the back-off. stateLock guards the configuration, result and back-off, requestLock the
 * worker pointer and the active request, and ownerLock the link to the owner. The worker's own
 * shared reference lets this object outlive the owner, which release cuts off.
 */
#include "updates/CheckState.h"

#include "updates/CappedRead.h"
#include "updates/Endpoint.h"
#include "updates/RequestDeadline.h"
#include "updates/VersionOrder.h"

#include <chrono>

namespace tamrel::updates::detail
{

namespace
{

// A member's text when it is a string or a number; objects, arrays and flags give nothing.
juce::String memberText(const juce::var& value)
{
    return value.isString() || value.isInt() || value.isInt64() || value.isDouble() ? value.toString() : juce::String();
}

bool isRedirect(int status)
{
    // 304 is left out because it names no new address to go to.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The next address of a redirect: absolute, or a path on the same scheme and host.
juce::String resolveLocation(const juce::URL& from, const juce::String& location)
{
    if (location.startsWithIgnoreCase("https://") || location.startsWithIgnoreCase("http://"))
        return location;
    // Taken without the query parameters, so that only scheme, host and path are cut apart below.
    const auto base = from.toString(false);
    const auto scheme = base.upToFirstOccurrenceOf("://", true, false);
    // The scheme keeps its colon but drops both slashes, since the location brings its own.
    if (location.startsWith("//"))
        return scheme.dropLastCharacters(2) + location;
    if (location.startsWithChar('/'))
        return scheme + base.fromFirstOccurrenceOf("://", false, false).upToFirstOccurrenceOf("/", false, false) + location;
    // A relative path without a leading slash is not followed. fetchOnce then sees no redirect,
    // and the empty body makes the request fail.
    return {};
}

} // namespace

CheckState::CheckState(Checker& c) : owner(&c) {}

// Stops the worker without waiting for it: cancel the request, cut the link to the owner, then
// pass the thread to Joiner instead of joining it here.
void CheckState::release()
{
    {
        const juce::ScopedLock held(requestLock);
        if (worker != nullptr && !worker->stopping)
        {
            // fetchOnce clears this pointer under the same lock before it destroys the stream, so
            // the stream still exists during the call.
            if (activeRequest != nullptr)
                activeRequest->cancel();
            worker->stopping = true;
        }
    }
    {
        // Waits for an announce already under way; later ones find null and do not touch the
        // owner.
        const std::lock_guard<std::mutex> held(ownerLock);
        owner = nullptr;
    }
    std::shared_ptr<RequestWorker> leaving;
    {
        const juce::ScopedLock held(requestLock);
        leaving = worker; // kept here too: the worker still reads its stopping flag
    }
    Joiner::instance().adopt(std::move(leaving));
}

void CheckState::announce()
{
    const std::lock_guard<std::mutex> held(ownerLock);
    if (owner != nullptr)
        owner->sendChangeMessage();
}

bool CheckState::ExitListener::postDataSendProgress(juce::WebInputStream&, int, int)
{
    return !state.stopping();
}

juce::String CheckState::key(const char* field) const
{
    // configure calls this with the lock already held, which works because a juce::CriticalSection
    // can be entered again by the same thread.
    const juce::ScopedLock held(stateLock);
    return keyPrefix + product + "." + field;
}

bool CheckState::updateAvailable() const
{
    // One copy, so both fields belong to the same moment even if the worker stores a new result
    // meanwhile.
    const auto snapshot = info();
    if (snapshot.latest.isEmpty() || snapshot.version.isEmpty())
        return false;
    return compareVersions(snapshot.latest, snapshot.version) > 0;
}

bool CheckState::dismissed() const
{
    const auto snapshot = info();
    if (snapshot.latest.isEmpty())
        return false;
    // A dismissal holds for one version only: when `latest` changes, the stored text no longer
    // matches.
    return settings.getValue(key("dismissed")).toStdString() == snapshot.latest.toStdString();
}

void CheckState::noteResult(bool succeeded)
{
    const juce::ScopedLock held(stateLock);
    if (succeeded)
    {
        failures = 0;
        nextAttempt = 0;
        return;
    }
    const auto previous = failures;
    failures = std::min(previous + 1, 16);
    // The wait doubles with each failure: 1 minute, 2, 4 and so on up to 256 after the ninth, then
    // 6 hours from the tenth on. The limit on the shift keeps the value from overflowing.
    const auto wait = std::min(juce::int64(60000) << std::min(previous, 9), juce::int64(21600000));
    juce::Random random; // seeded afresh from the time and system sources
    // Adds up to a quarter at random, so the first retry falls due after 60 to 75 s and separate
    // installations do not retry in step.
    nextAttempt = monotonicNow() + wait + random.nextInt(static_cast<int>(wait / 4 + 1));
}

void CheckState::requestCheck(bool onSchedule)
{
    if (busy)
        return;
    {
        const juce::ScopedLock held(stateLock);
        if (product.isEmpty() || version.isEmpty())
            return;
        if (onSchedule)
        {
            // The daily test uses wall time because `checked` is kept in the settings across
            // restarts. The back-off uses the monotonic clock, which a change of the system time
            // does not move. A check not on schedule skips both.
            const bool dayPassed = checked < 1 || wallNow() - checked > Checker::day;
            const bool backingOff = nextAttempt > 0 && monotonicNow() < nextAttempt;
            if (!dayPassed || backingOff)
                return;
        }
    }

    // busy is already false, so the previous worker has finished its work and the join only waits
    // for its thread to end.
    if (worker != nullptr)
        worker->join();
    {
        const juce::ScopedLock held(requestLock);
        worker = std::make_shared<RequestWorker>();
    }
    // Set before the start, because the worker clears it when done; set afterwards, a quick worker
    // could leave it true for good.
    busy = true;
    // The captured `self` keeps this object alive while the worker runs, even when the owner has
    // gone.
    const bool started = worker->start([this, self = shared_from_this()]
    {
        bool succeeded = false;
        try
        {
            succeeded = run();
        }
        catch (...)
        {
            succeeded = false;
        }
        // Comes before busy is cleared, so the next scheduled request already sees the new
        // back-off.
        noteResult(succeeded);
        busy = false;
    });
    if (!started)
    {
        busy = false;
        // A thread that would not start counts as a failed check, so scheduled requests back off
        // from this too.
        noteResult(false);
    }
}

void CheckState::configure(const juce::String& productId, const juce::String& runningVersion, const juce::String& address)
{
    const juce::ScopedLock held(stateLock);
    product = productId;
    version = runningVersion;
    endpoint = address;
    // key reads `product`, so the assignments above must come first. This restores the last known
    // result without any request.
    current = { product, version, settings.getValue(key("latest")), settings.getValue(key("page")),
                settings.getValue(key("download")) };
    checked = settings.getValue(key("checkedAt"), "0").getLargeIntValue();
}

Info CheckState::info() const
{
    const juce::ScopedLock held(stateLock);
    return current;
}

juce::int64 CheckState::checkedAt() const
{
    const juce::ScopedLock held(stateLock);
    return checked;
}

Checker::Backoff CheckState::backoff() const
{
    const juce::ScopedLock held(stateLock);
    return { failures, nextAttempt };
}

void CheckState::setTransport(Checker::Transport replacement)
{
    const juce::ScopedLock held(stateLock);
    transport = std::move(replacement);
}

void CheckState::setClock(Checker::Clock monotonicMs)
{
    const juce::ScopedLock held(stateLock);
    clock = std::move(monotonicMs);
}

void CheckState::setWallClock(Checker::Clock millisecondsSince1970)
{
    const juce::ScopedLock held(stateLock);
    wallClock = std::move(millisecondsSince1970);
}

void CheckState::setDeadline(int milliseconds)
{
    const juce::ScopedLock held(stateLock);
    deadline = milliseconds;
}

juce::int64 CheckState::monotonicNow() const
{
    // The lock stays held while a replacement clock runs, so that clock must not wait for a thread
    // that needs this lock.
    const juce::ScopedLock held(stateLock);
    if (clock)
        return clock();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

juce::int64 CheckState::wallNow() const
{
    const juce::ScopedLock held(stateLock);
    return wallClock ? wallClock() : juce::Time::currentTimeMillis();
}

bool CheckState::stopping() const
{
    const juce::ScopedLock held(requestLock);
    return worker != nullptr && worker->stopping;
}

// Run by the deadline. It raises the same flag as release, so the rest of the check ends as a
// failure, and a second call does nothing.
void CheckState::cancelActiveRequest()
{
    const juce::ScopedLock held(requestLock);
    if (worker == nullptr || worker->stopping)
        return;
    if (activeRequest != nullptr)
        activeRequest->cancel();
    worker->stopping = true;
}

bool CheckState::run()
{
    juce::String productId, runningVersion, address;
    Checker::Transport replacement;
    {
        // Copied out so that the lock is not held during the network wait.
        const juce::ScopedLock held(stateLock);
        productId = product;
        runningVersion = version;
        address = endpoint;
        replacement = transport;
    }

    const auto url = juce::URL(address)
                         .withParameter("product", productId)
                         .withParameter("platform", Checker::platform)
                         .withParameter("version", runningVersion);
    // A replacement transport stands in for the whole fetch, including its deadline and redirects.
    const auto reply = replacement ? [&] { auto [body, ok] = replacement(url); return Reply { body, ok }; }()
                                   : fetch(url);
    // A reply that arrives after a stop is dropped, even if it is complete.
    if (stopping() || !reply.succeeded)
        return false;

    const auto json = juce::JSON::parse(reply.body);
    const auto* object = json.getDynamicObject();
    if (object == nullptr)
        return false;

    // The first of the three names with a text or number wins, in the order latest, macVersion,
    // version.
    auto latest = memberText(object->getProperty("latest"));
    if (latest.isEmpty())
        latest = memberText(object->getProperty("macVersion"));
    if (latest.isEmpty())
        latest = memberText(object->getProperty("version"));
    latest = latest.trim();
    const auto page = memberText(object->getProperty("page")).trim();
    juce::String download;
    if (const auto* links = object->getProperty("download").getDynamicObject())
    {
        download = memberText(links->getProperty(Checker::platform)).trim();
        if (download.isEmpty())
            download = memberText(links->getProperty("mac")).trim();
    }
    // Only the version is required; page and download may stay empty.
    if (latest.isEmpty())
        return false;

    const auto now = wallNow();
    settings.setValue(key("latest"), latest);
    settings.setValue(key("page"), page);
    settings.setValue(key("download"), download);
    settings.setValue(key("checkedAt"), juce::String(now));
    {
        const juce::ScopedLock held(stateLock);
        current = { productId, runningVersion, latest, page, download };
        checked = now;
    }
    // Sent after stateLock is released and the new result is in place.
    announce();
    return true;
}

CheckState::Reply CheckState::fetch(const juce::URL& first)
{
    int milliseconds;
    {
        const juce::ScopedLock held(stateLock);
        milliseconds = deadline;
    }
    // One deadline for the whole request, redirects included.
    const RequestDeadline watchdog(milliseconds, [this] { cancelActiveRequest(); });
    ExitListener listener(*this);
    auto url = first;
    // The count is of redirects followed: a maximum of 3 allows four requests, and a redirect from
    // the fourth gives up.
    for (int hop = 0;; ++hop)
    {
        bool redirected = false;
        auto reply = fetchOnce(url, listener, redirected);
        if (!redirected)
            return reply;
        // Each hop must pass the same address rule as the endpoint: no step down to plain
        // http, no foreign scheme.
        if (hop >= Checker::maxRedirects || !endpoint::isAllowed(url.toString(true)))
            return {};
    }
}

CheckState::Reply CheckState::fetchOnce(juce::URL& url, ExitListener& listener, bool& redirected)
{
    auto stream = std::make_unique<juce::WebInputStream>(url, false);
    stream->withExtraHeaders("Accept: application/json")
        .withConnectionTimeout(Checker::connectionTimeoutMs)
        .withNumRedirectsToFollow(0); // followed here, so that every hop is checked
    {
        // Registered before stopping is tested below: a cancel either finds this stream or has
        // already set the flag that the test sees.
        const juce::ScopedLock held(requestLock);
        activeRequest = stream.get();
    }

    Reply reply;
    juce::MemoryBlock body;
    if (!stopping() && stream->connect(&listener))
    {
        const auto status = stream->getStatusCode();
        if (status == 200)
            body = readCapped(*stream, [this] { return stopping(); }, Checker::bodyLimit);
        else if (isRedirect(status))
        {
            const auto next = resolveLocation(url, stream->getResponseHeaders()["Location"].trim());
            if (next.isNotEmpty())
            {
                // `url` belongs to the caller's loop, which checks the new address before asking
                // for it.
                url = juce::URL(next);
                redirected = true;
            }
        }
    }
    reply.body = textOf(body);
    // A body cut short by a stop may still hold text, so the flag is tested again here. Statuses
    // other than 200 leave the body empty and fail as well.
    reply.succeeded = !stopping() && reply.body.isNotEmpty();

    {
        // The pointer must be cleared before the stream is destroyed, or a cancel from another
        // thread could reach a deleted object.
        const juce::ScopedLock held(requestLock);
        activeRequest = nullptr;
    }
    stream.reset();
    return reply;
}

} // namespace tamrel::updates::detail
