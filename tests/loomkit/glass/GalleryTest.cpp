/*
 * Renders the component gallery, checks the shots in memory and then writes them to a temporary
 * folder and loads two of the images back. Shots are addressed by group and state, with find
 * looking them up for the comparisons between a resting component and its posed versions.
 */
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "Gallery.h"
#include "GlassTestSupport.h"

namespace
{

using belvarine::gallery::Gallery;
using belvarine::gallery::Shot;

// The result points into shots, so it holds as long as that vector is neither changed nor
// destroyed; null means no such pair.
const Shot* find(const std::vector<Shot>& shots, const juce::String& group, const juce::String& state)
{
    for (const auto& shot : shots)
        if (shot.group == group && shot.state == state)
            return &shot;
    return nullptr;
}

TEST(Gallery, ShowsEveryComponentInItsStatesAndWritesThem)
{
    Gallery gallery;
    const auto& shots = gallery.render();

    std::set<juce::String> groups, stems;
    for (const auto& shot : shots)
    {
        groups.insert(shot.group);
        stems.insert(Gallery::fileStem(shot));
        ASSERT_TRUE(shot.normal.isValid()) << shot.group << " " << shot.state;
        EXPECT_EQ(shot.doubled.getWidth(), 2 * shot.normal.getWidth());
        EXPECT_EQ(shot.doubled.getHeight(), 2 * shot.normal.getHeight());
    }
    EXPECT_EQ(stems.size(), shots.size()); // no two shots share a file

    for (const auto* group : { "button", "combo box", "label", "linear slider", "vertical slider", "rotary knob",
                               "small knob", "tactile cap", "wet pill", "glass chip", "corner vignette", "grain" })
        EXPECT_EQ(groups.count(group), 1u) << group;

    // The poses reach the components: hover, press and focus each change the picture.
    // (A linear slider shows no hover or press of its own.)
    for (const auto* group : { "button", "combo box", "rotary knob", "linear slider" })
    {
        const bool linear = group == juce::String("linear slider");
        // For the slider and the knob the value 0.5 shot serves as the unposed picture.
        const auto* rest = find(shots, group, linear || group == juce::String("rotary knob") ? "value 0.5" : "rest");
        ASSERT_NE(rest, nullptr) << group;
        for (const auto* state : { "hover", "pressed", "focused", "disabled" })
        {
            if (linear && (state == juce::String("hover") || state == juce::String("pressed")))
                continue;
            const auto* posed = find(shots, group, state);
            ASSERT_NE(posed, nullptr) << group << " " << state;
            EXPECT_FALSE(glass_test::imagesEqual(rest->normal, posed->normal)) << group << " " << state;
        }
    }

    // A name not yet taken keeps an earlier or parallel run's files out of the count and the
    // clean-up.
    const auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                            .getNonexistentChildFile("belvarine-gallery-test", {}, false);
    juce::String error;
    const auto files = gallery.write(folder, error);
    EXPECT_TRUE(error.isEmpty()) << error;
    // Two files per shot, at normal and double size, plus one contact sheet: 10 shots would give
    // 21.
    EXPECT_EQ(files.size(), static_cast<int>(2 * shots.size() + 1));

    const auto sheet = juce::ImageFileFormat::loadFrom(folder.getChildFile(Gallery::contactSheetName));
    EXPECT_TRUE(sheet.isValid());
    // The @2x file holds the doubled image, so its bounds match doubled and not normal.
    const auto reloaded = juce::ImageFileFormat::loadFrom(folder.getChildFile("button-toggled@2x.png"));
    EXPECT_EQ(reloaded.getBounds(), find(shots, "button", "toggled")->doubled.getBounds());
    folder.deleteRecursively();
}

} // namespace
