#pragma once

// The controller sheet over a bare editor of the real processor, on a window-less peer,
// with a learn engine on the processor's own state and lock but fake MIDI devices.

#include "FakeDeviceBackend.h"
#include "MidiTestSupport.h"
#include "core/TessaronDelayAudioProcessor.h"
#include "loomkit/ui/EditorSize.h"
#include "midi/ControllerSheet.h"
#include "midi/MidiLearn.h"
#include "tests/family/art/ArtTestSupport.h"
#include "tests/loomkit/ui/ParameterControlTestSupport.h"
#include "tests/loomkit/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace sheettest
{

using tamrel::midi::ControllerSheet;
using tamrel::midi::Mapping;
using testsupport::drainMessages;

// An editor with the product's limits (1000 x 680 to 1860 x 1260, 1240 : 840) that sits on
// a fake desktop window, so focus, key and mouse paths run as in a host.
class BareEditor : public uitest::SizedEditor
{
public:
    explicit BareEditor(juce::AudioProcessor& p) : uitest::SizedEditor(p) { setWantsKeyboardFocus(true); }

    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::darkgrey); }

    // Lifts the limits, for layouts the product's window never reaches.
    void unlimited()
    {
        setResizeLimits(100, 100, 8000, 8000);
        getConstrainer()->setFixedAspectRatio(0.0);
    }

    arttest::FakePeer& peer() { return *static_cast<arttest::FakePeer*>(getPeer()); }

protected:
    juce::ComponentPeer* createNewPeer(int, void*) override { return new arttest::FakePeer(*this); }
};

inline Mapping mapping(const juce::String& id, int cc, int channel = 0, float min = 0.0f, float max = 1.0f,
                       bool highResolution = false, bool toggle = false)
{
    return { id, cc, channel, min, max, highResolution, toggle };
}

struct SheetFixture : ::testing::Test
{
    SheetFixture()
    {
        // The processor's own engine would reach for the system's MIDI devices.
        processor.midiLearn.shutdown();
        editor.setVisible(true);
        editor.addToDesktop(0);
    }

    ~SheetFixture() override
    {
        sheet.reset();
        editor.removeFromDesktop();
    }

    void map(const Mapping& m) { ASSERT_TRUE(learn.setMapping(m)); }

    int rowIndex(const juce::String& id) const
    {
        for (size_t i = 0; i < sheet->rows.size(); ++i)
            if (sheet->rows[i].id == id)
                return static_cast<int>(i);
        return -1;
    }

    ControllerSheet::Row* rowComponent(const juce::String& id)
    {
        return dynamic_cast<ControllerSheet::Row*>(sheet->list.getComponentForRowNumber(rowIndex(id)));
    }

    // A press and release at a point of the editor, through the peer.
    void click(juce::Point<float> at)
    {
        auto& p = editor.peer();
        time += 50;
        p.handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at,
                           juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier),
                           juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
        time += 50;
        p.handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys(),
                           juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
    }

    // The key as the window would deliver it to the focused component.
    bool key(const juce::KeyPress& k) { return editor.peer().handleKeyPress(k); }

    // One display whose usable room for the window is width x height.
    void displayRoom(int width, int height)
    {
        size.displays = [width, height]
        {
            const juce::Rectangle<int> area(0, 0, width + 32, height + 64);
            return std::vector<loomkit::ui::detail::DisplayArea> { { area, area } };
        };
    }

    tamrel::midi::testing::ScopedSettingsHome home;
    TessaronDelayAudioProcessor processor;
    std::shared_ptr<tamrel::midi::testing::FakeDeviceBackend> backend =
        std::make_shared<tamrel::midi::testing::FakeDeviceBackend>();
    tamrel::midi::MidiLearn learn { processor.parameters, processor.stateLock, "TessaronDelay", backend };
    BareEditor editor { processor };
    loomkit::ui::EditorSize size { editor, "TessaronDelay", { 1240, 840 } };
    std::unique_ptr<ControllerSheet> sheet =
        std::make_unique<ControllerSheet>(learn, editor, size, tamrel::midi::SheetTheme {});
    juce::int64 time = juce::Time::currentTimeMillis();
};

} // namespace sheettest
