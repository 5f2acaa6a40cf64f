/*
 * Builds one-line text answers, and fills a request's target, moving a leading /k/KEY into the key
 * fields before the path and query are split.
 */
#include "relay/server/RelayMessages.h"

RelayResponse textAnswer(int status, std::string line) {
    RelayResponse response;
    response.status = status;
    response.body = std::move(line) + "\n";
    return response;
}

void takeTarget(RelayRequest& request, std::string target) {
    if (target.starts_with("/k/")) {
        const std::size_t end = target.find('/', 3);
        request.keyInPath = true;
        // /k/abc/x?y gives key abc and target /x?y; /k/abc gives target /; /k/ gives an empty key
        // with keyInPath still set.
        request.pathKey = target.substr(3, end == std::string::npos ? std::string::npos : end - 3);
        target = end == std::string::npos ? "/" : target.substr(end);
    }
    request.split = splitTarget(target);
    request.target = std::move(target);
}
