/*
 * Draws a percentage bar over itself on one line and erases it at the end; finish() also runs from
 * the destructor, so leaving early clears the line as well.
 */
#include "tools/belvarine-render/ProgressBar.h"

#include <algorithm>
#include <string>

namespace tsn::render
{

ProgressBar::ProgressBar(std::ostream& stream, std::int64_t totalFrames, bool show)
    : out(stream), total(std::max<std::int64_t>(totalFrames, 1)), enabled(show)
{
}

ProgressBar::~ProgressBar()
{
    finish();
}

void ProgressBar::update(std::int64_t done)
{
    if (!enabled)
        return;
    const int percent = static_cast<int>(std::clamp<std::int64_t>(done * 100 / total, 0, 100));
    // Redraws only when the whole percentage changes, so frequent calls cost little output.
    if (percent == lastPercent)
        return;
    lastPercent = percent;

    constexpr int width = 40;
    // Rounds down: 50% fills 20 of 40 cells and 99% fills 39, so the bar is full only at 100%.
    const int filled = percent * width / 100;
    out << "\rrendering [" << std::string(static_cast<size_t>(filled), '#')
        << std::string(static_cast<size_t>(width - filled), '.') << "] " << percent << "%" << std::flush;
}

void ProgressBar::finish()
{
    // Nothing is erased if no bar was drawn. The escape sequence returns to the first column and
    // clears to the end of the line.
    if (enabled && lastPercent >= 0)
        out << "\r\033[K" << std::flush;
    lastPercent = -1;
    // A second finish() does nothing, and later updates stay silent.
    enabled = false;
}

} // namespace tsn::render
