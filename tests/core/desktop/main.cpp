// Tests that need a real window on a virtual X server (xvfb-run).

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // JUCE installs its lenient X error handler only for standalone apps; a bare Xvfb
    // without a window manager otherwise ends the process on the first window's BadAtom.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };

    ::testing::InitGoogleTest(&argc, argv);
    const juce::ScopedJuceInitialiser_GUI gui; // this thread is the message thread
    return RUN_ALL_TESTS();
}
