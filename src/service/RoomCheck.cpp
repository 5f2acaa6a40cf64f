/*
 * Decides whether a room is live. checkRoom resolves the room's address through fetchLiveSource,
 * then fetches that address and looks for an HLS playlist. Every result it returns carries the
 * steady-clock time taken, including the early TLS return. stateName turns a state into the word
 * used in reports.
 */
#include "service/RoomCheck.h"

#include <chrono>
#include <string>

#include "http/HttpRequest.h"
#include "http/StatusLine.h"
#include "service/LiveSourceResolver.h"

std::string_view stateName(RoomCheck::State state) {
    switch (state) {
        case RoomCheck::State::Alive:
            return "alive";
        case RoomCheck::State::Dead:
            return "dead";
        case RoomCheck::State::Error:
            return "error";
        case RoomCheck::State::Offline:
            // Offline falls through to the return after the switch, which also answers any value
            // outside the enumerators.
            break;
    }
    return "offline";
}

RoomCheck checkRoom(std::string_view room, const ServiceEndpoints& endpoints) {
    const auto started = std::chrono::steady_clock::now();
    RoomCheck check;
    const LiveSource source = fetchLiveSource(room, endpoints);
    check.address = source.address;
    const std::string trouble = troubleOf(source.outcome);
    // An empty address alone leaves the state Offline with "no-address". Only an empty address
    // together with exchange trouble counts as Error.
    if (check.address.empty() && !trouble.empty()) {
        check.state = RoomCheck::State::Error;
        check.status = trouble;
    } else if (check.address.empty()) {
        check.status = "no-address";
    } else {
        HttpRequestArgs args;
        args.url = check.address;
        const ByteBuffer body = httpRequest(args);
        // This return records the elapsed time itself, because it skips the shared timing at the
        // end.
        if (args.outcome.failure == HttpFailure::Tls) {
            // A certificate refused says nothing of the room: the path to it is not trusted.
            check.state = RoomCheck::State::Error;
            check.status = std::string(failureName(HttpFailure::Tls));
            check.milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - started)
                                     .count();
            return check;
        }
        const int code = statusCodeOf(args.responseHeaders);
        // A status code of 0 or below means no status line could be read.
        check.status = code > 0 ? std::to_string(code) : "no-answer";
        const bool playlist =
            body.view().starts_with("#EXTM3U") || body.view().starts_with("\xEF\xBB\xBF#EXTM3U");
        const bool ok = code >= 200 && code < 300;
        // Both checks must hold: a 200 answer carrying an HTML page is Dead, and so is a 404 whose
        // body starts with #EXTM3U.
        check.state = playlist && ok ? RoomCheck::State::Alive : RoomCheck::State::Dead;
    }
    check.milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - started)
                             .count();
    return check;
}
