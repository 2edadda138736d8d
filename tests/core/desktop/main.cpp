// Tests that need a real window on a virtual X server (xvfb-run).

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    // JUCE installs its lenient X error handler only for standalone apps; a bare Xvfb
    // without a window manager otherwise ends the process on the first window's BadAtom.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };

    // The editor stores the window size the user settles on; each run starts with none stored.
    const auto config = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("desktop-tests", {});
    config.createDirectory();
    setenv("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);

    ::testing::InitGoogleTest(&argc, argv);
    const juce::ScopedJuceInitialiser_GUI gui; // this thread is the message thread
    const int result = RUN_ALL_TESTS();
    config.deleteRecursively();
    return result;
}
