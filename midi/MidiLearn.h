#pragma once

#include "midi/Event.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace tamrel::midi
{

// The MIDI learn engine of one plug-in instance. Control changes from a hardware input
// arrive on the MIDI thread and are queued, without locks, in a fixed ring; a 100 Hz
// timer on the message thread (the pump) brings the live mappings up to date with the
// "Controller" child of the parameter state and drains the ring.
//
// The engine shares the processor's recursive state lock as its own: it holds it around
// its reads and changes of the controller state, and the pump only ever tries it, so a
// host saving or restoring the state never holds up the message thread.
class MidiLearn
{
public:
    class Gesture;
    class DeviceInput;
    class Pump;

    static constexpr std::uint32_t ringSize = 1024;

    // Starts with nothing learned or armed: the pump exists but is not started, no device
    // is open and no parameter listener is attached.
    MidiLearn(juce::AudioProcessorValueTreeState& state, juce::CriticalSection& stateLock, juce::String productKey);
    ~MidiLearn();

    MidiLearn(const MidiLearn&) = delete;
    MidiLearn& operator=(const MidiLearn&) = delete;

    // Attaches one gesture listener to every ranged parameter, in parameter order, so the
    // engine can tell when someone holds a control. Does nothing once they exist.
    void ensureGestures();

    // Deals with the defaults for new instances at most once; only while the live
    // parameter tree has no "Controller" child.
    void initialiseDefault();

    // Caller holds the state lock. When a state load was registered, or the live
    // "Controller" child is not the one last read, re-reads it and publishes a new
    // generation.
    void synchronise();

    // Stops MIDI input, detaches the gesture listeners and disposes of the pump on the
    // message thread. A second call does nothing.
    void shutdown();

    // The pump timer; null after shutdown.
    Pump* getPump() const noexcept { return pump.get(); }
    // The callback to hand to a MIDI input device.
    juce::MidiInputCallback& getDeviceInput() noexcept;
    // The listener attached to this parameter, or null.
    Gesture* gestureFor(const juce::AudioProcessorParameter& parameter) const noexcept;
    // Events queued by the MIDI thread and not yet taken by the pump.
    std::uint32_t queuedEvents() const noexcept;

    // Moves the generation on by 2, skipping 0 (0 means "never published"), and returns it.
    std::uint32_t advanceGeneration() noexcept;
    // Publishes the generation; the MIDI thread queues messages only while accepting.
    void publish(bool accepting) noexcept;
    std::uint32_t getPublished() const noexcept { return published.value.load(); }

    // Set directly by the processor when the host restores a state; under the state lock.
    bool defaultChecked = false;        // the defaults for new instances were dealt with
    std::uint64_t resyncRequests = 0;   // state loads registered
    std::uint32_t generation = 0;       // even; 0 until first published

    // Read by the controller sheet on the message thread.
    juce::String armedParameter; // parameter being learned; empty when not learning
    juce::String status;

private:
    // A word on a cache line of its own, so the MIDI thread and the pump do not share one.
    struct alignas(64) Isolated
    {
        std::atomic<std::uint32_t> value { 0 };
    };

    void tick(); // one pump tick, message thread

    juce::AudioProcessorValueTreeState& state;
    juce::CriticalSection& lock;
    const juce::String productKey;

    std::array<Event, ringSize> ring {};
    Isolated writeIndex; // stored by the MIDI thread only
    Isolated readIndex;  // stored by the pump only
    Isolated published;  // generation, bit 0 set while accepting
    std::atomic<std::int32_t> gestureClock { 0 };

    std::uint64_t resyncHandled = 0;
    juce::ValueTree snapshot; // the "Controller" child last read
    std::vector<std::unique_ptr<Gesture>> gestures;

    std::unique_ptr<DeviceInput> deviceInput;
    std::unique_ptr<Pump> pump;
};

// Tells the engine when someone other than the engine itself holds a parameter.
class MidiLearn::Gesture final : public juce::AudioProcessorParameter::Listener
{
public:
    Gesture(MidiLearn& owner, juce::RangedAudioParameter& parameter);
    ~Gesture() override;

    void parameterValueChanged(int, float) override {}
    void parameterGestureChanged(int parameterIndex, bool gestureIsStarting) override;

    juce::RangedAudioParameter& parameter;
    std::atomic<bool> userGesture { false };
    std::atomic<std::int32_t> stamp { 0 }; // gesture clock at the last start or end
    std::atomic<juce::Thread::ThreadID> applyingThread { nullptr }; // set while the engine applies a value

private:
    MidiLearn& owner;
};

// The MIDI-thread entry: queues control changes while the engine accepts input.
class MidiLearn::DeviceInput final : public juce::MidiInputCallback
{
public:
    explicit DeviceInput(MidiLearn& engine) noexcept : owner(engine) {}

    void handleIncomingMidiMessage(juce::MidiInput* source, const juce::MidiMessage& message) override;

private:
    MidiLearn& owner;
};

// The 100 Hz message-thread timer. It may outlive its engine for a moment (its deletion
// is posted to the message thread), so every tick checks that the owner is still there.
class MidiLearn::Pump final : public juce::Timer
{
public:
    explicit Pump(MidiLearn& engine) noexcept : owner(&engine) {}
    ~Pump() override;

    void timerCallback() override;

    std::mutex mutex;         // held by every tick and by shutdown
    MidiLearn* owner;         // cleared by shutdown
    bool watching = false;    // the device-list watch is installed
    bool rescan = false;      // the device list changed
};

} // namespace tamrel::midi
