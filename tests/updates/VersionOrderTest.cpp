/*
 * Runs compareVersions over a table of version pairs and expects exactly 1, 0 or -1, first as
 * listed and then with the two arguments swapped.
 */
#include "updates/VersionOrder.h"

#include <gtest/gtest.h>

namespace
{

using tamrel::updates::compareVersions;

TEST(VersionOrder, OrdersVersionsPartByPart)
{
    struct Case
    {
        const char* a;
        const char* b;
        int order;
    };
    const Case cases[] = {
        { "1.2", "1.1.19", 1 },
        { "1.1.19", "1.1.19.0", 0 },
        { "1.10", "1.9", 1 },
        { "1.2b", "1.2", 1 }, // "2b" and "2" compare as text
        { "1.1.19", "1.2", -1 },
        { " 1.2 ", "1.2", 0 },
        { "1. 2", "1.2", 0 },
        { "01.002", "1.2", 0 },
        { "2", "10", -1 },
        { "1.2a", "1.2b", -1 },
        { "1.2", "1.2.0.0.1", -1 },
        // Parts beyond 32 (and 64) bits still order by value.
        { "1.4294967296", "1.4294967295", 1 },
        { "1.4294967296", "1.5", 1 },
        { "1.99999999999999999999999", "1.99999999999999999999998", 1 },
        { "1.000000000000000000000000002", "1.2", 0 },
        { "18446744073709551616", "18446744073709551615", 1 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(compareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
        // Swapping the arguments must flip the sign, so a row with 1 also proves the -1 case, and
        // a row with 0 must stay 0 both ways. A new pair therefore needs only one row.
        EXPECT_EQ(compareVersions(c.b, c.a), -c.order) << c.b << " vs " << c.a;
    }
}

} // namespace
