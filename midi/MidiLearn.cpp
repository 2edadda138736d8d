#include "midi/MidiLearn.h"

namespace tamrel::midi
{
namespace
{
const juce::Identifier controllerType { "Controller" };
const juce::String nothingReceived { "Nothing received" };

void disposeOfPump(MidiLearn::Pump* pump)
{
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

MidiLearn::MidiLearn(juce::AudioProcessorValueTreeState& parameterState, juce::CriticalSection& stateLock,
                     juce::String key)
    : status(nothingReceived),
      state(parameterState),
      lock(stateLock),
      productKey(std::move(key)),
      deviceInput(std::make_unique<DeviceInput>(*this)),
      pump(std::make_unique<Pump>(*this))
{
}

MidiLearn::~MidiLearn()
{
    shutdown();
}

juce::MidiInputCallback& MidiLearn::getDeviceInput() noexcept
{
    return *deviceInput;
}

void MidiLearn::ensureGestures()
{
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
    return writeIndex.value.load(std::memory_order_acquire) - readIndex.value.load(std::memory_order_acquire);
}

std::uint32_t MidiLearn::advanceGeneration() noexcept
{
    generation += 2;
    if (generation == 0)
        generation = 2;
    return generation;
}

void MidiLearn::publish(bool accepting) noexcept
{
    published.value.store(generation | (accepting ? 1u : 0u));
}

void MidiLearn::initialiseDefault()
{
    const juce::ScopedLock held(lock);
    if (defaultChecked)
        return;
    defaultChecked = true;

    if (state.state.getChildWithName(controllerType).isValid())
        return;
    // No stored default set is applied yet: a new instance starts without mappings.
}

void MidiLearn::synchronise()
{
    const juce::ScopedLock held(lock);
    const auto controller = state.state.getChildWithName(controllerType);
    const bool loadPending = resyncRequests != resyncHandled;
    if (controller == snapshot && !loadPending)
        return;

    snapshot = controller;
    if (loadPending)
    {
        armedParameter.clear();
        status = nothingReceived;
        resyncHandled = resyncRequests;
    }

    ensureGestures();
    advanceGeneration();
    publish(armedParameter.isNotEmpty());
}

void MidiLearn::tick()
{
    const juce::ScopedTryLock held(lock);
    if (!held.isLocked())
        return; // a state save or load is running: try again next tick

    initialiseDefault();
    synchronise();
}

void MidiLearn::shutdown()
{
    if (pump == nullptr)
        return;

    {
        const std::lock_guard<std::mutex> ticking(pump->mutex);
        pump->owner = nullptr;
        published.value.store(0);
        status.clear();
        while (!gestures.empty())
            gestures.pop_back();
    }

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
        userGesture.store(true);
        stamp.store(owner.gestureClock.fetch_add(1) + 1);
    }
    else
    {
        stamp.store(owner.gestureClock.fetch_add(1) + 1);
        userGesture.store(false);
    }
}

void MidiLearn::DeviceInput::handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message)
{
    const auto word = owner.published.value.load(std::memory_order_acquire);
    if ((word & 1u) == 0)
        return;

    const auto* data = message.getRawData();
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
    owner.writeIndex.value.store(write + 1, std::memory_order_release);
}

MidiLearn::Pump::~Pump()
{
    stopTimer();
}

void MidiLearn::Pump::timerCallback()
{
    const std::lock_guard<std::mutex> ticking(mutex);
    if (owner == nullptr)
        return;

    owner->tick();
}

} // namespace tamrel::midi
