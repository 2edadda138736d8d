#pragma once

#include <juce_core/juce_core.h>

namespace tamrel::updates
{

// The last answer of the update service. An empty string means "not known".
struct Info
{
    juce::String product;  // the product id sent to the service
    juce::String version;  // the running version that was sent
    juce::String latest;   // the newest version reported
    juce::String page;     // its release page
    juce::String download; // its download link for this platform

    bool operator==(const Info&) const = default;
};

} // namespace tamrel::updates
