/*
 * Lays a list row out from its right edge inwards, so the name column takes whatever width the
 * others leave.
 */
#include "midi/SheetColumns.h"

#include <algorithm>

namespace tamrel::midi
{

SheetColumns SheetColumns::forWidth(int columnsWidth, const SheetLook& look)
{
    const auto r = [&look](float v) { return look.r(v); };
    const int cc = r(60), channel = r(44), range = r(92), gap = r(10), minName = r(120);

    SheetColumns c;
    c.nameX = r(14);
    c.learnWidth = c.removeWidth = r(64);
    c.buttonsX = columnsWidth - 2 * r(64);
    c.rangeWidth = range;
    // At scale 1 the range column goes when the row is under 468 wide, and the button words narrow
    // under 376: 14 + 10 + 60 + 44 + 120 + 128.
    if (c.buttonsX - c.nameX - gap - cc - channel - range < minName)
    {
        c.rangeWidth = 0;
        if (c.buttonsX - c.nameX - gap - cc - channel < minName)
        {
            c.learnWidth = c.removeWidth = r(56);
            c.buttonsX = columnsWidth - 2 * r(56);
        }
    }
    c.rangeX = c.buttonsX - c.rangeWidth;
    c.channelX = c.rangeX - channel;
    c.ccX = c.channelX - cc;
    c.nameWidth = std::max(r(40), c.ccX - (c.nameX + gap));
    return c;
}

} // namespace tamrel::midi
