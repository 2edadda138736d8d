#include "updates/Endpoint.h"

#include "loomkit/ui/Settings.h"

namespace tamrel::updates::endpoint
{

namespace
{

struct Parts
{
    juce::String scheme, host;
};

// Scheme and host of an absolute address; empty parts when it is not one. The host
// ends at the first "/", "?" or "#"; user info is refused outright, and a port is cut.
Parts partsOf(const juce::String& address)
{
    const auto schemeEnd = address.indexOf("://");
    if (schemeEnd <= 0)
        return {};
    const auto rest = address.substring(schemeEnd + 3);
    auto authority = rest.upToFirstOccurrenceOf("/", false, false)
                         .upToFirstOccurrenceOf("?", false, false)
                         .upToFirstOccurrenceOf("#", false, false);
    if (authority.containsChar('@'))
        return {};
    juce::String host;
    if (authority.startsWithChar('['))
    {
        if (!authority.containsChar(']'))
            return {};
        host = authority.substring(1).upToFirstOccurrenceOf("]", false, false);
    }
    else
    {
        host = authority.upToFirstOccurrenceOf(":", false, false);
    }
    return { address.substring(0, schemeEnd).toLowerCase(), host.toLowerCase() };
}

// Characters an address may hold when it is handed to the desktop's opener, which runs it
// through a shell inside double quotes: no "$", "`", "\", quote, blank or control character.
bool isPlainAddressText(const juce::String& address)
{
    return address.containsOnly("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~:/?#[]@!&'()*+,;=%");
}

bool isHostName(const juce::String& host)
{
    return host.isNotEmpty() && host.containsOnly("abcdefghijklmnopqrstuvwxyz0123456789-.:");
}

} // namespace

juce::String standard()
{
    return juce::String("https://") + serviceHost + servicePath;
}

bool isAllowed(const juce::String& address)
{
    if (!isPlainAddressText(address))
        return false;
    const auto parts = partsOf(address);
    if (!isHostName(parts.host))
        return false;
    if (parts.scheme == "https")
        return true;
    return parts.scheme == "http" && (parts.host == "127.0.0.1" || parts.host == "::1" || parts.host == "localhost");
}

juce::String fromSettings()
{
    const auto configured = loomkit::ui::Settings().getValue(overrideKey).trim();
    if (configured.isEmpty())
        return standard();
    return isAllowed(configured) ? configured : juce::String();
}

juce::String downloadPage(const juce::String& page)
{
    const auto trimmed = page.trim();
    if (isPlainAddressText(trimmed) && partsOf(trimmed).scheme == "https" && isHostName(partsOf(trimmed).host))
        return trimmed;
    return juce::String(website) + "/downloads";
}

} // namespace tamrel::updates::endpoint
