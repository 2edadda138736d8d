// Choosing the MIDI input device, losing it and getting it back.

#include "MidiTestSupport.h"

#include <alsa/asoundlib.h>

using namespace tamrel::midi;
using namespace tamrel::midi::testing;

namespace
{
struct DeviceTest : EngineFixture
{
    // The fixture's own instance starts with both devices present but none chosen.
    DeviceTest()
    {
        backend->plugIn("Knobs", "k-1");
        backend->plugIn("Knobs", "k-2"); // the same name: told apart by identifier
    }

    // Looked up anew on each call, because restoring or choosing a device can replace the
    // controller tree.
    juce::ValueTree stored() { return processor.state.state.getChildWithName("Controller"); }

    // A state as the host would hand it back: the current parameters with this controller.
    juce::ValueTree projectWith(const juce::String& device, const std::vector<Mapping>& list)
    {
        // Works on a copy, so the live state is untouched until restore(). The old controller is
        // removed first, or the project would hold two of them.
        auto tree = processor.state.copyState();
        tree.removeChild(tree.getChildWithName("Controller"), nullptr);
        auto controllerTree = serialise(list);
        controllerTree.setProperty("device", device, nullptr);
        tree.appendChild(controllerTree, nullptr);
        return tree;
    }

    // Stands in for the periodic look at the device list. A change found here only sets the pump's
    // rescan flag; a tick must follow before a device is opened or closed. It needs a watch to
    // exist, so a device must have been chosen or restored before.
    void pollDeviceList()
    {
        ASSERT_NE(learn->getPump()->watch, nullptr);
        learn->getPump()->watch->poll();
    }
};

// A virtual controller on the machine's ALSA sequencer.
class VirtualAlsaPort
{
public:
    // On failure seq stays null or port negative, and ok() reports both. The other methods use seq
    // and port unchecked, so ask ok() first.
    VirtualAlsaPort()
    {
        if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0)
        {
            seq = nullptr;
            return;
        }
        snd_seq_set_client_name(seq, "Belvarine Test Controller");
        // READ and SUBS_READ let other clients subscribe to what this port sends, which makes it
        // appear to them as an input device.
        port = snd_seq_create_simple_port(seq, "Belvarine Test Knobs", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                          SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    }

    ~VirtualAlsaPort()
    {
        // Closing the client also removes any port it still has.
        if (seq != nullptr)
            snd_seq_close(seq);
    }

    bool ok() const { return seq != nullptr && port >= 0; }

    // The framework names an ALSA port "client-port".
    juce::String identifier() const { return juce::String(snd_seq_client_id(seq)) + "-" + juce::String(port); }

    // Channels are counted from 1 here and from 0 in ALSA, so channel 2 is sent as 1. The event
    // goes to all subscribers of the port, past the queue and the output buffer, so nothing has to
    // be drained afterwards.
    bool sendControlChange(int channel, int cc, int value)
    {
        snd_seq_event_t event;
        snd_seq_ev_clear(&event);
        snd_seq_ev_set_source(&event, static_cast<unsigned char>(port));
        snd_seq_ev_set_subs(&event);
        snd_seq_ev_set_direct(&event);
        snd_seq_ev_set_controller(&event, channel - 1, cc, value);
        return snd_seq_event_output_direct(seq, &event) >= 0;
    }

    // Takes away the port but leaves the client open, like a controller being unplugged.
    void remove()
    {
        snd_seq_delete_simple_port(seq, port);
        port = -1;
    }

private:
    snd_seq_t* seq = nullptr;
    int port = -1;
};
} // namespace

TEST_F(DeviceTest, ChoosingAConnectedDeviceOpensItAtOnce)
{
    ASSERT_TRUE(learn->setMapping(mapping("mix", 1)));
    // Setting the mapping may already have notified the host, so the check below compares with
    // this count and not with zero.
    const int modified = host.modified;
    // An older message is put in place to show that choosing a device replaces it.
    learn->status = "Bound: CC 1, channel 1";

    learn->chooseDevice("k-2");
    EXPECT_TRUE(backend->isStarted("k-2"));
    EXPECT_FALSE(backend->isOpen("k-1"));
    EXPECT_EQ(learn->getOpenDevice(), "k-2");
    EXPECT_EQ(learn->status, "Nothing received");
    EXPECT_EQ(deviceOf(stored()), "k-2");
    EXPECT_EQ(learn->selectedDevice(), "k-2");
    EXPECT_GT(host.modified, modified);
    EXPECT_EQ(learn->getDevices().size(), 2);
    EXPECT_EQ(learn->mappings().size(), 1u); // the mappings stay

    // k-1 is not open, so its message reaches nobody; only k-2 counts one delivery, and 127 then
    // sets mix to its full value.
    EXPECT_EQ(backend->send("k-1", { controlChange(1, 1, 127) }), 0);
    EXPECT_EQ(backend->send("k-2", { controlChange(1, 1, 127) }), 1);
    tick();
    EXPECT_EQ(value("mix"), 1.0f);
}

TEST_F(DeviceTest, AnInstanceWithoutAChosenDeviceNeverScans)
{
    ASSERT_TRUE(learn->setMapping(mapping("mix", 1)));
    for (int i = 0; i < 5; ++i)
        tick();
    EXPECT_EQ(backend->scans(), 0);
    EXPECT_FALSE(learn->getPump()->watching);
}

TEST_F(DeviceTest, ARestoredProjectsMissingDeviceIsReportedAndReconnectsWhenItReturns)
{
    // No device k-9 is plugged in yet, so the project names one that cannot be opened.
    processor.restore(projectWith("k-9", { mapping("mix", 1) }), *learn);
    tick();
    EXPECT_EQ(learn->status, "Device unavailable: choose a device or rescan");
    EXPECT_TRUE(learn->getOpenDevice().isEmpty());
    EXPECT_EQ(learn->selectedDevice(), "k-9"); // the choice stays in the state
    EXPECT_TRUE(learn->getPump()->watching);

    tick();
    // With the list unchanged no rescan is pending, so the flag seen further down must come from
    // plugging in k-9.
    EXPECT_FALSE(learn->getPump()->rescan);
    backend->plugIn("Pad", "k-9");
    pollDeviceList();
    EXPECT_TRUE(learn->getPump()->rescan);
    // The poll only noted the change; this tick opens the device.
    tick();
    EXPECT_TRUE(backend->isStarted("k-9"));
    EXPECT_EQ(learn->status, "Nothing received");

    backend->send("k-9", { controlChange(1, 1, 127) });
    tick();
    EXPECT_EQ(value("mix"), 1.0f);

    // Loading a state with the same device reopens nothing; with another, it switches.
    processor.restore(projectWith("k-9", { mapping("mix", 1) }), *learn);
    tick();
    // Still one: a state naming the device that is already open must not interrupt it.
    EXPECT_EQ(backend->timesOpened("k-9"), 1);
    processor.restore(projectWith("k-1", { mapping("mix", 1) }), *learn);
    tick();
    EXPECT_FALSE(backend->isOpen("k-9"));
    EXPECT_TRUE(backend->isStarted("k-1"));
}

TEST_F(DeviceTest, SwitchingDevicesDropsWhatTheOldOneSentAndWhatItHalfSent)
{
    learn->chooseDevice("k-1");
    // A mapping in two halves: CC 1 carries the coarse one and CC 33, which is 1 + 32, the fine
    // one.
    ASSERT_TRUE(learn->setMapping(mapping("a_time", 1, 0, 0, 1, true)));
    ASSERT_TRUE(learn->setMapping(mapping("freeze", 64, 0, 0, 1, false, true)));
    ASSERT_TRUE(learn->setMapping(mapping("mix", 7)));

    backend->send("k-1", { controlChange(1, 1, 64), controlChange(1, 64, 127) });
    tick();
    EXPECT_EQ(value("freeze"), 1.0f); // latched on k-1
    // No tick follows before the switch, so this value is still queued when k-1 closes and must
    // never reach mix.
    backend->send("k-1", { controlChange(1, 7, 100) }); // not handled before the switch

    learn->chooseDevice("k-2");
    EXPECT_FALSE(backend->isOpen("k-1"));
    tick();
    EXPECT_TRUE(host.values(index("mix")).empty());

    // k-1's coarse half and toggle latch do not carry over to k-2.
    backend->send("k-2", { controlChange(1, 33, 0), controlChange(1, 64, 127) });
    tick();
    EXPECT_TRUE(host.values(index("a_time")).empty());
    EXPECT_EQ(value("freeze"), 0.0f); // a fresh rising edge
    EXPECT_TRUE(host.balanced());
}

TEST_F(DeviceTest, OffClosesTheInputQuietlyAndTheSameDeviceReopens)
{
    learn->chooseDevice("k-1");
    learn->status = "Receiving: CC 4";
    learn->chooseDevice("");
    EXPECT_FALSE(backend->isOpen("k-1"));
    EXPECT_EQ(learn->status, "Receiving: CC 4");
    // The property stays, with an empty value, so switching off is kept as a choice in the state.
    EXPECT_TRUE(stored().hasProperty("device"));
    EXPECT_EQ(learn->selectedDevice(), "");

    learn->chooseDevice("k-1");
    EXPECT_TRUE(backend->isStarted("k-1"));
    EXPECT_EQ(backend->timesOpened("k-1"), 2);
}

TEST_F(DeviceTest, AnUnpluggedDeviceClosesAndOpensAgainWhenPluggedBackIn)
{
    learn->chooseDevice("k-1");
    ASSERT_TRUE(learn->setMapping(mapping("a_time", 1, 0, 0, 1, true)));
    backend->send("k-1", { controlChange(1, 1, 64) }); // a coarse half before the cable comes out
    tick();
    // The watch must treat an empty list as a real change and close the input, even though no
    // other device is left to compare with.
    backend->unplugAll(); // an empty list with an open input
    pollDeviceList();
    tick();
    EXPECT_FALSE(backend->isOpen("k-1"));
    EXPECT_EQ(learn->status, "Device unavailable: choose a device or rescan");

    backend->plugIn("Knobs", "k-1");
    learn->refreshDevices(); // the sheet's rescan
    // The rescan opens the device within the call; no tick is needed.
    EXPECT_TRUE(backend->isStarted("k-1"));
    EXPECT_EQ(learn->status, "Nothing received");
    // The coarse 64 sent before unplugging must be forgotten, or it would pair with this fine half
    // and move a_time.
    backend->send("k-1", { controlChange(1, 33, 0) }); // has no coarse partner after reopening
    tick();
    EXPECT_TRUE(host.values(index("a_time")).empty());

    backend->unplug("k-2"); // another device going changes nothing here
    pollDeviceList();
    tick();
    // Two openings in all: the first choice and the rescan after plugging back in.
    EXPECT_EQ(backend->timesOpened("k-1"), 2);
}

TEST_F(DeviceTest, ChoosingOverAnUnsupportedControllerStartsAFreshOne)
{
    // Put straight into the live state, past the checks of a restore, to stand for a controller
    // with a version this code does not support.
    auto newer = serialise({ mapping("mix", 1) });
    newer.setProperty("version", 2, nullptr);
    processor.state.state.appendChild(newer, nullptr);

    learn->chooseDevice("k-1");
    EXPECT_TRUE(supported(stored()));
    EXPECT_EQ(deviceOf(stored()), "k-1");
    // The unsupported content is replaced, not converted, so its mix mapping does not survive.
    EXPECT_EQ(stored().getNumChildren(), 0);
}

TEST_F(DeviceTest, TheSelectedDeviceCanBeReadWithoutWaiting)
{
    learn->chooseDevice("k-2");
    juce::String device = "untouched";
    LockHolder busy(processor.stateLock);
    // While the lock is taken the call must return at once and leave the caller's string as it
    // was, so a caller can go on showing the last known device.
    EXPECT_FALSE(learn->trySelectedDevice(device));
    EXPECT_EQ(device, "untouched");
    busy.release();
    EXPECT_TRUE(learn->trySelectedDevice(device));
    EXPECT_EQ(device, "k-2");
}

// The one test here that uses the system's own MIDI devices. It skips itself where there is no
// sequencer or no port can be made, since that says nothing about the mapping code.
TEST(RealDevice, AVirtualAlsaPortDrivesAMapping)
{
    if (!juce::File("/dev/snd/seq").exists())
        GTEST_SKIP() << "This machine has no ALSA sequencer (/dev/snd/seq): the real-device test cannot run";
    VirtualAlsaPort port;
    if (!port.ok())
        GTEST_SKIP() << "The ALSA sequencer exists but a virtual port could not be made";

    ScopedSettingsHome home;
    StubProcessor processor;
    MidiLearn learn(processor.state, processor.stateLock, "TessaronDelay"); // the framework's devices
    ASSERT_TRUE(learn.setMapping(mapping("mix", 7, 2)));
    learn.chooseDevice(port.identifier());
    // An ASSERT, because without the open device the wait for events below could only run out.
    ASSERT_EQ(learn.getOpenDevice(), port.identifier()) << learn.status;
    EXPECT_EQ(learn.status, "Nothing received");
    const auto& devices = learn.getDevices();
    EXPECT_TRUE(std::any_of(devices.begin(), devices.end(),
                            [](const juce::MidiDeviceInfo& d) { return d.name == "Belvarine Test Knobs"; }));

    // Two values, so the result shows that both were handled in order: the last one, 64, decides,
    // and mix ends at 64/127, about 0.504.
    ASSERT_TRUE(port.sendControlChange(2, 7, 127));
    ASSERT_TRUE(port.sendControlChange(2, 7, 64));
    // The framework's MIDI thread needs a moment; this only bounds the wait.
    for (int waited = 0; waited < 5000 && learn.queuedEvents() < 2; waited += 5)
        juce::Thread::sleep(5);
    ASSERT_EQ(learn.queuedEvents(), 2u);
    learn.getPump()->timerCallback();
    EXPECT_NEAR(processor.parameter("mix").getValue(), 64.0f / 127.0f, 1e-6);
    EXPECT_EQ(learn.status, "Receiving: CC 7");

    port.remove();
    // The rescan must notice by itself that the open port has gone, and close it without a tick.
    learn.refreshDevices();
    EXPECT_TRUE(learn.getOpenDevice().isEmpty());
    EXPECT_EQ(learn.status, "Device unavailable: choose a device or rescan");
}
