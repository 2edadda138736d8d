#pragma once

#include "midi/SheetLook.h"

namespace tamrel::midi
{

// Where the parts of a controller list row go, in row coordinates. When the row gets
// narrow the range column goes first, then the Learn and Remove words narrow; the name
// never gets narrower than 40 design units.
struct SheetColumns
{
    int nameX = 0;
    int nameWidth = 0;
    int ccX = 0;
    int channelX = 0;
    int rangeX = 0;
    int rangeWidth = 0;
    int buttonsX = 0;
    int learnWidth = 0;
    int removeWidth = 0;

    static SheetColumns forWidth(int columnsWidth, const SheetLook& look);

    bool operator==(const SheetColumns&) const = default;
};

} // namespace tamrel::midi
