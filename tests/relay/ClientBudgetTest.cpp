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
    // Spent clients fill the table; the fifth starts it afresh rather than growing it.
    for (int i = 0; i < 4; ++i) budget.take(std::to_string(i), 2, retry);
    EXPECT_TRUE(budget.take("new", 2, retry));
    EXPECT_TRUE(budget.take("0", 2, retry));  // forgotten, so full again
}

}  // namespace
