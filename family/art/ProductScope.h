#pragma once

namespace tamrel::family::art
{

// Held by every plug-in instance for its whole life: counts it in the art store, so that
// the store empties its caches when the last instance goes.
class ProductScope
{
public:
    ProductScope() noexcept;
    ~ProductScope();

    ProductScope(const ProductScope&) = delete;
    ProductScope& operator=(const ProductScope&) = delete;
};

} // namespace tamrel::family::art
