/*
 * Runs one background thread that interrupts registered engines whose evaluation passes its
 * deadline or whose memory budget is spent. Engines register with watch(), then report started()
 * and finished() around each evaluation; budgets are added separately and marked spent when the
 * process's resident memory exceeds their ceiling. All state sits under one mutex, and the thread
 * sleeps until the earliest deadline, the next memory sample or a notification.
 */
#include "objects/EvaluationWatchdog.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

// Resident memory is the second field of statm, in pages, times the page size; a failed read gives
// 0, which stays under any non-negative ceiling.
long long residentBytes() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0;
    long long size = 0;
    long long resident = 0;
    const int read = std::fscanf(statm, "%lld %lld", &size, &resident);
    std::fclose(statm);
    if (read != 2) return 0;
    return resident * static_cast<long long>(::sysconf(_SC_PAGESIZE));
}

EvaluationWatchdog& EvaluationWatchdog::instance() {
    static EvaluationWatchdog watchdog;
    return watchdog;
}

EvaluationWatchdog::EvaluationWatchdog() : thread_([this] { run(); }) {}

EvaluationWatchdog::~EvaluationWatchdog() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void EvaluationWatchdog::watch(const void* engine, std::function<void()> interrupt) {
    std::lock_guard lock(mutex_);
    // Watching the same engine again replaces its interrupt and clears any pending deadline.
    entries_[engine] = Entry{std::move(interrupt), Clock::time_point::max(), nullptr};
}

void EvaluationWatchdog::unwatch(const void* engine) {
    std::lock_guard lock(mutex_);
    entries_.erase(engine);
}

void EvaluationWatchdog::started(const void* engine, Clock::time_point deadline,
                                 const WatchedBudget* budget) {
    bool wakeSooner = false;
    {
        std::lock_guard lock(mutex_);
        const auto found = entries_.find(engine);
        if (found == entries_.end()) return;
        found->second.deadline = deadline;
        found->second.budget = budget;
        // The watchdog looks again at its next wake-up anyway; only an earlier deadline
        // needs it woken, so a busy engine costs no thread switch per evaluation.
        wakeSooner = deadline < nextWake_;
    }
    if (wakeSooner) wake_.notify_all();
}

void EvaluationWatchdog::finished(const void* engine) {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(engine);
    if (found == entries_.end()) return;
    found->second.deadline = Clock::time_point::max();
    found->second.budget = nullptr;
}

void EvaluationWatchdog::addBudget(WatchedBudget* budget) {
    {
        std::lock_guard lock(mutex_);
        budgets_.insert(budget);
    }
    wake_.notify_all();
}

void EvaluationWatchdog::removeBudget(WatchedBudget* budget) {
    std::lock_guard lock(mutex_);
    budgets_.erase(budget);
}

void EvaluationWatchdog::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        Clock::time_point next = Clock::time_point::max();
        const Clock::time_point now = Clock::now();
        if (!budgets_.empty()) {
            const long long resident = residentBytes();
            for (WatchedBudget* budget : budgets_) {
                // Marking a budget spent does not interrupt anything directly; the entries loop
                // below interrupts every engine whose evaluation uses that budget.
                if (resident > budget->memoryCeiling()) budget->markSpent();
            }
            // Memory is sampled only while at least one budget exists, once per sample period.
            next = now + kMemorySamplePeriod;
        }
        for (auto& [engine, entry] : entries_) {
            const bool overBudget = entry.budget != nullptr && entry.budget->spent();
            if (entry.deadline <= now || overBudget) {
                // The entry is disarmed before interrupt() runs, so one overrun triggers a single
                // interrupt.
                entry.deadline = Clock::time_point::max();
                entry.budget = nullptr;
                entry.interrupt();  // under the lock: the engine cannot go away meanwhile
                continue;
            }
            next = std::min(next, entry.deadline);
        }
        nextWake_ = next;
        if (next == Clock::time_point::max()) {
            wake_.wait(lock);
        } else {
            wake_.wait_until(lock, next);
        }
        // Until the next wait records a new wake time, no deadline counts as earlier, so started()
        // does not notify for a pass that will see its deadline anyway.
        nextWake_ = Clock::time_point::min();  // awake: every deadline is seen on this pass
    }
}
