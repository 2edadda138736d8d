/*
 * Passes the public checker's calls on to a shared CheckState, and that pointer is the only member
 * the checker has. The state is created with a reference back to the checker, and the destructor
 * calls release() on it before the pointer goes. Another holder of the state can therefore outlast
 * the checker.
 */
#include "updates/Checker.h"

#include "updates/CheckState.h"

namespace tamrel::updates
{

Checker::Checker() : state(std::make_shared<detail::CheckState>(*this))
{
    // Made after the settings it outlives at unload, so it is destroyed before them.
    detail::Joiner::instance();
}

Checker::~Checker()
{
    // Called in the destructor body, while the ChangeBroadcaster base is still whole. Dropping the
    // pointer alone would not end a check whose worker still shares the state.
    state->release();
}

juce::String Checker::key(const char* field) const { return state->key(field); }
bool Checker::updateAvailable() const { return state->updateAvailable(); }
bool Checker::dismissed() const { return state->dismissed(); }
void Checker::noteResult(bool succeeded) { state->noteResult(succeeded); }
bool Checker::run() { return state->run(); }
void Checker::requestCheck(bool onSchedule) { state->requestCheck(onSchedule); }

void Checker::configure(const juce::String& productId, const juce::String& runningVersion, const juce::String& address)
{
    state->configure(productId, runningVersion, address);
}

Info Checker::info() const { return state->info(); }
juce::int64 Checker::checkedAt() const { return state->checkedAt(); }
// Reads the atomic flag directly, so this call takes no lock.
bool Checker::isBusy() const noexcept { return state->busy.load(); }
Checker::Backoff Checker::backoff() const { return state->backoff(); }
void Checker::setTransport(Transport replacement) { state->setTransport(std::move(replacement)); }
void Checker::setClock(Clock monotonicMs) { state->setClock(std::move(monotonicMs)); }
void Checker::setWallClock(Clock millisecondsSince1970) { state->setWallClock(std::move(millisecondsSince1970)); }
void Checker::setDeadline(int milliseconds) { state->setDeadline(milliseconds); }

} // namespace tamrel::updates
