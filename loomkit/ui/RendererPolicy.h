#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace loomkit
{

// What applyRendererPolicy found and chose.
struct RendererReport
{
    juce::String available; // the engines, joined with ", "; empty without a native window
    juce::String current;   // the engine in use, "unknown" for an index outside the list
    int currentIndex = -1;
    bool nativeRequested = false;
    bool nativeApplied = false;
};

// The rendering engines of one native window.
class RenderingEngines
{
public:
    virtual ~RenderingEngines() = default;
    virtual juce::StringArray names() = 0;
    virtual int current() const = 0;
    virtual void select(int index) = 0;
};

// Chooses the renderer of the component's native window: the software one
// unless LOOMKIT_ENABLE_NATIVE_RENDERER asks for the native one and
// LOOMKIT_FORCE_SOFTWARE_RENDERER does not force software.
RendererReport applyRendererPolicy(juce::Component& component);

// The same choice on a given set of engines.
RendererReport applyRendererPolicy(RenderingEngines& engines);

} // namespace loomkit
