#include "relay/server/AccessLog.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>

#include "text/ControlBytes.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long the last lines may take to go out when the relay ends.
constexpr std::chrono::milliseconds kShutdownGrace{300};
// A pipe takes a write of up to this many bytes whole once it says it has room.
constexpr std::size_t kPiece = 4096;
// A burst of lines gathers into one write for this long, or until this many wait.
constexpr std::chrono::milliseconds kGather{20};
constexpr std::size_t kBatch = 512;

std::string timeText() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    // The local time of a second is worked out once per thread: localtime_r takes a
    // process-wide lock, which every request would otherwise queue on.
    thread_local std::time_t cachedSecond = -1;
    thread_local char cached[32];
    if (seconds != cachedSecond) {
        std::tm local{};
        localtime_r(&seconds, &local);
        std::strftime(cached, sizeof cached, "%Y-%m-%dT%H:%M:%S", &local);
        cachedSecond = seconds;
    }
    char text[48];
    std::snprintf(text, sizeof text, "%s.%03lld", cached, static_cast<long long>(millis));
    return text;
}

}  // namespace

AccessLog::AccessLog(int fd, std::size_t maxPending)
    : fd_(fd), maxPending_(maxPending), thread_([this] { run(); }) {}

AccessLog::~AccessLog() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void AccessLog::write(std::string_view client, std::string_view method, std::string_view target,
                      int status, long long upstreamMs, bool cached, long long sentBytes,
                      bool complete) {
    // The target is the client's own text: kept on one line and cut short.
    std::string line =
        timeText() + ' ' + oneLine(client) + ' ' + oneLine(method).substr(0, 16) + ' ' +
        oneLine(target.substr(0, 512)) + ' ' + std::to_string(status) + ' ' +
        (cached            ? std::string("cached")
         : upstreamMs >= 0 ? std::to_string(upstreamMs) + "ms"
                           : "-") +
        (sentBytes >= 0 ? ' ' + std::to_string(sentBytes) + " bytes" : std::string()) +
        (complete ? "" : " cut") + '\n';
    {
        std::lock_guard lock(mutex_);
        if (pending_.size() >= maxPending_) {
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        pending_.push_back(std::move(line));
        // The writer wakes for the first line of a batch, and again once the batch is full.
        if (pending_.size() != 1 && pending_.size() != kBatch) return;
    }
    wake_.notify_one();
}

bool AccessLog::writeOut(std::string_view text) {
    Clock::time_point giveUpAt = Clock::time_point::max();
    while (!text.empty()) {
        pollfd ready{fd_, POLLOUT, 0};
        const int polled = ::poll(&ready, 1, 100);
        if (polled < 0 && errno != EINTR) return false;
        if (polled <= 0) {
            std::lock_guard lock(mutex_);
            if (stopping_ && giveUpAt == Clock::time_point::max()) {
                giveUpAt = Clock::now() + kShutdownGrace;
            }
            if (Clock::now() >= giveUpAt) return false;
            continue;
        }
        if ((ready.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return false;
        const ssize_t written = ::write(fd_, text.data(), std::min(text.size(), kPiece));
        if (written < 0 && errno != EINTR && errno != EAGAIN) return false;
        if (written > 0) text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

void AccessLog::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
        wake_.wait_for(lock, kGather, [this] { return stopping_ || pending_.size() >= kBatch; });
        if (pending_.empty()) return;  // stopping, and every line is out
        // Everything waiting goes in one batch of writes.
        std::string batch;
        const std::size_t lines = pending_.size();
        for (const std::string& line : pending_) batch += line;
        pending_.clear();
        lock.unlock();
        const bool written = writeOut(batch);
        lock.lock();
        if (!written) {
            dropped_.fetch_add(static_cast<long long>(lines), std::memory_order_relaxed);
            if (stopping_) {
                dropped_.fetch_add(static_cast<long long>(pending_.size()),
                                   std::memory_order_relaxed);
                pending_.clear();
                return;
            }
        }
    }
}
