/*
 * Implements a recorder that checks the order of host notifications, a guard that redirects the
 * settings folders, and a fixture that drives one MidiLearn engine by hand. A test calls send to
 * pass a control change into the engine, then tick to run its pump once, and reads the outcome
 * from the recorded entries or the parameters. Nothing here waits for a timer.
 */
#include "MidiTestSupport.h"

#include <cstdlib>
#include <map>

namespace tamrel::midi::testing
{
namespace
{
// The test thread is the message thread, as the plug-in's UI thread would be.
struct JuceEnvironment : ::testing::Environment
{
    void SetUp() override { gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { gui.reset(); }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

// GoogleTest takes ownership of the environment, so it is not deleted here. Registration happens
// during static initialisation, before RUN_ALL_TESTS calls SetUp.
[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new JuceEnvironment);
} // namespace

int HostRecorder::count(char kind, int index) const
{
    int n = 0;
    for (const auto& entry : entries)
        n += entry.kind == kind && entry.index == index ? 1 : 0;
    return n;
}

std::vector<float> HostRecorder::values(int index) const
{
    std::vector<float> result;
    for (const auto& entry : entries)
        if (entry.kind == 'v' && entry.index == index)
            result.push_back(entry.value);
    return result;
}

::testing::AssertionResult HostRecorder::balanced() const
{
    // A parameter's first entry inserts false, which means closed. So b, v, e passes, a leading v
    // fails at entry 0, and b, v without an e gets through the loop but fails the check after it.
    std::map<int, bool> open;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& entry = entries[i];
        auto& isOpen = open[entry.index];
        if (entry.kind == 'b' && isOpen)
            return ::testing::AssertionFailure() << "entry " << i << ": nested begin on parameter " << entry.index;
        if (entry.kind == 'e' && !isOpen)
            return ::testing::AssertionFailure() << "entry " << i << ": end without begin on parameter " << entry.index;
        if (entry.kind == 'v' && !isOpen)
            return ::testing::AssertionFailure() << "entry " << i << ": value outside a gesture on parameter "
                                                 << entry.index;
        if (entry.kind != 'v')
            isOpen = entry.kind == 'b';
    }
    for (const auto& [parameterIndex, isOpen] : open)
        if (isOpen)
            return ::testing::AssertionFailure() << "gesture left open on parameter " << parameterIndex;
    return ::testing::AssertionSuccess();
}

ScopedSettingsHome::ScopedSettingsHome()
{
    home = juce::File::createTempFile("midi-home");
    home.createDirectory();
    for (const char* name : { "HOME", "XDG_CONFIG_HOME" })
    {
        const char* value = std::getenv(name);
        // An unset variable is kept as nullopt, distinct from one set to an empty string, so the
        // destructor can unset it again.
        saved.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
    ::setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv("XDG_CONFIG_HOME", home.getChildFile(".config").getFullPathName().toRawUTF8(), 1);
}

ScopedSettingsHome::~ScopedSettingsHome()
{
    for (const auto& [name, value] : saved)
    {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    home.deleteRecursively();
}

juce::File ScopedSettingsHome::settingsFile() const
{
    return home.getChildFile(".config/Tamrel Audio/TamrelUI.settings");
}

EngineFixture::EngineFixture()
{
    processor.addListener(&host);
    learn = makeEngine();
}

EngineFixture::~EngineFixture()
{
    // The engine goes while the host is still attached and before the members are destroyed, since
    // it was built on the processor's state and lock.
    learn.reset();
    processor.removeListener(&host);
}

std::unique_ptr<MidiLearn> EngineFixture::makeEngine()
{
    return std::make_unique<MidiLearn>(processor.state, processor.stateLock, "TessaronDelay", backend);
}

void EngineFixture::tick()
{
    ASSERT_NE(learn->getPump(), nullptr);
    learn->getPump()->timerCallback();
}

void EngineFixture::send(int channel, int cc, int value)
{
    learn->getDeviceInput().handleIncomingMidiMessage(nullptr, controlChange(channel, cc, value));
}

} // namespace tamrel::midi::testing
