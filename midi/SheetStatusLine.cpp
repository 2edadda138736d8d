/*
 * Picks one status text by priority, a notice first, then a device prompt, then the engine's
 * status, and chooses the dot beside it; a hint may take the text's place.
 */
#include "midi/SheetStatusLine.h"

namespace tamrel::midi
{

SheetStatusLine SheetStatusLine::decide(const Inputs& in)
{
    const bool deviceOn = in.shownDevice.isNotEmpty();
    // Also decides the dot beside a notice, since lastStatus is read even when it isn't the text
    // shown.
    const bool live = deviceOn
                      && (in.armed || in.lastStatus.startsWith("Receiving") || in.lastStatus.startsWith("Bound"));

    juce::String candidate;
    if (in.notice.isNotEmpty())
        candidate = in.notice;
    else if (!deviceOn)
        candidate = in.armed ? "Choose a device to begin learning."
                             : (in.devicesListed ? "Device off. Choose a device to learn from it." : "Device off.");
    else
        candidate = in.lastStatus;

    bool replaced = false;
    if (in.notice.isEmpty() && !in.armed)
    {
        // The match is exact: "Device off. Choose a device to learn from it." stays, while plain
        // "Device off." becomes the hint, or is cleared below when something is mapped.
        if (!in.mapped && (candidate == "Nothing received" || candidate == "Device off." || candidate.isEmpty()))
        {
            candidate = "Pick a control, then Learn. Or right-click a control on the plugin.";
            replaced = true;
        }
        if (candidate == "Device off.")
            candidate.clear();
    }

    // While learning the armed row shows its own prompt.
    if ((in.armed && in.notice.isEmpty()) || candidate.isEmpty())
        return {};
    if (replaced)
        return { candidate, Mark::none };
    return { candidate, live ? Mark::live : Mark::idle };
}

} // namespace tamrel::midi
