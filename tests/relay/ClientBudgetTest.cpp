// A client's budget of fresh upstream work: a burst, then a wait that says how long.
#include "relay/server/ClientBudget.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ClientBudget, ABurstThenAWaitPerClient) {
    ClientBudget budget(0.5, 3);
    std::chrono::seconds retry{0};
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(budget.take("a", 1, retry));
    EXPECT_FALSE(budget.take("a", 1, retry));
    EXPECT_EQ(retry.count(), 2);              // one token at half a token a second
    EXPECT_TRUE(budget.take("b", 3, retry));  // a budget of its own
    EXPECT_FALSE(budget.take("b", 1, retry));
}

TEST(ClientBudget, CostsBeyondABurstAreCappedAndZeroIsFree) {
    ClientBudget budget(1, 4);
    std::chrono::seconds retry{0};
    EXPECT_TRUE(budget.take("a", 0, retry));
    EXPECT_TRUE(budget.take("a", 64, retry));  // a full bucket pays for any one request
    EXPECT_FALSE(budget.take("a", 64, retry));
    EXPECT_GE(retry.count(), 1);
}

TEST(ClientBudget, OffWhenTheRateIsZero) {
    ClientBudget budget(0, 1);
    std::chrono::seconds retry{0};
    for (int i = 0; i < 1000; ++i) EXPECT_TRUE(budget.take("a", 1, retry));
}

TEST(ClientBudget, ManyClientsNeverGrowItBeyondItsBound) {
    ClientBudget budget(1, 2, 4);
    std::chrono::seconds retry{0};
    for (int i = 0; i < 4; ++i) budget.take(std::to_string(i), 2, retry);
    // The fifth client takes the place of the least recently used one, which starts afresh.
    EXPECT_TRUE(budget.take("new", 2, retry));
    EXPECT_EQ(budget.clients(), 4u);
    EXPECT_TRUE(budget.take("0", 2, retry));
    EXPECT_FALSE(budget.take("3", 2, retry));  // still remembered as spent
}

// A crowd of fresh addresses (trivial to have with IPv6) pushes out only buckets nobody uses:
// a client that keeps asking stays spent.
TEST(ClientBudget, AChurnOfAddressesLeavesAnActiveClientsBudgetAlone) {
    ClientBudget budget(0.001, 5, 64);
    std::chrono::seconds retry{0};
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(budget.take("192.0.2.1", 1, retry));
    for (int round = 0; round < 100; ++round) {
        for (int i = 0; i < 50; ++i) {
            budget.take("198.51.100." + std::to_string(round) + "." + std::to_string(i), 1, retry);
        }
        EXPECT_FALSE(budget.take("192.0.2.1", 1, retry)) << "round " << round;
    }
    EXPECT_LE(budget.clients(), 64u);
}

TEST(ClientBudget, AnIpv6ClientIsItsSlash64) {
    const struct {
        const char* client;
        const char* key;
    } cases[] = {
        {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
        {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"::ffff:192.0.2.7", "192.0.2.7"},
        {"192.0.2.7", "192.0.2.7"},
        {"-", "-"},
    };
    for (const auto& c : cases) EXPECT_EQ(budgetKeyOf(c.client), c.key) << c.client;
    ClientBudget budget(0.001, 2);
    std::chrono::seconds retry{0};
    EXPECT_TRUE(budget.take("2001:db8::1", 2, retry));
    EXPECT_FALSE(budget.take("2001:db8::ffff:2", 1, retry));  // the same /64
    EXPECT_TRUE(budget.take("2001:db8:0:1::1", 1, retry));    // another one
}

}  // namespace
