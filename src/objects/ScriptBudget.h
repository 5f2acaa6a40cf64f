#pragma once

#include <atomic>
#include <chrono>

#include "objects/EvaluationWatchdog.h"

// A bound on all the script work of one task on this thread (a page load: its parse and
// every read of its rows): a total time, and how far the process may grow meanwhile. When it
// is spent, the evaluation in progress is interrupted and every later one on this thread
// fails at once, until the budget goes out of scope. Budgets nest; the innermost counts.
class ScriptBudget final : public WatchedBudget {
  public:
    using Clock = std::chrono::steady_clock;

    ScriptBudget(std::chrono::milliseconds time, long long memoryGrowthBytes);
    ~ScriptBudget();
    ScriptBudget(const ScriptBudget&) = delete;
    ScriptBudget& operator=(const ScriptBudget&) = delete;

    // The budget in force on this thread, or null.
    static ScriptBudget* current();

    bool spent() const override { return spent_.load() || everySpent(); }
    // From now on every budget counts as spent, and evaluations running under one are
    // interrupted: the program is ending and its script work must not hold it up.
    static void spendAll();
    static bool everySpent();
    void markSpent() override { spent_.store(true); }
    Clock::time_point deadline() const { return deadline_; }
    // The resident size at which work stops; 0 when memory is not watched.
    long long memoryCeiling() const override { return memoryCeiling_; }

  private:
    Clock::time_point deadline_;
    long long memoryCeiling_ = 0;
    std::atomic<bool> spent_{false};
    ScriptBudget* outer_ = nullptr;
};
