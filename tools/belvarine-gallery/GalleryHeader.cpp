// The family header of the product in the gallery: the whole strip over the deck at the
// window's full width and at the held scale, its caps hovered and pressed, A and B, Undo,
// the update cue and the options bay.
#include "Gallery.h"

#include "editor/HeaderSpec.h"
#include "face/FaceArt.h"
#include "family/Header.h"
#include "family/art/Blit.h"

#include <memory>

namespace belvarine::gallery
{
namespace
{
namespace art = tamrel::family::art;
using tamrel::family::Header;

const juce::Colour studioLight { 0xff6fd8ff };

tamrel::family::Theme productTheme()
{
    tamrel::family::Theme theme;
    theme.accent = studioLight;
    return theme;
}

// The deck of a window `windowWidth` wide, with the window's `origin` at this component's top left.
void drawDeck(juce::Graphics& g, int windowWidth, juce::Point<int> origin)
{
    const float d = std::max(1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const art::Store::Deferring now(nullptr); // the gallery waits for its art
    const int w = juce::roundToInt((float) windowWidth * d), h = juce::roundToInt(840.0f * (float) windowWidth / 1240.0f * d);
    const auto deck = tsn::face::art().deck("beldeck", w, h);
    art::blit(g, deck, d, { -juce::roundToInt((float) origin.x * d), -juce::roundToInt((float) origin.y * d) });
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
            for (int i = 0; i < 200; ++i)
            {
                const auto counts = art::Store::get().counts();
                if (counts.queued == 0 && counts.inFlight == 0 && counts.waiters == 0)
                    break;
                juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
            }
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

}

} // namespace belvarine::gallery
