#pragma once

#include "loomkit/ui/Settings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <optional>
#include <vector>

namespace loomkit::ui
{

namespace detail
{

// One display as the window-size model sees it.
struct DisplayArea
{
    juce::Rectangle<int> total;
    juce::Rectangle<int> user; // without menu bar and dock
};

// The usable room for a window at `screenArea`: the user area of the display
// holding most of it (the later one on a tie), inset 16 px left and right and
// 32 px top and bottom. Empty without displays.
std::optional<juce::Rectangle<int>> usableAreaFor(juce::Rectangle<int> screenArea,
                                                  const std::vector<DisplayArea>& displays);

} // namespace detail

// Makes the editor's window size stick and stay sane: restores the size this
// user last chose for the product, fits the window to its display, asks the
// host for sizes and watches whether it applied them, and stores a size only
// when the user settled it. Sizes picked only to fit a display are never stored.
class EditorSize : private juce::ComponentListener, private juce::Timer
{
public:
    struct PendingRequest
    {
        juce::Point<int> before;     // the editor's size before the first of a chain of requests
        juce::Point<int> hostBefore; // the host container's size then
        juce::Point<int> target;
        double deadlineMs = 0.0;     // millisecond counter: request time + 1000
        bool persist = false;
    };

    static constexpr const char* fittedNotice = "Window fitted to this display";
    static constexpr const char* minimumTooLargeNotice = "Minimum window size exceeds this display";
    static constexpr const char* hostKeptNotice = "Host kept the current window size";
    static constexpr const char* hostAdjustedNotice = "Host adjusted the window size";

    EditorSize(juce::AudioProcessorEditor& editor, juce::String productKey, juce::Point<int> baseSize);
    ~EditorSize() override;

    // Once, at the end of the editor's construction: the stored size, fitted.
    void restore();

    // false only when the model was destroyed while the host handled the resize.
    bool requestSize(juce::Point<int> size, bool persist);

    juce::Point<int> clamped(juce::Point<int> size) const;
    std::optional<juce::Point<int>> availableSpace() const;
    juce::Point<int> fitToSpace(juce::Point<int> wanted, std::optional<juce::Point<int>> space);
    void saveNow();
    bool pollRequest(double nowMs);
    void updateTimer();

    // The displays availableSpace looks at; the desktop's by default.
    std::function<std::vector<detail::DisplayArea>()> displays;

    const juce::Point<int> baseSize;
    juce::String notice; // the outcome of the last size action; the controller sheet sets it too

    juce::Point<int> lastSavedSize() const noexcept { return lastSaved; }
    const std::optional<PendingRequest>& pendingRequest() const noexcept { return pending; }
    bool isDirty() const noexcept { return dirty; }
    bool isReady() const noexcept { return ready; }
    int timerPeriodMs() const noexcept { return isTimerRunning() ? getTimerInterval() : 0; }

private:
    void componentMovedOrResized(juce::Component& component, bool wasMoved, bool wasResized) override;
    void componentVisibilityChanged(juce::Component& component) override;
    void componentParentHierarchyChanged(juce::Component& component) override;
    void timerCallback() override;

    juce::Point<int> editorSize() const;
    std::optional<juce::Point<int>> hostContainer() const;

    juce::AudioProcessorEditor& editor;
    const juce::String productKey;
    Settings settings;
    juce::Point<int> lastSaved;
    std::optional<juce::Point<int>> lastSpace;
    std::optional<juce::Point<int>> expected;
    std::optional<PendingRequest> pending;
    juce::String noticeAtRequest;
    bool ready = false;
    bool applying = false;
    bool dirty = false;
    bool saveFailed = false;
    bool closing = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE(EditorSize)
    JUCE_DECLARE_NON_COPYABLE(EditorSize)
};

} // namespace loomkit::ui
