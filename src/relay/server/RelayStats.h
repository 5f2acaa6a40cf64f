#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Counters for /status.json: answers by status, and the latency of recent upstream requests.
class RelayStats {
  public:
    RelayStats();
    void countAnswer(int status);
    void recordUpstreamMs(long long ms);
    // A streamed answer ended: how many body bytes went out, and whether all of them did.
    void recordStream(long long bytes, bool complete);
    void connectionOpened() { openConnections_.fetch_add(1, std::memory_order_relaxed); }
    void connectionClosed() { openConnections_.fetch_sub(1, std::memory_order_relaxed); }
    long long openConnections() const { return openConnections_.load(std::memory_order_relaxed); }

    struct Latency {
        long long samples = 0;
        long long p50 = 0;
        long long p90 = 0;
        long long p99 = 0;
        long long max = 0;
    };
    Latency upstreamLatency() const;
    double uptimeSeconds() const;
    // The count of every status answered so far, by status.
    std::vector<std::pair<int, long long>> answers() const;
    struct Streams {
        long long completed = 0;
        long long cut = 0;  // ended early: the upstream broke or the client left
        long long bytes = 0;
    };
    Streams streams() const;

  private:
    static constexpr std::size_t kLatencyWindow = 4096;  // the most recent requests
    const std::chrono::steady_clock::time_point started_;
    std::array<std::atomic<long long>, 600> byStatus_{};
    std::atomic<long long> openConnections_{0};
    std::atomic<long long> streamsCompleted_{0};
    std::atomic<long long> streamsCut_{0};
    std::atomic<long long> streamedBytes_{0};
    mutable std::mutex latencyMutex_;
    std::vector<long long> latencies_;
    std::size_t nextLatency_ = 0;
    long long latencySamples_ = 0;
};
