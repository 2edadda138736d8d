// The family header of the product in the gallery: the whole strip over the deck at the
// window's full width and at the held scale, its caps hovered and pressed, A and B, Undo,
// the update cue and the options bay; the shortcut sheet in its regular and compact looks
// with the product's rows.
#include "DeckBackdrop.h"
#include "Gallery.h"

#include "core/TessaronDelayAudioProcessor.h"
#include "editor/HeaderSpec.h"
#include "editor/TessaronDelayAudioProcessorEditor.h"
#include "face/FaceArt.h"
#include "family/Header.h"
#include "family/ShortcutSheetLook.h"
#include "loomkit/ui/ShortcutSheet.h"

#include <memory>

namespace belvarine::gallery
{
namespace
{
using tamrel::family::Header;

const juce::Colour studioLight { 0xff6fd8ff };

tamrel::family::Theme productTheme()
{
    tamrel::family::Theme theme;
    theme.accent = studioLight;
    return theme;
}

// The top of a window: the deck and the header fitted to the window's width.
class HeaderStrip : public juce::Component
{
public:
    explicit HeaderStrip(int width) : window(width), header(productTheme(), tsn::headerSpec())
    {
        addAndMakeVisible(header);
        header.fitWidth(width, std::max(0.1f, (float) width / 1240.0f));
        header.setPresetName("Tape Room Slapback");
        header.lightWord(0);
        header.setUndoAvailable(true, false);
        setSize(width, header.getHeight());
    }

    void paint(juce::Graphics& g) override { drawDeck(g, window, {}); }

    int window;
    Header header;
};

// The editor under the shortcut sheet: the deck at the window's size.
class SheetBackdrop : public juce::Component
{
public:
    void paint(juce::Graphics& g) override { drawDeck(g, getWidth(), {}); }
};

} // namespace

void Gallery::header()
{
    tsn::face::art(); // the product's art set

    // Every shot settles first: art asked for by an on-screen painter arrives a moment later.
    const auto settle = [this](juce::Component& specimen, auto&& pose)
    {
        stage.present(specimen);
        pose();
        for (float scale : { 1.0f, 2.0f })
        {
            (void) stage.snapshot(scale);
            settleArt();
        }
    };
    const auto take = [this, settle](const juce::String& group, const juce::String& state, juce::Component& specimen,
                                     auto&& pose)
    {
        settle(specimen, pose);
        shots.push_back({ group, state, stage.snapshot(1.0f), stage.snapshot(2.0f) });
        stage.clear();
    };
    const auto centre = [](juce::Component& c, juce::Component& within)
    {
        return within.getLocalPoint(&c, c.getLocalBounds().getCentre()).toFloat();
    };
    const auto rest = [] {};
    // A press alone, without the keyboard focus a click would give.
    const auto press = [this, centre](juce::Component& c, juce::Component& within)
    {
        c.setMouseClickGrabsKeyboardFocus(false);
        stage.press(centre(c, within));
    };

    for (int width : { 1240, 1000 })
    {
        const auto group = width == 1240 ? juce::String("header") : juce::String("header held at 1000");
        {
            HeaderStrip strip(width);
            take(group, "A lit, preset name", strip, rest);
        }
        {
            HeaderStrip strip(width);
            strip.header.lightWord(1);
            strip.header.setUndoAvailable(true, true);
            take(group, "B lit, undo and redo", strip, rest);
        }
        {
            HeaderStrip strip(width);
            take(group, "presets hovered", strip, [&] { stage.hover(centre(*strip.header.presets(), strip)); });
        }
        {
            HeaderStrip strip(width);
            take(group, "presets pressed", strip, [&] { press(*strip.header.presets(), strip); });
        }
        {
            HeaderStrip strip(width);
            take(group, "next hovered", strip, [&] { stage.hover(centre(*strip.header.next(), strip)); });
        }
        {
            HeaderStrip strip(width);
            take(group, "B hovered", strip, [&] { stage.hover(centre(*strip.header.wordCap(1), strip)); });
        }
        {
            HeaderStrip strip(width);
            take(group, "copy pressed", strip, [&] { press(*strip.header.wordCap(2), strip); });
        }
        {
            HeaderStrip strip(width);
            strip.header.setUndoAvailable(false, false);
            take(group, "undo disabled", strip, [&] { stage.hover(centre(*strip.header.undo(), strip)); });
        }
        {
            HeaderStrip strip(width);
            strip.header.setUpdateCue("1.2.0");
            take(group, "update cue", strip, rest);
        }
        {
            HeaderStrip strip(width);
            strip.header.setUpdateCue("1.2.0");
            take(group, "update cue hovered", strip, [&] { stage.hover(centre(*strip.header.update(), strip)); });
        }
        {
            HeaderStrip strip(width);
            take(group, "options hovered", strip, [&] { stage.hover(centre(*strip.header.options(), strip)); });
        }
        {
            HeaderStrip strip(width);
            take(group, "options pressed", strip, [&] { press(*strip.header.options(), strip); });
        }
        {
            HeaderStrip strip(width);
            take(group, "undo focused", strip, [&] { stage.focus(*strip.header.undo()); });
        }
    }

    // The product's own rows, as its editor builds them.
    TessaronDelayAudioProcessor processor;
    const std::unique_ptr<juce::AudioProcessorEditor> made(processor.createEditor());
    auto* product = dynamic_cast<TessaronDelayAudioProcessorEditor*>(made.get());
    if (product == nullptr)
        return;
    for (int height : { 720, 500 })
    {
        SheetBackdrop editor;
        editor.setSize(1000, height);
        const auto sheetLook = std::make_shared<tamrel::family::ShortcutSheetLook>(productTheme());
        std::unique_ptr<loomkit::ui::ShortcutSheet> sheet;
        loomkit::ui::ShortcutSheet::show(editor, sheet, product->shortcuts, sheetLook);
        take("family shortcut sheet", height >= 540 ? "regular" : "compact", editor, rest);
    }
}

} // namespace belvarine::gallery
