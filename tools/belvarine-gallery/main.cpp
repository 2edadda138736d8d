// belvarine-gallery: renders the editor's components in their states, at scale
// 1 and 2, into PNG files and one labelled contact sheet. Needs no display.
#include <iostream>

#include <juce_gui_basics/juce_gui_basics.h>

#include "Gallery.h"

int main(int argc, char* argv[])
{
    // Exactly one argument is accepted, and one that starts with a dash counts as a mistyped
    // option, not a folder. Exit code 2 means wrong usage, 1 means that writing failed.
    if (argc != 2 || juce::String(argv[1]).startsWith("-"))
    {
        std::cerr << "usage: belvarine-gallery <output-folder>\n"
                     "Writes <component>-<state>@1x.png and @2x.png for every component and state,\n"
                     "and contact-sheet.png with all of them labelled.\n";
        return 2;
    }

    // Must be created before the gallery and outlive it, since components need the framework's
    // services until they are destroyed.
    const juce::ScopedJuceInitialiser_GUI gui;
    // A relative path is resolved against the working directory; an absolute one is taken as it
    // is.
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(argv[1]));

    belvarine::gallery::Gallery gallery;
    const auto& shots = gallery.render();

    juce::String error;
    const auto files = gallery.write(folder, error);
    // An empty list is the sign of failure, and the reason is then printed from error.
    if (files.isEmpty())
    {
        std::cerr << "belvarine-gallery: " << error << "\n";
        return 1;
    }

    std::cout << shots.size() << " shots, " << files.size() << " files in " << folder.getFullPathName() << "\n"
              << "contact sheet: " << folder.getChildFile(belvarine::gallery::Gallery::contactSheetName).getFullPathName()
              << "\n";
    return 0;
}
