/*
 * Sizes an audio plugin editor to fit its constrainer and the desktop, and stores the sizes the
 * user picks. restore must run first: it sets the ready flag that resize events and saves depend
 * on, then passes the stored size through fitToSpace to requestSize. If the parent matched the
 * editor's size before, the request stays pending and pollRequest judges the host's answer, at
 * once and then from the timer. Other resizes arrive through the component listener, set dirty,
 * and are written by saveNow on a later tick. One timer serves waiting, saving, retrying and
 * watching the desktop.
 */
#include "loomkit/ui/EditorSize.h"

#include "loomkit/ui/MouseButtons.h"

#include <cmath>

namespace loomkit::ui
{

namespace
{

constexpr double hostAnswerMs = 1000.0;
constexpr int watchPeriodMs = 100;
constexpr int savePeriodMs = 300;
constexpr int desktopPeriodMs = 500;
constexpr int retryPeriodMs = 1000;

// Taken off each side, so a user area of 1920 by 1040 leaves 1888 by 976.
constexpr int insetX = 16;
constexpr int insetY = 32;

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

bool fits(juce::Point<int> size, juce::Point<int> space)
{
    return size.x <= space.x && size.y <= space.y;
}

std::vector<detail::DisplayArea> desktopDisplays()
{
    std::vector<detail::DisplayArea> out;
    for (const auto& d : juce::Desktop::getInstance().getDisplays().displays)
        out.push_back({ d.totalArea, d.userArea });
    return out;
}

} // namespace

namespace detail
{

// Picks the display that shares the largest area with the editor. The best overlap starts at -1,
// so an editor outside every display still gets one, the last; only an empty list gives no result.
std::optional<juce::Rectangle<int>> usableAreaFor(juce::Rectangle<int> screenArea,
                                                  const std::vector<DisplayArea>& displays)
{
    const DisplayArea* best = nullptr;
    juce::int64 bestOverlap = -1;
    for (const auto& d : displays)
    {
        const auto overlap = screenArea.getIntersection(d.total);
        // Widened before multiplying, so the product cannot overflow an int.
        const auto area = static_cast<juce::int64>(overlap.getWidth()) * overlap.getHeight();
        if (area >= bestOverlap) // on a tie the later display wins
        {
            bestOverlap = area;
            best = &d;
        }
    }
    if (best == nullptr)
        return std::nullopt;

    const auto& u = best->user;
    return juce::Rectangle<int>(u.getX() + insetX, u.getY() + insetY, std::max(u.getWidth() - 2 * insetX, 0),
                                std::max(u.getHeight() - 2 * insetY, 0));
}

} // namespace detail

EditorSize::EditorSize(juce::AudioProcessorEditor& editorToUse, juce::String productKeyToUse,
                       juce::Point<int> baseSizeToUse)
    : displays(desktopDisplays), baseSize(baseSizeToUse), editor(editorToUse), productKey(std::move(productKeyToUse))
{
    editor.addComponentListener(this);
}

EditorSize::~EditorSize()
{
    // Cleared first, so a requestSize or pollRequest still on the stack sees its weak reference go
    // null and stops touching members.
    masterReference.clear();
    closing = true;
    stopTimer();
    editor.removeComponentListener(this);

    // The last size the user made is stored when the editor closes.
    if (dirty && !pending && juce::MessageManager::existsAndIsCurrentThread())
        saveNow();
}

juce::Point<int> EditorSize::editorSize() const
{
    return { editor.getWidth(), editor.getHeight() };
}

// The parent's size in editor coordinates, given only when both share a top left corner. An editor
// at (10, 0) sees its parent start at -10 and gets no answer.
std::optional<juce::Point<int>> EditorSize::hostContainer() const
{
    auto* parent = editor.getParentComponent();
    if (parent == nullptr)
        return std::nullopt;
    const auto area = editor.getLocalArea(parent, parent->getLocalBounds());
    if (area.getPosition() != juce::Point<int>() || area.isEmpty())
        return std::nullopt;
    return juce::Point<int>(area.getWidth(), area.getHeight());
}

// A pending request outranks an unsaved size, which outranks the desktop watch. Starting a running
// timer restarts its countdown, so each resize in a drag puts the save off again.
void EditorSize::updateTimer()
{
    if (closing)
        return;
    if (pending)
        startTimer(watchPeriodMs);
    else if (dirty)
        startTimer(saveFailed ? retryPeriodMs : savePeriodMs);
    else if (ready && editor.getPeer() != nullptr)
        startTimer(desktopPeriodMs);
    else
        stopTimer();
}

juce::Point<int> EditorSize::clamped(juce::Point<int> size) const
{
    auto* constrainer = editor.getConstrainer();
    if (constrainer == nullptr)
        return { std::max(size.x, 1), std::max(size.y, 1) };

    // Unlike std::clamp, this accepts a minimum above the maximum: with limits 600 and 400, 500
    // becomes 600 and 700 becomes 400.
    const auto limit = [](int v, int lo, int hi) { return std::max(v < lo ? lo : std::min(v, hi), 0); };
    const auto minW = constrainer->getMinimumWidth(), maxW = constrainer->getMaximumWidth();
    const auto minH = constrainer->getMinimumHeight(), maxH = constrainer->getMaximumHeight();

    juce::Rectangle<int> bounds(editor.getX(), editor.getY(), limit(size.x, minW, maxW), limit(size.y, minH, maxH));
    // Only the bottom and right edges stretch; limits that never bind: this applies the aspect ratio.
    constexpr int huge = 1 << 29;
    constrainer->checkBounds(bounds, editor.getBounds(), { -huge, -huge, 2 * huge, 2 * huge }, false, false, true,
                             true);

    // Limited again, because applying the aspect ratio can push a side past its limits.
    return { std::max(limit(bounds.getWidth(), minW, maxW), 1), std::max(limit(bounds.getHeight(), minH, maxH), 1) };
}

std::optional<juce::Point<int>> EditorSize::availableSpace() const
{
    if (editor.getPeer() == nullptr || !editor.isShowing() || !displays)
        return std::nullopt;

    const auto area = detail::usableAreaFor(editor.getScreenBounds(), displays());
    if (!area)
        return std::nullopt;

    // In the editor's own coordinates, so a scale between window and editor counts.
    const auto local = editor.getLocalArea(nullptr, *area);
    return juce::Point<int>(std::max(local.getWidth(), 1), std::max(local.getHeight(), 1));
}

// Returns the size to use and sets notice to match. Without a known space only the constrainer's
// limits apply and the notice is cleared.
juce::Point<int> EditorSize::fitToSpace(juce::Point<int> wanted, std::optional<juce::Point<int>> space)
{
    if (!space)
    {
        notice.clear();
        return clamped(wanted);
    }

    auto target = clamped(wanted);
    if (!fits(target, *space))
    {
        // Cutting each side separately keeps the most area, but the aspect ratio may enlarge a
        // side again, hence the second check.
        const auto c = target;
        target = clamped({ std::min(c.x, space->x), std::min(c.y, space->y) });
        if (!fits(target, *space))
        {
            // The largest scale of c that fits, in parts per million.
            auto best = clamped({ 1, 1 });
            // Binary search that keeps the largest scale that fitted: 1000 by 800 is first tried
            // at 500 by 400, then larger or smaller. If no scale fits, the smallest allowed size
            // remains.
            juce::int64 lo = 0, hi = 1000000;
            while (lo <= hi)
            {
                const auto mid = lo + (hi - lo) / 2;
                const auto scaled = clamped({ static_cast<int>(std::lround(c.x * static_cast<double>(mid) / 1e6)),
                                              static_cast<int>(std::lround(c.y * static_cast<double>(mid) / 1e6)) });
                if (fits(scaled, *space))
                {
                    best = scaled;
                    lo = mid + 1;
                }
                else
                {
                    hi = mid - 1;
                }
            }
            target = best;
        }
    }

    if (!fits(target, *space))
        notice = minimumTooLargeNotice;
    else if (target != wanted)
        notice = fittedNotice;
    else
        notice.clear();
    return target;
}

void EditorSize::restore()
{
    if (!juce::MessageManager::existsAndIsCurrentThread())
        return;

    settings.refresh();
    const auto prefix = "editor." + productKey + ".";
    const juce::Point<int> stored(settings.getIntValue(prefix + "width", baseSize.x),
                                  settings.getIntValue(prefix + "height", baseSize.y));
    const auto c = clamped(stored);
    // Counts as already saved, so an unchanged size is not written back.
    lastSaved = c;
    ready = true;

    const auto space = availableSpace();
    lastSpace = space;
    // Not persisted: a size reduced for a small screen must not replace the stored one.
    requestSize(fitToSpace(c, space), false);
}

// Returns false when this object was destroyed during the resize; the caller must then return
// without touching any member.
bool EditorSize::requestSize(juce::Point<int> size, bool persist)
{
    // Read before resizing, since the host may change its container inside setSize.
    auto host = hostContainer();
    auto before = editorSize();
    auto hostBefore = host.value_or(juce::Point<int>());
    bool hostKnown = host.has_value();

    if (pending)
    {
        // A chain of requests: a refusal goes back to the size before all of them.
        before = pending->before;
        // If 800 by 600 goes to 1000 by 750 and then 1200 by 900 before the host answers, a
        // refusal returns to 800 by 600.
        hostBefore = pending->hostBefore;
        hostKnown = true;
        pending.reset();
    }

    dirty = false;
    saveFailed = false;
    if (persist)
    {
        expected.reset();
        noticeAtRequest.clear();
    }
    else
    {
        // Remembered so the listener and saveNow can tell this size from one the user chose.
        expected = size;
        noticeAtRequest = notice;
    }

    // A container that did not match the editor beforehand says nothing about the host's answer,
    // so nothing is awaited then.
    if (hostKnown && hostBefore == before && size != before)
        pending = PendingRequest { before, hostBefore, size, nowMs() + hostAnswerMs, persist };

    // setSize calls listeners synchronously, and one of them may delete the editor along with this
    // object.
    const juce::WeakReference<EditorSize> alive(this);
    // Makes componentMovedOrResized ignore the resize made here.
    applying = true;
    editor.setSize(size.x, size.y);
    if (alive == nullptr)
        return false;
    applying = false;

    if (pending)
    {
        if (!pollRequest(nowMs()))
            return false;
    }
    else
    {
        if (editorSize() != size)
            notice = hostKeptNotice;
        dirty = persist;
        if (persist)
            saveNow();
    }

    updateTimer();
    return true;
}

// Settles the pending request, or leaves it until its deadline. Returns false only if this object
// was destroyed while the old size was being put back.
bool EditorSize::pollRequest(double now)
{
    if (!pending)
        return true;

    const auto host = hostContainer();
    const auto cur = editorSize();
    // A copy, because pending is reset before the last use of these values.
    const auto request = *pending;

    if (cur == request.target)
    {
        // The editor has the requested size but its container does not, so the host has not
        // followed yet.
        if (!host || *host != cur)
        {
            if (now < request.deadlineMs)
                return true; // keep waiting for the host
            pending.reset();
            dirty = false;
            if (host && *host == request.hostBefore)
            {
                // The host kept its window: the editor goes back to fit it.
                notice = hostKeptNotice;
                const juce::WeakReference<EditorSize> alive(this);
                applying = true;
                editor.setSize(request.before.x, request.before.y);
                if (alive == nullptr)
                    return false;
                applying = false;
            }
            return true;
        }
    }

    // The host applied the size, or answered with its own.
    const bool save = request.persist && cur != request.before;
    // Something else sized the editor: after a request for 1000 by 750, finding 900 by 675 means
    // the host adjusted it, finding the old size means it refused.
    if (cur != request.target)
    {
        notice = hostAdjustedNotice;
        if (cur == request.before)
            notice = hostKeptNotice;
    }
    // Reset before saving, since saveNow does nothing while a request is pending.
    pending.reset();
    dirty = save;
    if (save)
        saveNow();
    return true;
}

void EditorSize::componentMovedOrResized(juce::Component&, bool, bool wasResized)
{
    if (!ready || applying)
        return;

    // During a pending request a resize belongs to the host's answer, which pollRequest judges.
    if (wasResized && !pending)
    {
        if (expected && editorSize() == *expected)
        {
            notice = noticeAtRequest; // the resize the model asked for
            dirty = false;
        }
        else
        {
            // Once the user has resized, even dragging back to the requested size counts as their
            // choice.
            expected.reset();
            notice.clear();
            dirty = true; // the user resized
            saveFailed = false;
        }
    }
    updateTimer();
}

// Showing, hiding or reparenting can change whether the editor has a peer, which decides if the
// desktop is watched.
void EditorSize::componentVisibilityChanged(juce::Component&)
{
    updateTimer();
}

void EditorSize::componentParentHierarchyChanged(juce::Component&)
{
    updateTimer();
}

// Writes the current size if it is the user's and differs from the last saved one. A failed write
// leaves dirty set, so the timer tries again.
void EditorSize::saveNow()
{
    if (!juce::MessageManager::existsAndIsCurrentThread() || !ready || !dirty || pending)
        return;

    const auto cur = editorSize();
    if ((expected && *expected == cur) || clamped(cur) != cur)
    {
        // A size the model picked, or one outside the limits: not the user's to keep.
        dirty = false;
        updateTimer();
        return;
    }

    if (cur != lastSaved)
    {
        if (!settings.setEditorSize(productKey, cur))
        {
            saveFailed = true;
            // During destruction no retry is scheduled, as the timer must stay stopped.
            if (!closing)
                startTimer(retryPeriodMs);
            return;
        }
        lastSaved = cur;
    }
    dirty = false;
    saveFailed = false;
    updateTimer();
}

void EditorSize::timerCallback()
{
    if (!pollRequest(nowMs()))
        return;

    // No save while the user is still dragging the window's corner.
    if (detail::anyMouseButtonDown() || pending)
    {
        updateTimer();
        return;
    }

    // Saved before any refit, because requestSize clears dirty and would lose the user's size.
    saveNow();
    if (pending)
    {
        updateTimer();
        return;
    }

    const auto space = availableSpace();
    if (space == lastSpace)
    {
        updateTimer();
        return;
    }
    // Stored even when there is no space, so its return counts as a change and triggers a new fit.
    lastSpace = space;
    if (!space)
    {
        updateTimer();
        return;
    }

    const auto cur = editorSize();
    // Fits the current size, not the stored one, so a larger desktop does not grow the editor
    // back.
    if (const auto target = fitToSpace(cur, space); target != cur)
        if (!requestSize(target, false))
            return;
    updateTimer();
}

} // namespace loomkit::ui
