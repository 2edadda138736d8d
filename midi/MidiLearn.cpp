/*
 * Turns control changes from a MIDI device into parameter changes, and learns new bindings. The
 * device callback only queues events in a ring; the pump's timer drains it, then either binds the
 * armed parameter or applies the event to the live mappings. The saved truth is the Controller
 * tree in the parameter state, which synchronise mirrors into the live list. A generation number
 * marks each change of list, device or learning, so events queued earlier are dropped. Gesture
 * stamps likewise drop events that a user's own parameter gesture has overtaken.
 */
#include "midi/MidiLearn.h"

#include "loomkit/ui/Settings.h"
#include "midi/JuceDeviceBackend.h"
#include "presets/GuardedXml.h"

#include <algorithm>
#include <cmath>

namespace tamrel::midi
{
namespace
{
const juce::String nothingReceived { "Nothing received" };
const juce::String listening { "Listening: move a controller" };
const juce::String reservedController { "RPN/NRPN and channel-mode commands are not supported; send a CC" };
const juce::String deviceUnavailable { "Device unavailable: choose a device or rescan" };
const juce::String mappingLimit { "Learning stopped: 512 controls are mapped already; remove one first" };
const juce::String defaultSaved { "Default saved for new instances" };
const juce::String defaultNotSaved { "Could not save default - please try again" };
const juce::String defaultCleared { "Default cleared" };
const juce::String defaultNotCleared { "Could not clear default - please try again" };

// True when the event was queued before the gesture stamp was taken. The clock wraps, so
// the two are compared by their signed 32-bit difference.
bool precedes(std::int32_t eventStamp, std::int32_t gestureStamp) noexcept
{
    // Subtracting unsigned avoids signed overflow. For an event at 2147483647 and a gesture at
    // -2147483648, one step later, the difference is -1, so the event still counts as earlier.
    const auto difference = static_cast<std::uint32_t>(eventStamp) - static_cast<std::uint32_t>(gestureStamp);
    return static_cast<std::int32_t>(difference) < 0;
}

void disposeOfPump(MidiLearn::Pump* pump)
{
    // On the message thread no timer callback can be running at the same time, so the pump can go
    // at once; other threads hand it over to that thread.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        delete pump;
        return;
    }

    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr
        && juce::MessageManager::callAsync([pump] { delete pump; }))
        return;

    // No message loop takes the deletion: stop the timer here. Deleting it is only safe
    // once no loop exists at all; while one is shutting down it is left alone.
    pump->stopTimer();
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        delete pump;
}
} // namespace

void MidiLearn::Active::clearHalves() noexcept
{
    coarse.fill(0);
    fine.fill(0);
    halves.fill(0);
    // A pending value was computed from the halves just cleared, so it goes with them.
    pending = false;
}

void MidiLearn::Active::clearReception() noexcept
{
    clearHalves();
    latch.fill(0);
}

MidiLearn::MidiLearn(juce::AudioProcessorValueTreeState& parameterState, juce::CriticalSection& stateLock,
                     juce::String key, std::shared_ptr<DeviceBackend> devicesFrom)
    : status(nothingReceived),
      state(parameterState),
      lock(stateLock),
      productKey(std::move(key)),
      backend(devicesFrom != nullptr ? std::move(devicesFrom) : std::make_shared<JuceDeviceBackend>()),
      deviceInput(std::make_unique<DeviceInput>(*this)),
      pump(std::make_unique<Pump>(*this))
{
}

MidiLearn::~MidiLearn()
{
    shutdown();
    closeInput();
}

juce::MidiInputCallback& MidiLearn::getDeviceInput() noexcept
{
    return *deviceInput;
}

// ---------------------------------------------------------------------------------------
// Mappings and the controller state

bool MidiLearn::targetValid(const Mapping& mapping) const
{
    if (!fieldsValid(mapping))
        return false;
    const auto* parameter = state.getParameter(mapping.parameter);
    if (parameter == nullptr || !parameter->isAutomatable())
        return false;
    // Toggling jumps between 0 and 1, which is only accepted for an on/off parameter.
    return !mapping.toggle || parameter->isBoolean();
}

std::vector<Mapping> MidiLearn::mappings()
{
    const juce::ScopedLock held(lock);
    auto stored = deserialise(state.state.getChildWithName(controller::type));
    // Filters the returned copy only; the stored tree keeps its entries until something replaces
    // it.
    std::erase_if(stored, [this](const Mapping& mapping) { return !targetValid(mapping); });
    return stored;
}

bool MidiLearn::setMapping(const Mapping& mapping)
{
    const juce::ScopedLock held(lock);
    if (!targetValid(mapping))
        return false;

    ensureGestures();
    auto list = mappings();
    std::erase_if(list, [&mapping](const Mapping& other) { return other.parameter == mapping.parameter; });
    // Checked after the parameter's old mapping is removed, so with 512 mappings one can still be
    // rebound (511 remain) but a new parameter is refused.
    if (list.size() >= maxMappings)
        return false;

    list.push_back(mapping);
    const auto tree = serialise(list);
    replaceController(tree, true);
    synchronise();
    // Trees compare by identity here, not by content. Telling the host may have led to another
    // state change, so success means that the very tree put in is still the live one and no load
    // is waiting.
    return resyncRequests == resyncHandled && snapshot == tree;
}

void MidiLearn::replaceController(juce::ValueTree tree, bool keepDevice)
{
    const juce::ScopedLock held(lock);
    auto& parent = state.state;
    const auto current = parent.getChildWithName(controller::type);
    if (tree.isValid() && keepDevice && supported(current) && current.hasProperty(controller::device))
        tree.setProperty(controller::device, current.getProperty(controller::device), nullptr);

    // Never through the undo manager: mapping changes are not undoable. A hand-made state
    // could hold more than one child; none of them may survive.
    for (auto old = current; old.isValid(); old = parent.getChildWithName(controller::type))
        parent.removeChild(old, nullptr);
    // A tree can have only one parent, so one that already belongs elsewhere is copied first.
    if (tree.isValid())
        parent.appendChild(tree.getParent().isValid() ? tree.createCopy() : tree, nullptr);

    // Once a controller state has been set, or removed on purpose, the saved default must not be
    // adopted over it.
    defaultChecked = true;
    // Tells the host that saved state changed although no parameter did.
    state.processor.updateHostDisplay(juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged(true));
}

// ---------------------------------------------------------------------------------------
// Learning and applying

void MidiLearn::arm(const juce::String& parameterId)
{
    const juce::ScopedLock held(lock);
    // The default comes in first, because binding a controller marks it as checked and it would
    // then never be adopted. Synchronising also has to precede arming, since a pending load clears
    // the armed parameter.
    initialiseDefault();
    synchronise();

    const auto* parameter = state.getParameter(parameterId);
    if (parameter == nullptr || !parameter->isAutomatable())
        return;

    armedParameter = parameterId;
    status = listening;
    // Movements queued before arming now carry an old generation, so they cannot be learned by
    // accident.
    advanceGeneration();
    // Accepts input even with no mappings, as the first binding has to arrive from somewhere.
    publish(true);
}

void MidiLearn::cancelLearn()
{
    const juce::ScopedLock held(lock);
    armedParameter.clear();
    status = nothingReceived;
    advanceGeneration();
    // With learning over, input is only worth queueing if some mapping can use it.
    publish(!active.empty());
}

// Returns false only when the generation has moved, which tells the caller to stop walking the
// live list. A value skipped because the user holds the parameter, or because it is not finite,
// returns true so that other mappings still get their turn.
bool MidiLearn::applyValue(juce::RangedAudioParameter& parameter, float value, const Event& event)
{
    auto* gesture = gestureFor(parameter);
    // userGesture before the stamp: a gesture ending in between then still counts as held.
    const auto held = [gesture, &event] {
        if (gesture == nullptr)
            return false;
        const bool user = gesture->userGesture.load();
        return user || precedes(event.gestureStamp, gesture->stamp.load());
    };

    if (held() || !std::isfinite(value))
        return true;
    if (event.generation != published.value.load())
        return false;

    // Lets the parameter's listener recognise the begin and end calls below as the engine's own;
    // otherwise they would count as a user gesture and block the events that follow.
    if (gesture != nullptr)
        gesture->applyingThread.store(juce::Thread::getCurrentThreadId());
    // The begin and end calls stay paired even when the value is skipped in between, so the host
    // is never left with an open gesture.
    parameter.beginChangeGesture();
    // The host's gesture callback may have done anything: look again.
    if (event.generation == published.value.load() && !held())
        parameter.setValueNotifyingHost(parameter.convertTo0to1(parameter.convertFrom0to1(std::clamp(value, 0.0f, 1.0f))));
    parameter.endChangeGesture();
    if (gesture != nullptr)
        gesture->applyingThread.store(nullptr);

    if (event.generation != published.value.load())
        return false;
    status = "Receiving: CC " + juce::String(event.cc);
    return true;
}

void MidiLearn::ensureGestures()
{
    // Listeners are created once, on first need, and then kept until shutdown.
    if (!gestures.empty())
        return;

    for (auto* parameter : state.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            gestures.push_back(std::make_unique<Gesture>(*this, *ranged));
}

MidiLearn::Gesture* MidiLearn::gestureFor(const juce::AudioProcessorParameter& parameter) const noexcept
{
    for (const auto& gesture : gestures)
        if (&gesture->parameter == &parameter)
            return gesture.get();
    return nullptr;
}

std::uint32_t MidiLearn::queuedEvents() const noexcept
{
    // Both indices run freely and wrap, and unsigned subtraction stays right across the wrap:
    // write 2 minus read 4294967294 is 4.
    return writeIndex.value.load(std::memory_order_acquire) - readIndex.value.load(std::memory_order_acquire);
}

std::uint32_t MidiLearn::advanceGeneration() noexcept
{
    // Steps of two keep bit 0 free for the accepting flag: generation 6 is published as 7 when
    // accepting and as 6 when not. Zero is skipped because shutdown publishes it.
    generation += 2;
    if (generation == 0)
        generation = 2;
    return generation;
}

void MidiLearn::publish(bool accepting) noexcept
{
    published.value.store(generation | (accepting ? 1u : 0u));
}

void MidiLearn::synchronise()
{
    const juce::ScopedLock held(lock);
    const auto controllerTree = state.state.getChildWithName(controller::type);
    const bool loadPending = resyncRequests != resyncHandled;
    // The comparison is by identity, so a property edited in place goes unnoticed. Writers put in
    // a new tree, as setMapping and chooseDevice do.
    if (controllerTree == snapshot && !loadPending)
        return;

    // Halves and latches carry over only for the same device and the same project.
    const bool keepReception = !loadPending && deviceOf(controllerTree) == deviceOf(snapshot);
    // Follows the device comparison above, which still needs the old snapshot.
    snapshot = controllerTree;
    if (loadPending)
    {
        // The armed parameter belonged to the state that was replaced, so learning does not
        // continue into the loaded one.
        armedParameter.clear();
        status = nothingReceived;
        resyncHandled = resyncRequests;
    }

    auto previous = std::move(active);
    active.clear();
    ensureGestures();
    for (const auto& mapping : deserialise(controllerTree))
    {
        if (!targetValid(mapping))
            continue;

        if (keepReception)
        {
            const auto same = std::find_if(previous.begin(), previous.end(), [&mapping](const Active& old) {
                return old.parameter != nullptr && old.mapping == mapping;
            });
            if (same != previous.end())
            {
                active.push_back(*same);
                // A carried-over pending value holds the old generation; applyValue would refuse
                // it and applyPending would stop before reaching newer ones.
                active.back().pending = false;
                same->parameter = nullptr; // taken
                continue;
            }
        }

        Active fresh;
        fresh.mapping = mapping;
        fresh.parameter = state.getParameter(mapping.parameter);
        active.push_back(fresh);
    }

    // Rebuilding the live list always moves the generation. An unchanged generation therefore
    // proves that indices and references into the list still hold, which applyEvent and
    // applyPending rely on.
    advanceGeneration();
    publish(!active.empty() || armedParameter.isNotEmpty());
}

void MidiLearn::tick(Pump& ticking)
{
    // The watch only raises this flag, so the device work happens here under the pump's mutex.
    if (ticking.rescan)
    {
        ticking.rescan = false;
        refreshDevices();
    }

    juce::String stateDevice;
    {
        const juce::ScopedTryLock held(lock);
        if (!held.isLocked())
            return; // a state save or load is running: try again next tick

        initialiseDefault();
        synchronise();
        // Until the input follows the state's device, its events wait; the switch drops them.
        if (deviceOf(snapshot) == requestedDevice)
            drain();
        // Runs after the drain, so several high-resolution pairs received in one tick end in a
        // single parameter change.
        applyPending();
        // Read again from the state, because host callbacks during the drain may have changed it.
        stateDevice = deviceOf(state.state.getChildWithName(controller::type));
    }

    // Done after the lock is released, so this tick does not hold up a state save or load while a
    // device opens or closes.
    if (stateDevice != requestedDevice)
        reconcileDevice(stateDevice);
}

void MidiLearn::drain()
{
    // At most one ring's worth per tick, so a device that sends without pause cannot keep the
    // message thread here.
    for (std::uint32_t taken = 0; taken < ringSize; ++taken)
    {
        const auto read = readIndex.value.load(std::memory_order_relaxed);
        if (read == writeIndex.value.load(std::memory_order_acquire))
            return;
        // The event is copied out before the read index moves, since the device thread may reuse
        // the slot straight after. The mask stands in for a modulo and needs ringSize to be a
        // power of two.
        const Event event = ring[read & (ringSize - 1)];
        readIndex.value.store(read + 1, std::memory_order_release);

        // Queued events carry the accepting bit, so none match while the published word has it
        // clear.
        if (event.generation != published.value.load())
            continue; // queued before the last change

        if (isReservedController(event.cc))
        {
            if (armedParameter.isNotEmpty())
                status = reservedController;
            // Learning stays armed, so the user can simply move another controller.
            continue;
        }

        if (armedParameter.isNotEmpty())
            bindLearned(event);
        else
            applyEvent(event);
    }
}

void MidiLearn::bindLearned(const Event& event)
{
    Mapping mapping;
    mapping.parameter = armedParameter;
    // Cleared before setMapping, so the synchronise inside it already publishes learning as
    // finished.
    armedParameter.clear();
    mapping.cc = event.cc;
    // Binds to the exact channel heard; the range stays at the full 0 to 1, without toggle or high
    // resolution.
    mapping.channel = event.channel;

    // A binding moves the generation, so whatever else this drain holds is dropped.
    if (setMapping(mapping))
    {
        status = "Bound: CC " + juce::String(event.cc) + ", channel " + juce::String(event.channel);
        return;
    }

    // Only the mapping limit refuses here. Learning is over: say so, and stop taking the
    // input that was queued for it.
    status = mappingLimit;
    advanceGeneration();
    publish(!active.empty());
}

void MidiLearn::applyEvent(const Event& event)
{
    // Channels 1 to 16 become 0 to 15; the mask keeps any other value inside the arrays.
    const auto channelIndex = static_cast<size_t>(event.channel - 1) & 15u;
    for (size_t i = 0; i < active.size(); ++i)
    {
        auto& live = active[i];
        const auto& mapping = live.mapping;
        if (mapping.channel != 0 && mapping.channel != event.channel)
            continue;
        const bool coarseHalf = event.cc == mapping.cc;
        const bool fineHalf = mapping.highResolution && event.cc == mapping.cc + 32;
        if (!coarseHalf && !fineHalf)
            continue;

        if (auto* gesture = gestureFor(*live.parameter))
        {
            const bool user = gesture->userGesture.load();
            const auto gestureStamp = gesture->stamp.load();
            if (gestureStamp != live.stamp)
            {
                // A half received before a user gesture must not pair with one received after it,
                // or the parameter would jump to a position the controller never had.
                live.clearHalves();
                live.stamp = gestureStamp;
            }
            if (user || precedes(event.gestureStamp, gestureStamp))
            {
                // The latch keeps following the button while the user holds the parameter. A
                // button still down afterwards is then not taken for a new press.
                if (mapping.toggle)
                    live.latch[channelIndex] = event.value >= 64 ? 1 : 0;
                continue;
            }
        }

        float position = 0.0f;
        if (mapping.highResolution)
        {
            if (coarseHalf)
            {
                live.coarse[channelIndex] = event.value;
                live.halves[channelIndex] |= 1;
            }
            else
            {
                live.fine[channelIndex] = event.value;
                live.halves[channelIndex] |= 2;
            }
            // Waits until both halves have been seen on this channel. From then on, either half
            // alone gives a new position with the other's last value.
            if (live.halves[channelIndex] != 3)
                continue;
            // Coarse 64 and fine 0 give 8192 / 16383, about 0.5; 127 and 127 give exactly 1.
            position = static_cast<float>(live.coarse[channelIndex] * 128 + live.fine[channelIndex]) / 16383.0f;
        }
        else
        {
            position = static_cast<float>(event.value) / 127.0f;
        }

        float target = 0.0f;
        if (mapping.toggle)
        {
            // Values below 64 are a release, which re-arms the button. Repeated high values
            // without a release in between flip the parameter only once.
            if (event.value < 64)
            {
                live.latch[channelIndex] = 0;
                continue;
            }
            if (live.latch[channelIndex] != 0)
                continue;
            live.latch[channelIndex] = 1;
            // Flips what the parameter holds now, so changes made elsewhere are respected; min and
            // max play no part.
            target = live.parameter->getValue() >= 0.5f ? 0.0f : 1.0f;
        }
        else
        {
            // With min 0.8 and max 0.2, controller value 0 gives 0.8 and 127 gives 0.2.
            target = mapping.min + position * (mapping.max - mapping.min);
        }

        if (mapping.highResolution)
        {
            // One change per mapping and tick: the last pair wins.
            live.pending = true;
            live.pendingValue = target;
            // Kept so that applyPending can still check its generation and gesture stamp.
            live.pendingEvent = event;
            continue;
        }

        if (!applyValue(*live.parameter, target, event))
            return; // the generation moved: the live list may be new
    }
}

void MidiLearn::applyPending()
{
    for (size_t i = 0; i < active.size(); ++i)
    {
        auto& live = active[i];
        if (!live.pending)
            continue;
        live.pending = false;
        const auto value = live.pendingValue;
        // Copied, because a host callback inside applyValue may rebuild the list while the event
        // is still in use.
        const auto event = live.pendingEvent;
        if (!applyValue(*live.parameter, value, event))
            return;
    }
}

// ---------------------------------------------------------------------------------------
// The input device

juce::String MidiLearn::selectedDevice()
{
    const juce::ScopedLock held(lock);
    return deviceOf(state.state.getChildWithName(controller::type));
}

// For callers that must not wait: returns false and leaves the identifier untouched while another
// thread holds the state lock.
bool MidiLearn::trySelectedDevice(juce::String& identifier)
{
    const juce::ScopedTryLock held(lock);
    if (!held.isLocked())
        return false;
    identifier = deviceOf(state.state.getChildWithName(controller::type));
    return true;
}

bool MidiLearn::isListed(const juce::String& identifier) const
{
    // Searches the cached list, so callers refresh it first when they need the present devices.
    return std::any_of(devices.begin(), devices.end(),
                       [&identifier](const juce::MidiDeviceInfo& device) { return device.identifier == identifier; });
}

void MidiLearn::installWatch()
{
    if (pump == nullptr || pump->watching)
        return;
    pump->watching = true;
    auto* owner = pump.get();
    // Captures the pump rather than the engine, since the pump can outlive it while waiting for
    // deletion. The pump owns the watch, so the pointer holds as long as the callback can run.
    pump->watch = std::make_unique<DeviceListWatch>(backend, [owner] { owner->rescan = true; });
}

// Brings the input in line with the present devices. An open input whose device is still listed is
// left alone, so a rescan does not interrupt playing.
void MidiLearn::refreshDevices()
{
    installWatch();
    devices = backend->listDevices();
    const auto chosen = selectedDevice();

    if (chosen != requestedDevice)
        reconcileDevice(chosen);
    else if (input != nullptr)
    {
        if (!isListed(openDevice))
            reconcileDevice(chosen); // the open device went away
    }
    else if (chosen.isNotEmpty() && isListed(chosen))
        reconcileDevice(chosen); // a missing device came back
}

void MidiLearn::closeInput()
{
    if (input != nullptr)
    {
        input->stop();
        input.reset();
    }
    openDevice.clear();
}

void MidiLearn::reconcileDevice(const juce::String& identifier)
{
    // Closed before the generation moves, so the old device can no longer queue events under the
    // new one.
    closeInput();
    {
        // Nothing the previous device sent may combine with, or reach, the next one.
        const juce::ScopedLock held(lock);
        for (auto& live : active)
            live.clearReception();
        advanceGeneration();
        publish(!active.empty() || armedParameter.isNotEmpty());
    }
    // Recorded even if opening fails, so tick does not retry on every pass; refreshDevices tries
    // again once the device is listed.
    requestedDevice = identifier;

    // After shutdown no input is opened again: nothing would close it before the end.
    if (identifier.isEmpty() || pump == nullptr)
        return;

    installWatch();
    devices = backend->listDevices();
    if (isListed(identifier))
        input = backend->open(identifier, *deviceInput);

    if (input != nullptr)
    {
        openDevice = identifier;
        input->start();
        status = nothingReceived;
    }
    else
    {
        status = deviceUnavailable;
    }
}

void MidiLearn::chooseDevice(const juce::String& identifier)
{
    {
        const juce::ScopedLock held(lock);
        const auto current = state.state.getChildWithName(controller::type);
        // An unsupported tree is replaced by an empty one: its mappings cannot be kept.
        auto tree = supported(current) ? current.createCopy() : serialise({});
        tree.setProperty(controller::device, identifier, nullptr);
        // With keepDevice true, the old device would overwrite the one just chosen.
        replaceController(tree, false);
        synchronise();
    }
    // Runs even when the same device is chosen again, which closes and reopens it.
    reconcileDevice(selectedDevice());
}

// ---------------------------------------------------------------------------------------
// Defaults for new instances

loomkit::ui::Settings& MidiLearn::settings()
{
    if (sharedSettings == nullptr)
        sharedSettings = std::make_unique<loomkit::ui::Settings>();
    return *sharedSettings;
}

juce::String MidiLearn::defaultKey() const
{
    return "controller." + productKey + ".default";
}

void MidiLearn::initialiseDefault()
{
    const juce::ScopedLock held(lock);
    if (defaultChecked)
        return;
    // Set before the work, so a missing or unusable default is not looked up on every tick.
    defaultChecked = true;

    // Any Controller child, even one without mappings, counts as a choice already made and keeps
    // the default out.
    if (state.state.getChildWithName(controller::type).isValid())
        return;

    auto& shared = settings();
    shared.refresh(); // another process may have saved one since this one read the file
    const auto xml = tamrel::xml::parse(shared.getValue(defaultKey()));
    if (xml == nullptr)
        return;

    auto adopted = deserialise(juce::ValueTree::fromXml(*xml));
    std::erase_if(adopted, [this](const Mapping& mapping) { return !targetValid(mapping); });
    if (!adopted.empty())
        replaceController(serialise(adopted), false);
}

bool MidiLearn::hasDefault()
{
    // An empty stored value means no default, which is what clearDefault writes.
    return settings().getValue(defaultKey()).isNotEmpty();
}

bool MidiLearn::saveDefault()
{
    // Saves the mappings without the input device, so a new instance still starts with none
    // chosen.
    const auto xml = serialise(mappings()).createXml();
    const bool saved = xml != nullptr && settings().setValue(defaultKey(), xml->toString());
    status = saved ? defaultSaved : defaultNotSaved;
    return saved;
}

bool MidiLearn::clearDefault()
{
    const bool cleared = settings().setValue(defaultKey(), juce::String());
    status = cleared ? defaultCleared : defaultNotCleared;
    return cleared;
}

// ---------------------------------------------------------------------------------------
// Shutdown and the nested objects

void MidiLearn::shutdown()
{
    // The pump is released at the end, so a second call, such as the destructor's, does nothing.
    if (pump == nullptr)
        return;

    {
        // Waits for a running tick to finish; later ticks find no owner and return.
        const std::lock_guard<std::mutex> ticking(pump->mutex);
        pump->owner = nullptr;
        // Clears the accepting bit, so the device callback stops queueing even before the input is
        // closed.
        published.value.store(0);
        closeInput();
        status.clear();
        while (!gestures.empty())
            gestures.pop_back();
    }

    // Outside the block above, because the mutex is part of the pump and must be unlocked before
    // the pump is deleted.
    disposeOfPump(pump.release());
}

MidiLearn::Gesture::Gesture(MidiLearn& engine, juce::RangedAudioParameter& target)
    : parameter(target), owner(engine)
{
    parameter.addListener(this);
}

MidiLearn::Gesture::~Gesture()
{
    parameter.removeListener(this);
}

void MidiLearn::Gesture::parameterGestureChanged(int, bool gestureIsStarting)
{
    if (applyingThread.load() == juce::Thread::getCurrentThreadId())
        return; // the engine's own gesture

    if (gestureIsStarting)
    {
        // The flag goes up before the stamp here and comes down after it below. A reader that
        // loads the flag first therefore sees either the gesture or its final stamp. From clock 4,
        // the start stamps 5 and the end 6: an event queued during the gesture carries 5 and is
        // dropped, one queued afterwards carries 6 and applies.
        userGesture.store(true);
        stamp.store(owner.gestureClock.fetch_add(1) + 1);
    }
    else
    {
        stamp.store(owner.gestureClock.fetch_add(1) + 1);
        userGesture.store(false);
    }
}

// Runs on the device's thread, so it takes no lock and allocates nothing. It is the ring's only
// writer.
void MidiLearn::DeviceInput::handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message)
{
    // Read once and stored with the event: if the generation moves while this runs, the event
    // keeps the old word and drain drops it.
    const auto word = owner.published.value.load(std::memory_order_acquire);
    if ((word & 1u) == 0)
        return;

    const auto* data = message.getRawData();
    // Passes control changes on any channel: status 0xB2 is accepted and becomes channel 3 below.
    if (message.getRawDataSize() < 3 || (data[0] & 0xF0) != 0xB0)
        return;

    const auto clock = owner.gestureClock.load(std::memory_order_relaxed);
    const auto write = owner.writeIndex.value.load(std::memory_order_relaxed);
    const auto read = owner.readIndex.value.load(std::memory_order_acquire);
    if (write - read >= ringSize)
        return; // full: dropped until the pump catches up

    auto& entry = owner.ring[write & (ringSize - 1)];
    entry.generation = word;
    entry.channel = static_cast<std::uint8_t>((data[0] & 0x0F) + 1);
    entry.cc = data[1];
    entry.value = data[2];
    entry.gestureStamp = clock;
    // Published last with release order, so the pump sees the new index only together with the
    // complete entry.
    owner.writeIndex.value.store(write + 1, std::memory_order_release);
}

MidiLearn::Pump::~Pump()
{
    // Stopped first, so no callback arrives while the members are being destroyed.
    stopTimer();
    watch.reset();
}

void MidiLearn::Pump::timerCallback()
{
    // Held for the whole tick, so shutdown on another thread cannot take the engine away in the
    // middle of it.
    const std::lock_guard<std::mutex> ticking(mutex);
    if (owner == nullptr)
        return;

    owner->tick(*this);
}

} // namespace tamrel::midi
