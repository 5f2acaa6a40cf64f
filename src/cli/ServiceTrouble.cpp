/*
 * Turns a failed exchange into one standard-error line per distinct host and reason. Every written
 * line is kept in a set under a mutex, so repeats from any thread are dropped.
 */
#include "cli/ServiceTrouble.h"

#include <cstdio>

#include "text/ControlBytes.h"

void ServiceTroubleReport::note(const std::string& host, const HttpOutcome& outcome) {
    note(host, troubleOf(outcome));
}

void ServiceTroubleReport::note(const std::string& host, const std::string& reason) {
    if (reason.empty()) return;
    const std::string line = "trovelin-cli: the service at " + oneLine(host) +
                             " could not be reached: " + oneLine(reason) + "\n";
    std::lock_guard lock(mutex_);
    if (!written_.insert(line).second) return;
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}
