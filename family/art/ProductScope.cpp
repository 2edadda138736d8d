/*
 * Adds one to the store's instance count when built and reports minus one when destroyed.
 */
#include "family/art/ProductScope.h"

#include "family/art/Store.h"

namespace tamrel::family::art
{

ProductScope::ProductScope() noexcept
{
    Store::instanceCount().fetch_add(1);
}

ProductScope::~ProductScope()
{
    Store::holdersChanged(0, -1);
}

} // namespace tamrel::family::art
