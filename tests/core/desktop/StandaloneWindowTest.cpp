// The Standalone application's window with the product's editor in it, on a real
// (virtual) display: the same window class the application uses, in this process so its
// pixels can be read, and the built application itself started as a user would.

#include "core/TessaronDelayAudioProcessor.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
void pumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
    while (! done() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
}

// Distinct colours in a coarse sample of the image: a blank or single-colour window has one or two.
int distinctColours(const juce::Image& image)
{
    std::set<juce::uint32> colours;
    for (int y = 0; y < image.getHeight(); y += 7)
        for (int x = 0; x < image.getWidth(); x += 7)
            colours.insert(image.getPixelAt(x, y).getARGB());
    return static_cast<int>(colours.size());
}

juce::File artefactFolder()
{
    auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("belvarine-desktop");
    folder.createDirectory();
    return folder;
}
} // namespace

TEST(StandaloneWindow, ShowsTheProductEditorAtItsBaseSize)
{
    // No settings file: the window must not read or write the user's own.
    juce::StandaloneFilterWindow window("Belvarine Delay", juce::Colours::black, nullptr, false);
    window.setVisible(true);

    juce::AudioProcessorEditor* editor = nullptr;
    pumpUntil([&] {
        if (auto* content = window.getContentComponent())
            for (auto* child : content->getChildren())
                if (auto* found = dynamic_cast<juce::AudioProcessorEditor*>(child))
                    editor = found;
        return editor != nullptr && window.isShowing() && window.getPeer() != nullptr;
    }, 5000);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(window.isShowing());
    pumpUntil([] { return false; }, 300); // let the first frames land

    EXPECT_EQ(editor->getWidth(), 1240);
    EXPECT_EQ(editor->getHeight(), 840);
    EXPECT_NE(dynamic_cast<TessaronDelayAudioProcessor*>(editor->getAudioProcessor()), nullptr);

    const auto shot = window.createComponentSnapshot(window.getLocalBounds(), true, 1.0f);
    const auto editorArea = editor->getScreenBounds() - window.getScreenPosition();
    const auto editorShot = shot.getClippedImage(editorArea);
    EXPECT_EQ(editorShot.getWidth(), 1240);
    EXPECT_EQ(editorShot.getHeight(), 840);
    EXPECT_GT(distinctColours(editorShot), 16) << "the editor's window looks blank";

    const auto file = artefactFolder().getChildFile("standalone-window.png");
    file.deleteFile();
    juce::FileOutputStream out(file);
    ASSERT_TRUE(out.openedOk());
    juce::PNGImageFormat().writeImageToStream(shot, out);
}

#ifdef BELVARINE_STANDALONE_APP
// The built application starts, maps a window named after the product and keeps running
// until it is asked to quit, even when its settings file holds what hangs the framework's
// XML parser (an instruction followed by text inside an element).
TEST(StandaloneApplication, StartsAndOpensItsWindow)
{
    const auto home = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("belvarine-app-home");
    home.deleteRecursively();
    home.createDirectory();
    ASSERT_TRUE(home.getChildFile(".config/Belvarine Delay.settings").create());
    ASSERT_TRUE(home.getChildFile(".config/Belvarine Delay.settings")
                    .replaceWithText("<?xml version=\"1.0\"?>\n<PROPERTIES><?x?>y<VALUE name=\"a\" val=\"1\"/></PROPERTIES>\n"));

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // The application keeps its own settings under HOME; never the real one.
        setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
        setenv("XDG_CONFIG_HOME", home.getChildFile(".config").getFullPathName().toRawUTF8(), 1);
        execl(BELVARINE_STANDALONE_APP, BELVARINE_STANDALONE_APP, static_cast<char*>(nullptr));
        _exit(127);
    }

    bool windowFound = false;
    juce::String tree;
    for (int attempt = 0; attempt < 100 && ! windowFound; ++attempt)
    {
        juce::ChildProcess xwininfo;
        if (xwininfo.start(juce::StringArray { "xwininfo", "-root", "-tree" }))
        {
            tree = xwininfo.readAllProcessOutput();
            windowFound = tree.contains("\"Belvarine Delay\"");
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, WNOHANG), 0) << "the application exited early";
        if (! windowFound)
            juce::Thread::sleep(100);
    }
    EXPECT_TRUE(windowFound) << tree;

    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
}
#endif
