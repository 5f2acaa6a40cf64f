#pragma once

#include <string>
#include <string_view>

// Why an exchange gave no usable answer, so that callers can tell "the service said no" from
// "the service could not be reached".
enum class HttpFailure {
    None,        // an answer came, whatever its status
    BadAddress,  // the address cannot be connected to as it stands; nothing was sent
    Dns,         // the host name did not resolve
    Connect,     // no connection could be made
    Timeout,     // the exchange's deadline passed, or the answer stalled
    TooLarge,    // the answer was over the caller's limit
    Broken,      // the connection broke or the answer was not HTTP
    Tls,         // the https peer's certificate or name was refused, or no TLS could be set up
    Aborted,     // the program is ending
    Unavailable  // no HTTP engine could be loaded
};

// A short name for messages and status fields: "dns", "unreachable", "timeout", ...
std::string_view failureName(HttpFailure failure);

// What became of an exchange, beside its body.
struct HttpOutcome {
    HttpFailure failure = HttpFailure::None;
    int status = 0;  // the final answer's status code; 0 when none came
};

// Why the server could not answer ("unreachable", "timeout", "http-503", "http-429", ...);
// empty when it answered, whatever it said, short of a 5xx or a request to slow down (412,
// 429).
std::string troubleOf(const HttpOutcome& outcome);
