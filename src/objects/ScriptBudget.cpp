/*
 * Budgets form a per-thread stack through innermost and outer_, so they must end in reverse order
 * of their making, on the thread that made them.
 */
#include "objects/ScriptBudget.h"

#include "objects/EvaluationWatchdog.h"

namespace {
thread_local ScriptBudget* innermost = nullptr;
std::atomic<bool> allSpent{false};
}  // namespace

void ScriptBudget::spendAll() {
    allSpent.store(true);
    EvaluationWatchdog::instance().lookNow();
}

bool ScriptBudget::everySpent() { return allSpent.load(); }

ScriptBudget::ScriptBudget(std::chrono::milliseconds time, long long memoryGrowthBytes)
    : deadline_(Clock::now() + time), outer_(innermost) {
    if (memoryGrowthBytes > 0) {
        const long long resident = residentBytes();
        // A resident size of 200 MB with a growth of 50 MB gives a ceiling of 250 MB. An
        // unreadable size leaves the ceiling at 0 and the budget unregistered.
        if (resident > 0) memoryCeiling_ = resident + memoryGrowthBytes;
    }
    if (memoryCeiling_ > 0) EvaluationWatchdog::instance().addBudget(this);
    innermost = this;
}

ScriptBudget::~ScriptBudget() {
    if (memoryCeiling_ > 0) EvaluationWatchdog::instance().removeBudget(this);
    innermost = outer_;
}

ScriptBudget* ScriptBudget::current() { return innermost; }
