#pragma once

#include <juce_core/juce_core.h>

namespace tamrel::updates
{

// Where the update service lives and which addresses the checker may talk to.
namespace endpoint
{

// The maker's update service and web site.
inline constexpr const char* serviceHost = "updates.tamrelaudio.com";
inline constexpr const char* servicePath = "/api/updates";
inline constexpr const char* website = "https://www.tamrelaudio.com";

// The shared setting that replaces the service address (for staging servers and tests).
inline constexpr const char* overrideKey = "updates.endpoint";

// "https://" + serviceHost + servicePath.
juce::String standard();

// True for an "https://" address with a host, or an "http://" one whose host is the
// loopback interface (127.0.0.1, ::1, localhost). Nothing else is ever asked.
bool isAllowed(const juce::String& address);

// The service address: the override from the settings when there is one (an override
// that is not allowed gives the empty string, so nothing is asked), else standard().
juce::String fromSettings();

// The page Download opens: the release page when it is a plain https address that is
// safe to hand to the desktop's opener, else the web site's downloads page.
juce::String downloadPage(const juce::String& page);

} // namespace endpoint

} // namespace tamrel::updates
