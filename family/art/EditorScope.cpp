/*
 * Adds an editor to the store's count on construction and reports its departure through
 * holdersChanged on destruction.
 */
#include "family/art/EditorScope.h"

#include "family/art/Store.h"

namespace tamrel::family::art
{

EditorScope::EditorScope() noexcept
{
    Store::editorCount().fetch_add(1);
}

EditorScope::~EditorScope()
{
    Store::holdersChanged(-1, 0);
}

} // namespace tamrel::family::art
