#pragma once

#include <cstdint>
#include <ostream>

namespace tsn::render
{

// A one-line progress bar redrawn in place on a terminal; silent when disabled.
class ProgressBar
{
public:
    ProgressBar(std::ostream& stream, std::int64_t total, bool enabled);
    ~ProgressBar();

    void update(std::int64_t done);
    // Clears the line so the summary that follows stands alone.
    void finish();

private:
    std::ostream& out;
    std::int64_t total;
    bool enabled;
    int lastPercent = -1;
};

} // namespace tsn::render
