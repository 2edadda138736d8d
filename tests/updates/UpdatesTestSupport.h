#pragma once

// The fixture of the update tests: a private home with its own settings file, a message
// thread, and helpers that wait for a check to finish.

#include "tests/loomkit/ui/UiTestSupport.h"
#include "tests/support/DrainMessages.h"
#include "loomkit/ui/Settings.h"
#include "updates/Checker.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace updatestest
{

// Counts what the framework logs while it lives.
class LogCounter : public juce::Logger
{
public:
    LogCounter() { juce::Logger::setCurrentLogger(this); }
    ~LogCounter() override { juce::Logger::setCurrentLogger(nullptr); }
    void logMessage(const juce::String&) override { ++lines; }
    std::atomic<int> lines { 0 };
};

// Counts the change messages of a checker.
class ChangeCounter : public juce::ChangeListener
{
public:
    explicit ChangeCounter(tamrel::updates::Checker& c) : checker(c) { checker.addChangeListener(this); }
    ~ChangeCounter() override { checker.removeChangeListener(this); }
    void changeListenerCallback(juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;

private:
    tamrel::updates::Checker& checker;
};

class UpdatesTest : public ::testing::Test
{
protected:
    // Runs the message loop until the check in flight has ended and its messages arrived.
    static bool waitIdle(tamrel::updates::Checker& checker, int timeoutMs = 10000)
    {
        const bool idle = uitest::pumpUntil([&] { return !checker.isBusy(); }, timeoutMs);
        testsupport::drainMessages();
        return idle;
    }

    void store(const juce::String& key, const juce::String& value) { loomkit::ui::Settings().setValue(key, value); }

    uitest::TemporaryHome home; // before any settings handle
    juce::ScopedJuceInitialiser_GUI gui;
};

} // namespace updatestest
