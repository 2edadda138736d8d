// A second host process for the default-mapping tests: a new plug-in instance in another
// process, sharing the per-user settings file (the parent points HOME and XDG_CONFIG_HOME
// at its temporary folders; this process inherits them).
//
//   midi_defaults_helper adopt                          prints what a new instance adopts
//   midi_defaults_helper save <parameter> <cc> <channel> saves that one mapping as the default
//
// "adopt" prints one line per mapping ("<parameter> <cc> <channel>") and then
// "device=<identifier>". Exit code 0 on success.

#include "FakeDeviceBackend.h"
#include "StubProcessor.h"

#include <iostream>

using namespace tamrel::midi;
using namespace tamrel::midi::testing;

int main(int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));

    const juce::ScopedJuceInitialiser_GUI gui; // this thread is the message thread
    StubProcessor processor;
    MidiLearn learn(processor.state, processor.stateLock, "TessaronDelay", std::make_shared<FakeDeviceBackend>());
    int result = 1;

    if (args.size() == 1 && args[0] == "adopt")
    {
        learn.getPump()->timerCallback(); // the first tick of a fresh instance
        for (const auto& m : learn.mappings())
            std::cout << m.parameter << " " << m.cc << " " << m.channel << "\n";
        std::cout << "device=" << learn.selectedDevice() << "\n";
        result = 0;
    }
    else if (args.size() == 4 && args[0] == "save")
    {
        const bool stored = learn.setMapping({ args[1], args[2].getIntValue(), args[3].getIntValue(), 0.0f, 1.0f, false, false });
        result = stored && learn.saveDefault() ? 0 : 2;
    }

    learn.shutdown();
    return result;
}
