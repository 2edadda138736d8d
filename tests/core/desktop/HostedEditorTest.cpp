// A host's view of the editor: the built VST3 (and the LV2, where JUCE's LV2 host can
// show its UI) is loaded through JUCE's hosting, its editor opened in a real window,
// resized through the sizes a user reaches and closed, while a listener on the host's
// parameters checks that every gesture that began has ended.

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <map>

namespace
{
void pump(int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(ms);
}

struct GestureLog final : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged(int, float) override {}
    void parameterGestureChanged(int index, bool starting) override
    {
        (starting ? begins : ends)[index]++;
    }
    bool balanced() const
    {
        for (const auto& [index, count] : begins)
            if (ends.count(index) == 0 || ends.at(index) != count)
                return false;
        return ends.size() <= begins.size();
    }
    std::map<int, int> begins, ends;
};

class Window final : public juce::DocumentWindow
{
public:
    Window() : juce::DocumentWindow("Host", juce::Colours::black, 0, true) {}
    void closeButtonPressed() override {}
};

std::unique_ptr<juce::AudioPluginInstance> load(juce::AudioPluginFormat& format, bool lv2)
{
    juce::OwnedArray<juce::PluginDescription> types;
    if (lv2)
    {
        const auto folder = juce::File(BELVARINE_LV2_BUNDLE).getParentDirectory();
        format.searchPathsForPlugins(juce::FileSearchPath(folder.getFullPathName()), true, false);
        format.findAllTypesForFile(types, BELVARINE_LV2_URI);
    }
    else
    {
        format.findAllTypesForFile(types, BELVARINE_VST3_BUNDLE);
    }
    if (types.size() != 1)
        return nullptr;
    juce::String error;
    return format.createInstanceFromDescription(*types[0], 48000.0, 512, error);
}

// Opens the editor in a window, walks it through the sizes and closes it. The message
// loop is not run again once the editor is gone: JUCE's X11 embedding can leave a
// callback on itself posted for later, which would then reach a deleted component. So
// each format runs in a process of its own (see CMakeLists.txt) and opens once.
void exercise(juce::AudioPluginInstance& instance, bool mustResize)
{
    GestureLog log;
    for (auto* parameter : instance.getParameters())
        parameter->addListener(&log);

    auto* editor = instance.createEditorIfNeeded();
    ASSERT_NE(editor, nullptr);
    {
        Window window;
        window.setContentNonOwned(editor, true);
        window.setTopLeftPosition(20, 20);
        window.setVisible(true);
        pump(300);
        EXPECT_TRUE(editor->isShowing());
        EXPECT_EQ(editor->getWidth(), 1240);
        EXPECT_EQ(editor->getHeight(), 840);

        for (auto [w, h] : { std::pair { 1550, 1050 }, { 1000, 680 }, { 1860, 1260 }, { 1240, 840 } })
        {
            editor->setSize(w, h);
            pump(150);
            if (mustResize)
            {
                // The editor keeps its design's proportions: 1000 by 680 lies off them by
                // a few pixels of width.
                EXPECT_NEAR(editor->getWidth(), w, 4) << w << " x " << h;
                EXPECT_EQ(editor->getHeight(), h);
            }
        }

        // Let the embedding answer the plug-in window's last configure while it exists.
        pump(400);
        window.clearContentComponent();
        delete editor;
    }
    EXPECT_EQ(instance.getActiveEditor(), nullptr);

    for (auto* parameter : instance.getParameters())
        parameter->removeListener(&log);
    EXPECT_TRUE(log.balanced());
}
} // namespace

TEST(HostedEditor, Vst3OpensResizesAndClosesWithNoGestureLeftOpen)
{
    juce::VST3PluginFormat format;
    auto instance = load(format, false);
    ASSERT_NE(instance, nullptr);
    instance->prepareToPlay(48000.0, 512);
    ASSERT_TRUE(instance->hasEditor());
    exercise(*instance, true);
    instance->releaseResources();
}

TEST(HostedEditor, Lv2OpensAndClosesWhereTheHostCanShowItsUi)
{
    juce::LV2PluginFormat format;
    auto instance = load(format, true);
    ASSERT_NE(instance, nullptr);
    instance->prepareToPlay(48000.0, 512);
    if (! instance->hasEditor())
        GTEST_SKIP() << "JUCE's LV2 host offers no UI for this bundle";
    exercise(*instance, false);
    instance->releaseResources();
}
