/*
 * Starts one of the project's programs as a separate process for tests, with its standard error on
 * a pipe and, if asked, a lower open-descriptor limit. The constructor forks and execs.
 * readErrorUntil, signal, waitFor and cpuSeconds then act on that child through pid_ and
 * errorPipe_. reaped_ is set once waitFor collects the exit status, and from then on signal,
 * waitFor and the destructor leave the pid alone. The destructor kills and reaps a child that was
 * never waited for.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "support/ReadWithin.h"

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           long fdLimit) {
    int pipeEnds[2];
    // If the pipe cannot be made, the object stays empty: pid_ and errorPipe_ remain -1, and the
    // other methods return early or do nothing.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return;
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into `words`, so `words` must stay unchanged until execv has used it.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(pipeEnds[1], STDERR_FILENO);
        if (fdLimit > 0) {
            // Soft and hard limits are both set, so the program cannot raise its own limit back
            // up.
            const rlimit limit{static_cast<rlim_t>(fdLimit), static_cast<rlim_t>(fdLimit)};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    errorPipe_ = pipeEnds[0];
}

ChildProcess::~ChildProcess() {
    // Killing and reaping here leaves no running child or zombie behind a failed test.
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (errorPipe_ >= 0) ::close(errorPipe_);
}

std::string ChildProcess::readErrorUntil(const std::string& text, std::chrono::milliseconds limit) {
    // error_ accumulates across calls, and the predicate checks all of it, so a text split between
    // two reads is still found.
    readWithin(errorPipe_, error_, limit, [&] { return error_.find(text) != std::string::npos; });
    return error_;
}

void ChildProcess::signal(int number) const {
    // A reaped pid may be reused by another process, so it is never signalled.
    if (pid_ > 0 && !reaped_) ::kill(pid_, number);
}

int ChildProcess::waitFor(std::chrono::milliseconds limit) {
    if (pid_ <= 0 || reaped_) return -1;
    // A process descriptor becomes readable when the process ends: no polling loop.
    const int handle = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    // Without a pidfd, the blocking waitpid below waits with no time limit.
    if (handle >= 0) {
        pollfd ended{handle, POLLIN, 0};
        ::poll(&ended, 1, static_cast<int>(limit.count()));
        ::close(handle);
    }
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child still runs, and that becomes -1 here.
    if (::waitpid(pid_, &status, handle >= 0 ? WNOHANG : 0) != pid_) return -1;
    reaped_ = true;
    // A child ended by a signal gives 128 plus its number, as shells report it: SIGKILL (9) gives
    // 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

double ChildProcess::cpuSeconds() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command name, which ends at the last ')'; utime and stime are the
    // 14th and 15th fields of the line.
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    long long utime = 0;
    long long stime = 0;
    // i is the field number of the token just read, counting from 3. The loop stops after field 15
    // or at the end of the text.
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoll(field);
        if (i == 15) stime = std::stoll(field);
    }
    // The kernel counts in clock ticks. At 100 ticks per second, 250 ticks give 2.5 seconds.
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}
