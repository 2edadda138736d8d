#pragma once

#include "loomkit/ui/Settings.h"
#include "updates/Checker.h"

#include <juce_events/juce_events.h>

#include <functional>

namespace tamrel::updates
{

// What the header shows of the checker's answer.
struct Cue
{
    bool shown = false;   // a newer version is known and the user has not put it off
    juce::String latest;  // the newest version ("" when none is known)
    juce::String version; // the running version
    juce::String page;    // the release page of the newest version

    bool operator==(const Cue&) const = default;
};

// The header's side of the update check: it holds the shared checker, sets it up for the
// product, drives the schedule with a 3 Hz timer while the header shows, evaluates the cue
// and tells its listeners when the cue changes. Message thread only.
class Watch : private juce::ChangeListener, private juce::Timer
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void updateCueChanged(const Cue& cue) = 0;
    };

    // `isShowing` says whether the header is on screen; checks are only started then.
    Watch(const juce::String& product, const juce::String& version, std::function<bool()> isShowing);
    ~Watch() override;

    const Cue& cue() const noexcept { return current; }

    void addListener(Listener* listener) { listeners.add(listener); }
    void removeListener(Listener* listener) { listeners.remove(listener); }

    // One step of the timer: evaluates the cue; while the header shows and checks are
    // not switched off, asks the checker for a scheduled check.
    void tick();

    // Recomputes the cue from the checker's answer; listeners hear of a change.
    void evaluate();

    // "Later": puts off the newest version until a different one is reported.
    bool later();

    // "Download": opens the release page, or the maker's downloads page.
    bool download() const;

    Checker& checker() noexcept { return *shared; }

    // Whether the environment switches checks off for this process; the default looks for
    // TAMREL_NO_UPDATE_CHECK (set to anything, even empty). Tests replace it.
    std::function<bool()> switchedOffByEnvironment;
    static bool environmentSaysNo();

    static constexpr int tickHz = 3;

private:
    void changeListenerCallback(juce::ChangeBroadcaster*) override;
    void timerCallback() override { tick(); }

    juce::SharedResourcePointer<Checker> shared;
    std::function<bool()> showing;
    Cue current;
    juce::ListenerList<Listener> listeners;
    loomkit::ui::Settings settings;

    JUCE_DECLARE_NON_COPYABLE(Watch)
};

// Opens an address in the desktop's browser. Tests install their own so that no browser
// ever starts; an empty function puts the desktop's opener back.
using PageOpener = std::function<bool(const juce::String& address)>;
void setPageOpener(PageOpener opener);
bool openPage(const juce::String& address);

} // namespace tamrel::updates
