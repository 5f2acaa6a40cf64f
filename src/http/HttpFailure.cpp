#include "http/HttpFailure.h"

std::string troubleOf(const HttpOutcome& outcome) {
    if (outcome.failure != HttpFailure::None) return std::string(failureName(outcome.failure));
    if (outcome.status >= 500) return "http-" + std::to_string(outcome.status);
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
            break;
    }
    return "no-http-engine";
}
