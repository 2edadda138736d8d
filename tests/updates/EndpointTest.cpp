/*
 * Tables of addresses pin down which ones an update check may contact and which pages a download
 * may open, and a fixture with settings then ties the first rule to the stored override. The two
 * rules fail differently: a refused service address becomes an empty string, while a refused page
 * is replaced by the general downloads page.
 */
#include "updates/Endpoint.h"

#include "UpdatesTestSupport.h"

namespace
{

namespace endpoint = tamrel::updates::endpoint;

TEST(Endpoint, AsksOnlyHttpsOrLoopbackHttp)
{
    EXPECT_EQ(endpoint::standard(), "https://updates.tamrelaudio.com/api/updates");
    struct Case
    {
        const char* address;
        bool allowed;
    };
    const Case cases[] = {
        { "https://updates.tamrelaudio.com/api/updates", true },
        { "https://staging.example.com:8443/api/updates", true },
        { "http://127.0.0.1:8123/api/updates", true },
        { "http://localhost/api/updates", true },
        { "http://[::1]:9000/api/updates", true },
        { "HTTP://LOCALHOST:1/api/updates", true },
        { "http://updates.tamrelaudio.com/api/updates", false },
        { "http://127.0.0.2/api/updates", false },
        { "http://127.0.0.1.example.com/api/updates", false },
        { "http://localhost@evil.example.com/api/updates", false },
        { "http://evil.example.com?x=http://127.0.0.1", false },
        { "ftp://127.0.0.1/api/updates", false },
        { "file:///etc/passwd", false },
        { "https://", false },
        { "updates.tamrelaudio.com/api/updates", false },
        { "https://x.example.com/$(touch x)", false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(endpoint::isAllowed(c.address), c.allowed) << c.address;
}

TEST(Endpoint, DownloadOpensOnlyPlainHttpsPages)
{
    const juce::String downloads = "https://www.tamrelaudio.com/downloads";
    struct Case
    {
        const char* page;
        juce::String opened;
    };
    // Blanks at the ends are trimmed before the test, and a query with & is allowed. Plain http,
    // which the service address may use on loopback, is refused here, as are quotes, backticks and
    // $( in an https address.
    const Case cases[] = {
        { "https://www.tamrelaudio.com/belvarine/1.2", "https://www.tamrelaudio.com/belvarine/1.2" },
        { "  https://www.tamrelaudio.com/b?v=1.2&os=linux  ", "https://www.tamrelaudio.com/b?v=1.2&os=linux" },
        { "", downloads },
        { "http://www.tamrelaudio.com/belvarine", downloads },
        { "file:///home/user/.bashrc", downloads },
        { "https://x.example.com/\"; rm -rf ~; \"", downloads },
        { "https://x.example.com/$(reboot)", downloads },
        { "https://x.example.com/`reboot`", downloads },
        { "javascript:alert(1)", downloads },
        { "/usr/bin/xterm", downloads },
    };
    for (const auto& c : cases)
        EXPECT_EQ(endpoint::downloadPage(c.page), c.opened) << c.page;
}

class EndpointSettings : public updatestest::UpdatesTest
{
};

TEST_F(EndpointSettings, AnOverrideReplacesTheServiceOnlyWhenAllowed)
{
    // Nothing is stored yet, so the standard address applies. The steps below share the same
    // settings, each replacing the override before it.
    EXPECT_EQ(endpoint::fromSettings(), endpoint::standard());
    store(endpoint::overrideKey, "http://127.0.0.1:4567/api/updates");
    EXPECT_EQ(endpoint::fromSettings(), "http://127.0.0.1:4567/api/updates");
    store(endpoint::overrideKey, "http://updates.example.com/api/updates");
    EXPECT_EQ(endpoint::fromSettings(), ""); // a refused override asks nobody
}

} // namespace
