/*
 * Turns the shared checker's answer into the header's cue and opens the download page. Timer ticks
 * and the checker's change messages both lead to evaluate(), which calls the listeners only when
 * the cue differs. A tick then also asks for a scheduled check, provided the header shows and
 * neither the environment nor the settings forbid it.
 */
#include "updates/Watch.h"

#include "updates/Endpoint.h"

#include <cstdlib>

namespace tamrel::updates
{

namespace
{

PageOpener& installedOpener()
{
    static PageOpener opener;
    return opener;
}

} // namespace

void setPageOpener(PageOpener opener)
{
    installedOpener() = std::move(opener);
}

bool openPage(const juce::String& address)
{
    if (const auto& opener = installedOpener())
        return opener(address);
    return juce::URL(address).launchInDefaultBrowser();
}

Watch::Watch(const juce::String& product, const juce::String& version, std::function<bool()> isShowing)
    : switchedOffByEnvironment(&Watch::environmentSaysNo), showing(std::move(isShowing))
{
    shared->configure(product, version, endpoint::fromSettings());
    shared->addChangeListener(this);
    startTimerHz(tickHz);
    evaluate();
}

Watch::~Watch()
{
    stopTimer();
    // The checker may live on in other editors, so it must forget this listener before the object
    // goes.
    shared->removeChangeListener(this);
}

bool Watch::environmentSaysNo()
{
    return std::getenv("TAMREL_NO_UPDATE_CHECK") != nullptr;
}

void Watch::tick()
{
    evaluate();
    // An empty function counts as hidden, so no check is started without one.
    if (!showing || !showing())
        return;
    if (switchedOffByEnvironment && switchedOffByEnvironment())
        return;
    if (!settings.getBoolValue("checkForUpdates", true))
        return;
    shared->requestCheck(true);
}

void Watch::evaluate()
{
    const auto info = shared->info();
    Cue next { shared->updateAvailable() && !shared->dismissed() && info.latest.isNotEmpty(), info.latest, info.version,
               info.page };
    if (next == current)
        return;
    // Stored before the calls, so a listener that reads cue() or calls evaluate() again already
    // meets the new value.
    current = next;
    listeners.call([this](Listener& l) { l.updateCueChanged(current); });
}

bool Watch::later()
{
    const auto latest = shared->info().latest;
    if (latest.isEmpty())
        return false;
    // Keeps the version text, not a flag: after 2.1 is put off, a reported 2.2 no longer matches
    // it.
    const bool stored = settings.setValue(shared->key("dismissed"), latest);
    evaluate();
    return stored;
}

bool Watch::download() const
{
    return openPage(endpoint::downloadPage(shared->info().page));
}

void Watch::changeListenerCallback(juce::ChangeBroadcaster*)
{
    evaluate();
}

} // namespace tamrel::updates
