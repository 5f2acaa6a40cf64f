#pragma once

#include <mutex>
#include <set>
#include <string>

#include "http/HttpFailure.h"

// Tells the user on standard error when the service could not be reached, once per host and
// reason however many requests failed alike, so that an outage never passes for empty answers.
class ServiceTroubleReport {
  public:
    // Writes "trovelin-cli: the service at HOST could not be reached: REASON" unless that line was
    // written already. Safe to call from several threads.
    void note(const std::string& host, const HttpOutcome& outcome);
    void note(const std::string& host, const std::string& reason);

  private:
    std::mutex mutex_;
    std::set<std::string> written_;
};
