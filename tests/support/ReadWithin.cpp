/*
 * Reads under one deadline for the whole call. `done` is checked before each wait, and each poll
 * waits only for the time still left.
 */
#include "support/ReadWithin.h"

#include <poll.h>
#include <unistd.h>

ReadEnd readWithin(int fd, std::string& into, std::chrono::milliseconds limit,
                   const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        // A negative descriptor counts as a timeout, not an error.
        if (fd < 0 || left.count() <= 0) return ReadEnd::TimedOut;
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return ReadEnd::TimedOut;
        char buffer[65536];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) return ReadEnd::Closed;  // closed, or reset
        into.append(buffer, static_cast<std::size_t>(got));
    }
    return ReadEnd::Done;
}
