#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

// One line per request, written to a file descriptor by a thread of its own, so that serving
// never waits on the log. At most `maxPending` lines wait; more are dropped and counted, so a
// log that nobody reads (a full pipe) costs bounded memory and never holds the relay back.
class AccessLog {
  public:
    static constexpr std::size_t kMaxPending = 8192;

    explicit AccessLog(int fd, std::size_t maxPending = kMaxPending);
    // Gives the lines still waiting a short while to go out, then drops them.
    ~AccessLog();
    AccessLog(const AccessLog&) = delete;
    AccessLog& operator=(const AccessLog&) = delete;

    // time, client, method, path, status, and the upstream milliseconds or "cached"; for a
    // streamed answer (`sentBytes` 0 or more), written when it ended, the body bytes sent and
    // "cut" when it ended early.
    void write(std::string_view client, std::string_view method, std::string_view target,
               int status, long long upstreamMs, bool cached, long long sentBytes = -1,
               bool complete = true);
    long long dropped() const { return dropped_.load(std::memory_order_relaxed); }

  private:
    void run();
    // Writes the text, waiting for the descriptor to take it until `stopping_` and the
    // shutdown grace have passed. False when it gave up.
    bool writeOut(std::string_view text);

    const int fd_;
    const std::size_t maxPending_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::string> pending_;
    bool stopping_ = false;
    std::atomic<long long> dropped_{0};
    std::thread thread_;
};
