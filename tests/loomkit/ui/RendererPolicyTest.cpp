/*
 * Checks how two environment variables and a list of rendering engines decide which engine is
 * used, and what the report says about it. A fake engine list stands in for a real window, and
 * each case sets its variables before the policy is applied. The last test passes a real component
 * that has no native window.
 */
#include "loomkit/ui/RendererPolicy.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

class FakeEngines : public loomkit::RenderingEngines
{
public:
    // The start index is taken as it is, so a test can begin with one that lies outside the list.
    explicit FakeEngines(juce::StringArray n, int start = 0) : list(std::move(n)), index(start) {}
    juce::StringArray names() override { return list; }
    int current() const override { return index; }
    void select(int i) override
    {
        index = i;
        ++selections;
    }

    juce::StringArray list;
    int index;
    // Lets a test tell that nothing was selected, which the index alone would not show.
    int selections = 0;
};

// Sets the two variables for one case and removes them afterwards.
class Environment
{
public:
    // A null pointer removes the variable, which is a different case from setting it to "0".
    Environment(const char* enable, const char* force)
    {
        set("LOOMKIT_ENABLE_NATIVE_RENDERER", enable);
        set("LOOMKIT_FORCE_SOFTWARE_RENDERER", force);
    }
    ~Environment()
    {
        ::unsetenv("LOOMKIT_ENABLE_NATIVE_RENDERER");
        ::unsetenv("LOOMKIT_FORCE_SOFTWARE_RENDERER");
    }

private:
    static void set(const char* name, const char* value)
    {
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
};

} // namespace

TEST(RendererPolicy, EnvironmentChoosesTheEngine)
{
    struct Case
    {
        const char* name;
        const char* enable;
        const char* force;
        juce::StringArray engines;
        int start;
        juce::String current;
        // Requested and applied differ when native rendering is asked for but the list has no
        // native engine, as in the Linux case.
        bool requested;
        bool applied;
    };
    const juce::StringArray mac { "Software Renderer", "CoreGraphics Renderer" };
    const juce::StringArray windows { "Software Renderer", "Direct2D", "CoreGraphics Renderer" };
    const juce::StringArray linux { "Software Renderer" };
    // Where an engine has to be chosen, the start index mostly points at another one, so the
    // expected result needs a real selection: on the mac list the default case goes from 1 to 0.
    // Forcing software beats enabling native, and text that is no number, such as "yes", counts as
    // 0.
    const Case cases[] = {
        { "default: software", nullptr, nullptr, mac, 1, "Software Renderer", false, false },
        { "native asked", "1", nullptr, mac, 0, "CoreGraphics Renderer", true, true },
        { "Direct2D before CoreGraphics", "1", "0", windows, 0, "Direct2D", true, true },
        { "forced software wins", "1", "1", mac, 1, "Software Renderer", false, false },
        { "a word counts as 0", "yes", nullptr, mac, 1, "Software Renderer", false, false },
        { "a number counts", "2", nullptr, mac, 0, "CoreGraphics Renderer", true, true },
        { "native asked, none offered", "1", nullptr, linux, 0, "Software Renderer", true, false },
        { "only software here", nullptr, nullptr, linux, 0, "Software Renderer", false, false },
    };
    for (const auto& c : cases)
    {
        // Has to live until the policy has run, since its destructor removes both variables.
        const Environment env(c.enable, c.force);
        FakeEngines engines(c.engines, c.start);
        const auto report = loomkit::applyRendererPolicy(engines);
        EXPECT_EQ(report.available, c.engines.joinIntoString(", ")) << c.name;
        EXPECT_EQ(report.current, c.current) << c.name;
        EXPECT_EQ(report.currentIndex, c.engines.indexOf(c.current)) << c.name;
        EXPECT_EQ(report.nativeRequested, c.requested) << c.name;
        EXPECT_EQ(report.nativeApplied, c.applied) << c.name;
    }
}

TEST(RendererPolicy, IndexOutsideTheListIsUnknown)
{
    const Environment env(nullptr, nullptr);
    // Index 3 in a list of one engine: the number is reported unchanged, and the name becomes
    // "unknown".
    FakeEngines engines({ "Some Engine" }, 3); // no software engine to select
    const auto report = loomkit::applyRendererPolicy(engines);
    EXPECT_EQ(engines.selections, 0);
    EXPECT_EQ(report.currentIndex, 3);
    EXPECT_EQ(report.current, "unknown");
}

TEST(RendererPolicy, ComponentWithoutNativeWindowGetsAnEmptyReport)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    juce::Component c;
    // The component was never put on the desktop, so it has no engines to list and the index is
    // reported as -1.
    const auto report = loomkit::applyRendererPolicy(c);
    EXPECT_EQ(report.available, "");
    EXPECT_EQ(report.current, "");
    EXPECT_EQ(report.currentIndex, -1);
    EXPECT_FALSE(report.nativeRequested || report.nativeApplied);
}
