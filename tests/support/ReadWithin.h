#pragma once

#include <chrono>
#include <functional>
#include <string>

// How a bounded read ended.
enum class ReadEnd { Done, Closed, TimedOut };

// Appends what arrives on `fd` (a pipe or a socket) to `into` until `done` says so, the other
// end closes, or `limit` passes; waits on the descriptor, never on a fixed sleep.
ReadEnd readWithin(int fd, std::string& into, std::chrono::milliseconds limit,
                   const std::function<bool()>& done);
