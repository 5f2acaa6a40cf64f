#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

// A program of ours run as a user runs it, for tests that need a whole process: signals,
// descriptor limits, what it writes to standard error.
class ChildProcess {
  public:
    // Starts `program` with `arguments`; `fdLimit` > 0 lowers RLIMIT_NOFILE in the child
    // before it starts. Standard error goes to a pipe readable with `readError`.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 long fdLimit = 0);
    ~ChildProcess();  // kills it if it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Reads standard error until `text` appears in it or `limit` passes; all read so far.
    std::string readErrorUntil(const std::string& text, std::chrono::milliseconds limit);
    void signal(int number) const;
    // Waits for the end up to `limit`; the exit status, or -1 when it still runs.
    int waitFor(std::chrono::milliseconds limit);
    // User and system CPU time the process has used so far, in seconds.
    double cpuSeconds() const;

  private:
    pid_t pid_ = -1;
    int errorPipe_ = -1;
    bool reaped_ = false;
    std::string error_;
};
