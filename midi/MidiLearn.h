#pragma once

#include "midi/DeviceBackend.h"
#include "midi/DeviceListWatch.h"
#include "midi/Event.h"
#include "midi/Mapping.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace loomkit::ui
{
class Settings;
}

namespace tamrel::midi
{

// The MIDI learn engine of one plug-in instance. Control changes from a hardware input
// arrive on the MIDI thread and are queued, without locks, in a fixed ring; a 100 Hz
// timer on the message thread (the pump) brings the live mappings up to date with the
// "Controller" child of the parameter state, drains the ring, binds the controller being
// learned and applies controller values to parameters inside host gestures.
//
// The engine shares the processor's recursive state lock as its own: it holds it around
// its reads and changes of the controller state, and the pump only ever tries it for its
// mapping work, so a host saving or restoring the state never holds up the message thread.
// Mapping and device changes bypass the undo manager: they are never undoable.
class MidiLearn
{
public:
    class Gesture;
    class DeviceInput;
    class Pump;

    // One live mapping with what it has received so far, per incoming channel.
    struct Active
    {
        Mapping mapping;
        juce::RangedAudioParameter* parameter = nullptr;
        std::array<std::uint8_t, 16> coarse {}; // last coarse half of a 14-bit pair
        std::array<std::uint8_t, 16> fine {};   // last fine half
        std::array<std::uint8_t, 16> halves {}; // 1: a coarse half arrived, 2: a fine half arrived
        std::array<std::uint8_t, 16> latch {};  // toggles: 1 while the controller was last at 64 or above
        std::int32_t stamp = 0;                 // the gesture stamp the halves belong to
        bool pending = false;                   // a 14-bit value waits for the end of the drain
        float pendingValue = 0.0f;
        Event pendingEvent {};

        void clearHalves() noexcept;
        void clearReception() noexcept; // halves, pending value and latches
    };

    static constexpr std::uint32_t ringSize = 1024;

    // Starts with nothing learned or armed: the pump exists but is not started, no device
    // is open and no parameter listener is attached. Devices come from the framework
    // unless a backend is given.
    MidiLearn(juce::AudioProcessorValueTreeState& state, juce::CriticalSection& stateLock, juce::String productKey,
              std::shared_ptr<DeviceBackend> devices = nullptr);
    ~MidiLearn();

    MidiLearn(const MidiLearn&) = delete;
    MidiLearn& operator=(const MidiLearn&) = delete;

    // --- Mappings and the controller state -------------------------------------------

    // The field rules, then: the parameter exists, is automatable and, for a toggle, boolean.
    bool targetValid(const Mapping& mapping) const;
    // The stored mappings that pass targetValid, in stored order. Blocks on the state lock.
    std::vector<Mapping> mappings();
    // Stores one mapping at the end, replacing the parameter's earlier one. False when it
    // breaks a rule or would be the 513th; nothing changes then. Blocks on the state lock.
    bool setMapping(const Mapping& mapping);
    // Puts the tree in place of the "Controller" child, keeping the chosen device when
    // asked, and tells the host the project changed. Caller holds the state lock.
    void replaceController(juce::ValueTree tree, bool keepDevice);

    // --- Learning and applying ------------------------------------------------------

    // Starts learning for the parameter; unknown or non-automatable ids change nothing.
    void arm(const juce::String& parameterId);
    void cancelLearn();
    // Applies one normalised value inside a host gesture. False when the generation moved
    // (a state load or a mapping change): the caller must stop.
    bool applyValue(juce::RangedAudioParameter& parameter, float value, const Event& event);

    // Attaches one gesture listener to every ranged parameter, in parameter order, so the
    // engine can tell when someone holds a control. Does nothing once they exist.
    void ensureGestures();

    // Adopts the machine-wide default mappings at most once, and only while the live
    // parameter tree has no "Controller" child.
    void initialiseDefault();

    // When a state load was registered, or the live "Controller" child is not the one last
    // read, rebuilds the live mappings and publishes a new generation. Takes the state lock.
    void synchronise();

    // Stops MIDI input, detaches the gesture listeners and disposes of the pump on the
    // message thread. A second call does nothing.
    void shutdown();

    // --- The input device -------------------------------------------------------------

    // The chosen device's identifier, empty for none. Blocks on the state lock.
    juce::String selectedDevice();
    // The same without waiting: false, and the string untouched, while the lock is busy.
    bool trySelectedDevice(juce::String& identifier);
    // Scans the devices and reopens, closes or reports the chosen one as needed.
    void refreshDevices();
    // Makes this device the open input (empty: none).
    void reconcileDevice(const juce::String& identifier);
    // The user's choice (empty for "Off"): stored in the state, and the input follows at once.
    void chooseDevice(const juce::String& identifier);

    const juce::Array<juce::MidiDeviceInfo>& getDevices() const noexcept { return devices; }
    const juce::String& getRequestedDevice() const noexcept { return requestedDevice; }
    const juce::String& getOpenDevice() const noexcept { return openDevice; }

    // --- Defaults for new instances -----------------------------------------------------

    // "controller." + product key + ".default" in the shared settings file.
    juce::String defaultKey() const;
    // A default is stored, as far as the settings in memory know.
    bool hasDefault();
    // Stores the valid mappings (never a device) as the default; false when the settings
    // file refused. Sets the status either way.
    bool saveDefault();
    // Stores an empty default; the current mappings stay. Sets the status either way.
    bool clearDefault();

    // --- Plumbing -------------------------------------------------------------------------

    // The processor's state lock, which the engine shares; the controller sheet only tries it.
    juce::CriticalSection& getStateLock() const noexcept { return lock; }
    // The pump timer; null after shutdown.
    Pump* getPump() const noexcept { return pump.get(); }
    // The callback to hand to a MIDI input device.
    juce::MidiInputCallback& getDeviceInput() noexcept;
    // The listener attached to this parameter, or null.
    Gesture* gestureFor(const juce::AudioProcessorParameter& parameter) const noexcept;
    // The live mappings (message thread).
    const std::vector<Active>& liveMappings() const noexcept { return active; }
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

    void tick(Pump& ticking); // one pump tick, message thread, pump mutex held
    void drain();
    void bindLearned(const Event& event);
    void applyEvent(const Event& event);
    void applyPending();
    void installWatch();
    void closeInput();
    bool isListed(const juce::String& identifier) const;
    loomkit::ui::Settings& settings();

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
    std::vector<Active> active;
    std::vector<std::unique_ptr<Gesture>> gestures;

    // The backend outlives the input it opened.
    std::shared_ptr<DeviceBackend> backend;
    juce::Array<juce::MidiDeviceInfo> devices;
    juce::String requestedDevice;
    juce::String openDevice;
    std::unique_ptr<DeviceInput> deviceInput;
    std::unique_ptr<DeviceBackend::Input> input;

    std::unique_ptr<loomkit::ui::Settings> sharedSettings; // made on first use
    std::unique_ptr<Pump> pump;
};

// Tells the engine when someone other than the engine itself holds a parameter. Its
// callbacks run on whichever thread begins or ends the gesture.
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

    std::mutex mutex;                       // held by every tick and by shutdown
    MidiLearn* owner;                       // cleared by shutdown
    std::unique_ptr<DeviceListWatch> watch; // installed on demand, lives with the pump
    bool watching = false;                  // the device-list watch is installed
    bool rescan = false;                    // the device list changed
};

} // namespace tamrel::midi
