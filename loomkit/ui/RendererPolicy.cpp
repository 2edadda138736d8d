/*
 * Picks a rendering engine by name from those a window offers, steered by two environment
 * variables, and reports the outcome. The component overload wraps the window's peer in an adapter
 * and passes it to the overload that decides, which sees only the RenderingEngines interface.
 */
#include "loomkit/ui/RendererPolicy.h"

#include <cstdlib>

namespace loomkit
{
namespace
{

constexpr const char* softwareEngine = "Software Renderer";
constexpr const char* nativeEngines[] = { "Direct2D", "CoreGraphics Renderer" };

// Unset or not a number counts as 0.
int environmentFlag(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? std::atoi(value) : 0;
}

// Keeps a reference, so it must not outlive the peer; applyRendererPolicy holds one on the stack
// for a single call.
class PeerEngines : public RenderingEngines
{
public:
    explicit PeerEngines(juce::ComponentPeer& p) : peer(p) {}
    juce::StringArray names() override { return peer.getAvailableRenderingEngines(); }
    int current() const override { return peer.getCurrentRenderingEngine(); }
    void select(int index) override { peer.setCurrentRenderingEngine(index); }

private:
    juce::ComponentPeer& peer;
};

} // namespace

RendererReport applyRendererPolicy(RenderingEngines& engines)
{
    RendererReport report;
    const auto names = engines.names();
    report.available = names.joinIntoString(", ");

    const auto enable = environmentFlag("LOOMKIT_ENABLE_NATIVE_RENDERER");
    const auto force = environmentFlag("LOOMKIT_FORCE_SOFTWARE_RENDERER");
    report.nativeRequested = force == 0 && enable != 0;

    // Force beats enable: with both set to 1, software is chosen and nativeRequested is false. If
    // the list lacks that engine, nothing is selected.
    if (force != 0 || enable == 0)
    {
        if (const auto index = names.indexOf(softwareEngine); index >= 0)
            engines.select(index);
    }
    else
    {
        for (const auto* name : nativeEngines)
            if (const auto index = names.indexOf(name); index >= 0)
            {
                engines.select(index);
                report.nativeApplied = true;
                break;
            }
    }

    // Asked after the selection, so the report shows the engine really in use.
    report.currentIndex = engines.current();
    report.current = juce::isPositiveAndBelow(report.currentIndex, names.size()) ? names[report.currentIndex]
                                                                                 : juce::String("unknown");
    return report;
}

RendererReport applyRendererPolicy(juce::Component& component)
{
    auto* peer = component.getPeer();
    if (peer == nullptr)
        return {};
    PeerEngines engines(*peer);
    return applyRendererPolicy(engines);
}

} // namespace loomkit
