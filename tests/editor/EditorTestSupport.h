#pragma once

// A real processor and its editor, driven without a window: the frame loop is told the
// editor is showing, and a host records every gesture.

#include "editor/TessaronDelayAudioProcessorEditor.h"
#include "tests/stage/StageTestSupport.h"

#include <memory>

namespace editortest
{

using stagetest::HostRecorder;
using stagetest::Published;

class EditorFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor = std::make_unique<TessaronDelayAudioProcessor>();
        for (auto [slot, value] : { std::pair { Published::delayMsA, 500.0f }, { Published::delayMsB, 500.0f },
                                    { Published::duckGain, 1.0f }, { Published::tempo, 120.0f } })
            publish(slot, value);
        host = std::make_unique<HostRecorder>(*processor);
        open();
    }

    void TearDown() override
    {
        close();
        host.reset();
        processor.reset();
    }

    void open(bool atBaseSize = true)
    {
        editor.reset(dynamic_cast<TessaronDelayAudioProcessorEditor*>(processor->createEditor()));
        ASSERT_NE(editor, nullptr);
        editor->showing = [] { return true; };
        // Whatever size another test left stored, each test starts at the base size.
        if (atBaseSize)
            editor->setSize(1240, 840);
    }

    // A size the test set counts as the user's and is stored on closing: store the base size.
    void close()
    {
        if (editor != nullptr)
            editor->setSize(1240, 840);
        editor.reset();
    }

    void publish(Published slot, float value)
    {
        const_cast<tsn::TessaronEngine&>(processor->getEngine()).setPublished(slot, value);
    }
    void set(const juce::String& id, float value)
    {
        auto& p = *processor->parameters.getParameter(id);
        p.setValueNotifyingHost(p.convertTo0to1(value));
    }
    float raw(const juce::String& id) { return processor->parameters.getRawParameterValue(id)->load(); }

    // Stepped frames about 13 ms apart from `start` seconds on (just above the 12.5 ms throttle).
    void frames(int count, double start = 1.0)
    {
        for (int i = 0; i < count; ++i)
            editor->onVBlank(start + i * 0.013);
    }

    std::unique_ptr<TessaronDelayAudioProcessor> processor;
    std::unique_ptr<HostRecorder> host;
    std::unique_ptr<TessaronDelayAudioProcessorEditor> editor;
};

} // namespace editortest
