/*
 * Tests fontFor before calling it, because calling an empty std::function throws.
 */
#include "loomkit/ui/TooltipStyle.h"

#include "loomkit/glass/BrandFont.h"

namespace loomkit::ui
{

juce::Font TooltipStyle::font(float height, bool bold) const
{
    return fontFor ? fontFor(height, bold) : loomkit::brandFont(height, bold);
}

} // namespace loomkit::ui
