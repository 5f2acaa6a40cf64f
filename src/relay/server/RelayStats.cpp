/*
 * Keeps the counters that status reports read. Per-status answer counts, stream totals and open
 * connections are relaxed atomics any thread may bump. Upstream latencies go into a ring of the
 * last kLatencyWindow samples behind a mutex. Readers take separate snapshots, so figures in one
 * report need not come from one instant.
 */
#include "relay/server/RelayStats.h"

#include <algorithm>

RelayStats::RelayStats() : started_(std::chrono::steady_clock::now()) {
    latencies_.reserve(kLatencyWindow);
}

void RelayStats::countAnswer(int status) {
    // Statuses outside 0 to 599 go uncounted, so byStatus_ is never indexed out of range.
    if (status >= 0 && status < static_cast<int>(byStatus_.size())) {
        byStatus_[static_cast<std::size_t>(status)].fetch_add(1, std::memory_order_relaxed);
    }
}

void RelayStats::recordStream(long long bytes, bool complete) {
    (complete ? streamsCompleted_ : streamsCut_).fetch_add(1, std::memory_order_relaxed);
    streamedBytes_.fetch_add(bytes, std::memory_order_relaxed);
}

RelayStats::Streams RelayStats::streams() const {
    return {streamsCompleted_.load(std::memory_order_relaxed),
            streamsCut_.load(std::memory_order_relaxed),
            streamedBytes_.load(std::memory_order_relaxed)};
}

void RelayStats::recordUpstreamMs(long long ms) {
    std::lock_guard lock(latencyMutex_);
    // The ring grows by appending until full, then overwrites; nextLatency_ wraps in both phases,
    // so once full it always points at the oldest sample.
    if (latencies_.size() < kLatencyWindow) {
        latencies_.push_back(ms);
    } else {
        latencies_[nextLatency_] = ms;
    }
    nextLatency_ = (nextLatency_ + 1) % kLatencyWindow;
    // Counts every sample ever recorded, not just those still in the window.
    ++latencySamples_;
}

RelayStats::Latency RelayStats::upstreamLatency() const {
    std::vector<long long> sorted;
    Latency latency;
    {
        std::lock_guard lock(latencyMutex_);
        // Copied under the lock and sorted outside it, so writers wait only for the copy.
        sorted = latencies_;
        latency.samples = latencySamples_;
    }
    if (sorted.empty()) return latency;
    std::sort(sorted.begin(), sorted.end());
    const auto at = [&](double fraction) {
        // Nearest rank by rounding: with 10 samples, p90 takes index 0.9*9+0.5 = 8.6, truncated to
        // 8.
        const auto index =
            static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1) + 0.5);
        return sorted[std::min(index, sorted.size() - 1)];
    };
    latency.p50 = at(0.50);
    latency.p90 = at(0.90);
    latency.p99 = at(0.99);
    latency.max = sorted.back();
    return latency;
}

double RelayStats::uptimeSeconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
}

std::vector<std::pair<int, long long>> RelayStats::answers() const {
    std::vector<std::pair<int, long long>> counts;
    for (std::size_t status = 0; status < byStatus_.size(); ++status) {
        const long long count = byStatus_[status].load(std::memory_order_relaxed);
        if (count > 0) counts.emplace_back(static_cast<int>(status), count);
    }
    return counts;
}
