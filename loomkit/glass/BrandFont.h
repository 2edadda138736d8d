#pragma once

#include <juce_graphics/juce_graphics.h>

namespace loomkit
{

// The toolkit's text font: the platform's default sans-serif typeface at
// `height` (the framework's font height), in its bold or its regular face.
juce::Font brandFont(float height, bool bold);

// The style names brandFont asks for. They are the faces' real names: on Linux
// the default typeface often has no "Regular" (DejaVu Sans calls it "Book"),
// and a style the typeface lacks would quietly fall back to its first face.
juce::String brandRegularStyle();
juce::String brandBoldStyle();

} // namespace loomkit
