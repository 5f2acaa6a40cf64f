/*
 * Turns an exchange's outcome into a short text for messages. It gives a failure's name, "http-"
 * and the code for statuses where the server would not answer, or nothing.
 */
#include "http/HttpFailure.h"

std::string troubleOf(const HttpOutcome& outcome) {
    // A failure to get an answer outranks any status code.
    if (outcome.failure != HttpFailure::None) return std::string(failureName(outcome.failure));
    // 412 and 429 are a server asking to be asked less, not an answer: an empty page then
    // says nothing of the rooms.
    if (outcome.status >= 500 || outcome.status == 412 || outcome.status == 429)
        return "http-" + std::to_string(outcome.status);
    return {};
}

std::string_view failureName(HttpFailure failure) {
    switch (failure) {
        case HttpFailure::None:
            return "none";
        case HttpFailure::BadAddress:
            return "bad-address";
        case HttpFailure::Dns:
            return "dns";
        case HttpFailure::Connect:
            return "unreachable";
        case HttpFailure::Timeout:
            return "timeout";
        case HttpFailure::TooLarge:
            return "too-large";
        case HttpFailure::Broken:
            return "broken";
        case HttpFailure::Tls:
            return "tls";
        case HttpFailure::Aborted:
            return "aborted";
        case HttpFailure::Unavailable:
            // Unavailable leaves the switch for the shared text below, which also covers any value
            // outside the listed cases.
            break;
    }
    return "no-http-engine";
}
