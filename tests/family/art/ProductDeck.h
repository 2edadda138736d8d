#pragma once

// The product's compiled deck art attached to the store as the set "beldeck", for tests that
// draw or lay out over the shipped deck without the face kit.

#include "TamrelFamilyArt_beldeck.h"
#include "family/art/Store.h"

namespace arttest
{

inline void attachProductDeck()
{
    using namespace TamrelFamilyArt_beldeck;
    tamrel::family::art::Store::get().attachTable(
        "beldeck", { namedResourceList, originalFilenames, namedResourceListSize, &getNamedResource });
}

} // namespace arttest
