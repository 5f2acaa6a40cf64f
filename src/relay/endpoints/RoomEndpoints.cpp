/*
 * Serves a room's permanent addresses. redirect resolves the room named by t and answers 302 to
 * its live address. live resolves /live/ROOM.m3u8 and passes the address to HlsProxy's playlist,
 * or sends any other path under /live/ to signedPath. Each call checks rooms_.admits first, and
 * both proxy paths get pay, which charges the client's budget.
 */
#include "relay/endpoints/RoomEndpoints.h"

#include "relay/endpoints/EndpointAnswers.h"

namespace {

RelayResponse answerFor(const Resolution& result) {
    RelayResponse response;
    if (std::optional<RelayResponse> failed = failedResolution(result)) {
        response = std::move(*failed);
    } else {
        response = textAnswer(302, "Found");
        response.location = result.location;
        response.cacheControl = "no-store";
    }
    // Timing and cache origin are copied onto failures and redirects alike.
    response.upstreamMs = result.upstreamMs;
    response.cached = result.fromCache;
    return response;
}

}  // namespace

void RoomEndpoints::redirect(const RelayRequest& request, const Caller& caller, RelayReply reply) {
    const std::optional<std::string> room = roomOfQuery(request.split);
    if (!room) {
        // roomOfQuery gives nothing for a missing, repeated or malformed t.
        reply(textAnswer(400, "t must be one room number of 1 to 20 digits"));
        return;
    }
    if (!rooms_.admits(caller, *room, reply)) return;
    // reply is passed twice: once inside the result callback and once to withResolution itself.
    resolver_.withResolution(
        *room, request.client, [reply](const Resolution& result) { reply(answerFor(result)); },
        reply);
}

void RoomEndpoints::live(const RelayRequest& request, const Caller& caller, RelayReply reply) {
    const std::string& path = request.path();
    const std::string base = addresses_.baseUrl(request, caller);
    const std::string client = request.client;
    // pay charges one unit of this client's budget; it is passed to the proxy rather than called
    // here.
    const auto pay = [this, client, reply] { return withinBudget(budget_, client, 1, reply); };
    if (const std::optional<std::string> room = roomOfLivePath(path)) {
        if (!rooms_.admits(caller, *room, reply)) return;
        resolver_.withResolution(
            *room, client,
            [this, room = *room, base, client, reply, pay](const Resolution& result) {
                if (std::optional<RelayResponse> failed = failedResolution(result)) {
                    // A failure carries the upstream time but, unlike answerFor, not the cache
                    // flag.
                    failed->upstreamMs = result.upstreamMs;
                    reply(std::move(*failed));
                    return;
                }
                proxy_.playlist(room, result.address, base, client, reply, pay);
            },
            reply);
        return;
    }
    // /live/ROOM/...: the room is the path's next part, and the signature covers it.
    const std::string rest = path.substr(6);
    // When the rest holds no slash, the whole rest is checked as the room.
    if (!rooms_.admits(caller, rest.substr(0, rest.find('/')), reply)) return;
    proxy_.signedPath(request, path, base, reply, pay);
}
