// The editor's options menu under the options cap, and the shortcut and controller sheets
// over the whole window.
#include "Gallery.h"
#include "MenuRows.h"

#include "core/TessaronDelayAudioProcessor.h"
#include "editor/TessaronDelayAudioProcessorEditor.h"

#include <memory>

namespace belvarine::gallery
{

namespace
{

// Converts from the parameter's own units to the 0 to 1 the host call takes, and does nothing for
// an unknown id.
void setParameter(TessaronDelayAudioProcessor& p, const juce::String& id, float value)
{
    if (auto* parameter = p.parameters.getParameter(id))
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

// A popup menu drawn as the framework lays it out, in the editor's look.
class MenuPicture : public juce::Component
{
public:
    // Collects the menu's rows, finds the widest one and sizes itself to fit. The look is held by
    // reference and used again in paint(), so it must outlive the picture.
    MenuPicture(juce::LookAndFeel& lookToUse, const juce::PopupMenu& menu, int minimumWidth) : look(lookToUse)
    {
        rows = menuRows(look, menu);
        int width = 0;
        for (auto& row : rows)
        {
            int w = 0, h = 0;
            // Measured with the row's own separator flag, so this has to stay ahead of the lines
            // that overwrite the flags.
            look.getIdealPopupMenuItemSize(row.text, row.separator, -1, w, h);
            width = std::max(width, w);
            // Drawn as the popup looks with the pointer on "Reduce visual effects".
            row.separator = false, row.enabled = true, row.submenu = false;
            row.highlighted = row.text == "Reduce visual effects";
        }
        border = look.getPopupMenuBorderSize();
        // The minimum width counts the whole menu, borders included, so both borders come off
        // before it is compared with a row. With a minimum of 200 and a border of 5, rows are at
        // least 190 wide and the picture at least 200.
        itemWidth = std::max(width, minimumWidth - 2 * border);
        setSize(itemWidth + 2 * border, menuRowsHeight(rows) + 2 * border);
    }

    void paint(juce::Graphics& g) override
    {
        look.drawPopupMenuBackground(g, getWidth(), getHeight());
        drawMenuRows(g, look, rows, border, border, itemWidth);
    }

private:
    juce::LookAndFeel& look;
    std::vector<MenuRow> rows;
    int border = 0, itemWidth = 0;
};

// The top right of the window with the menu opened under the options cap.
class MenuOverWindow : public juce::Component
{
public:
    // Takes its look from the editor and paints the editor itself, so it must be destroyed before
    // the editor is.
    MenuOverWindow(TessaronDelayAudioProcessorEditor& e, const juce::PopupMenu& menu, int minimumWidth)
        : editor(e), picture(e.lookAndFeel, menu, minimumWidth)
    {
        // The cap sits deeper in the header, so its bounds are brought into the editor's
        // coordinates, where all the sums below are done.
        const auto cap = editor.getLocalArea(editor.header->options(), editor.header->options()->getLocalBounds());
        const int width = picture.getWidth() + 80, height = cap.getBottom() + picture.getHeight() + 60;
        // The crop ends at the window's right edge. A menu 300 wide gives a crop of 380, which in
        // a 1240 window starts at x = 860.
        origin = { editor.getWidth() - width, 0 };
        setSize(width, height);
        // Lines the menu's right edge up with the cap's, but stays at least 4 px inside the
        // window. In that example, a cap ending at 1239 would ask for x = 939; the limit makes it
        // 936, which is 76 in the crop.
        picture.setTopLeftPosition(std::min(cap.getRight() - picture.getWidth(), editor.getWidth() - picture.getWidth() - 4)
                                       - origin.x,
                                   cap.getBottom() + 2);
        addAndMakeVisible(picture);
    }

    void paint(juce::Graphics& g) override
    {
        // Draws the live editor shifted by the origin instead of adopting it as a child, so its
        // parent and position stay untouched. The menu is a child and is painted afterwards in the
        // crop's own coordinates.
        g.addTransform(juce::AffineTransform::translation((float) -origin.x, (float) -origin.y));
        editor.paintEntireComponent(g, true);
    }

private:
    TessaronDelayAudioProcessorEditor& editor;
    MenuPicture picture;
    juce::Point<int> origin;
};

} // namespace

void Gallery::editorActions()
{
    TessaronDelayAudioProcessor processor;
    processor.midiLearn.shutdown(); // no system MIDI devices in the pictures
    using Published = tsn::TessaronEngine::Published;
    auto& engine = const_cast<tsn::TessaronEngine&>(processor.getEngine());
    setParameter(processor, "a_sync", 0.0f);
    setParameter(processor, "a_time", 420.0f);
    setParameter(processor, "a_character", 0.0f); // Studio
    setParameter(processor, "b_character", 1.0f); // Tape
    engine.setPublished(Published::delayMsA, 420.0f);
    engine.setPublished(Published::delayMsB, 500.0f);
    engine.setPublished(Published::duckGain, 1.0f);
    engine.setPublished(Published::tempo, 120.0f);

    // Makes an editor ready for a picture. The hook comes first, then size and focus, then 80
    // frames with times from 1.0 to about 2.0, so about a second of animation has passed. The
    // caller owns the result and hands it to closeEditor.
    const auto openEditor = [&](int width, int height, int focus) {
        std::unique_ptr<TessaronDelayAudioProcessorEditor> editor(
            dynamic_cast<TessaronDelayAudioProcessorEditor*>(processor.createEditor()));
        editor->showing = [] { return true; };
        editor->setSize(width, height);
        editor->focusEngine(focus);
        for (int i = 0; i < 80; ++i)
            editor->onVBlank(1.0 + i * 0.0126);
        return editor;
    };
    // Takes the pointer by reference so that reset() destroys the editor here, after its size is
    // back at the base.
    const auto closeEditor = [](std::unique_ptr<TessaronDelayAudioProcessorEditor>& editor) {
        editor->setSize(1240, 840); // the size the window-size model stores on closing
        editor.reset();
    };
    // Snapshots a component in full at scale 1 and 2. It needs no window on screen, but the
    // component must already have its size.
    const auto whole = [this](const juce::String& state, juce::Component& c) {
        Shot shot { "editor actions", state, {}, {} };
        shot.normal = c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f);
        shot.doubled = c.createComponentSnapshot(c.getLocalBounds(), true, 2.0f);
        shots.push_back(std::move(shot));
    };

    for (const auto& [width, height] : { std::pair { 1240, 840 }, { 1860, 1260 } })
    {
        auto editor = openEditor(width, height, 0);
        // Stays empty unless the hook below is called, which is how the code tells that a menu was
        // really offered.
        std::optional<juce::PopupMenu::Options> options;
        juce::PopupMenu menu;
        // Catches the menu and its options instead of opening a popup. The hook refers to locals
        // of this pass, so it must not be called once the pass is over.
        editor->presentMenu = [&](juce::PopupMenu m, juce::PopupMenu::Options o) {
            menu = std::move(m);
            options = o;
        };
        editor->showOptionsMenu();
        if (options)
        {
            // Lives only inside this block, so it is gone before the editor it refers to is
            // closed.
            MenuOverWindow picture(*editor, menu, options->getMinimumWidth());
            whole("options menu " + juce::String(width) + "x" + juce::String(height), picture);
        }
        closeEditor(editor);
    }

    for (const auto& [width, height] : { std::pair { 1240, 840 }, { 1000, 680 } })
    {
        auto editor = openEditor(width, height, 0);
        editor->showShortcutSheet();
        whole("shortcut sheet " + juce::String(width) + "x" + juce::String(height), *editor);
        closeEditor(editor);
    }

    {
        auto editor = openEditor(1240, 840, 0);
        editor->openControllerSheet();
        whole("controller sheet studio light 1240x840", *editor);
        closeEditor(editor);
    }
    {
        // "Learn controller" on engine B's feedback in Tape light.
        auto editor = openEditor(1240, 840, 1);
        // Focus is on engine 1, whose machine was set to 1 above, so the sheet opens in that
        // light.
        editor->learnController("b_feedback");
        // The sheet pointer may be null, so it is checked first. The refresh comes before the
        // snapshot, so the learning state is in the picture.
        if (editor->controllerSheet != nullptr)
            editor->controllerSheet->refresh(true);
        whole("controller sheet tape light learning 1240x840", *editor);
        closeEditor(editor);
    }
}

} // namespace belvarine::gallery
