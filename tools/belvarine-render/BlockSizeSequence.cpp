#include "tools/belvarine-render/BlockSizeSequence.h"

#include <algorithm>

namespace tsn::render
{

BlockSizeSequence::BlockSizeSequence(int largest, bool vary) noexcept : maxBlock(std::max(1, largest)), jitter(vary)
{
}

int BlockSizeSequence::next(std::int64_t remaining) noexcept
{
    int size = maxBlock;
    if (jitter)
    {
        // Hosts mostly hand over full blocks, split some at automation or loop points,
        // and now and then pass a single sample.
        const int kind = random.nextInt(8);
        if (kind == 0)
            size = 1;
        else if (kind > 2)
            size = 1 + random.nextInt(maxBlock);
    }
    return static_cast<int>(std::min<std::int64_t>(size, remaining));
}

} // namespace tsn::render
