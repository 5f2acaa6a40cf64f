#include "relay/routes/Router.h"

#include "relay/access/KeyedStream.h"
#include "relay/server/ClientNetworks.h"

namespace {

// "GET, HEAD, POST, DELETE, OPTIONS" for a set of methods.
std::string allowOf(unsigned methods) {
    std::string allow;
    if (methods & kGet) allow += "GET, HEAD, ";
    if (methods & kPost) allow += "POST, ";
    if (methods & kDelete) allow += "DELETE, ";
    return allow + "OPTIONS";
}

unsigned methodOf(const std::string& method) {
    if (method == "GET" || method == "HEAD") return kGet;
    if (method == "POST") return kPost;
    if (method == "DELETE") return kDelete;
    return 0;
}

bool safeMethod(const std::string& method) {
    return method == "GET" || method == "HEAD" || method == "OPTIONS";
}

}  // namespace

void Router::handle(const RelayRequest& request, RelayReply reply) {
    const std::string& path = request.path();
    const unsigned method = methodOf(request.method);
    const Route* route = nullptr;
    unsigned allowed = 0;
    bool known = false;
    bool tuner = true;
    Exposure exposure = Exposure::OwnPages;
    AccessLevel lowest = AccessLevel::Changer;
    for (const Route& candidate : routes_) {
        if (!candidate.matches(path)) continue;
        if (!known) exposure = candidate.exposure;
        known = true;
        allowed |= candidate.methods;
        tuner = tuner && candidate.tuner;
        if (candidate.access < lowest) lowest = candidate.access;
        if (route == nullptr && (candidate.methods & method) != 0) route = &candidate;
    }
    // A path that is nothing of the relay's, or a method it does not take, is looked at as a
    // viewer's; a preflight as the least any of the path's methods asks.
    AccessLevel level = AccessLevel::Viewer;
    if (route != nullptr) {
        level = route->access;
    } else if (known && request.method == "OPTIONS") {
        level = std::min(lowest, AccessLevel::Viewer);
    }
    AccessDecision decision = access_.decide(request, level, known && tuner,
                                             route != nullptr ? route->change : std::string());
    if (decision.refusal) {
        reply(std::move(*decision.refusal));
        return;
    }
    const bool crossOrigin = !known || exposure == Exposure::AnyOrigin;
    const auto send = [&reply, crossOrigin](RelayResponse response) {
        response.crossOrigin = crossOrigin;
        reply(std::move(response));
    };
    // A page of another site whose name was made to point here (DNS rebinding) sends its own
    // name: it gets none of the private lists and changes nothing.
    if ((exposure == Exposure::OwnNames && known) || !safeMethod(request.method)) {
        if (!access_.ownHost(request.host)) {
            send(textAnswer(403, "this relay does not answer to the name " +
                                     hostWithoutPort(request.host) +
                                     " for this: use its address, or start it with --public-url "
                                     "naming it"));
            return;
        }
    }
    if (!known) {
        send(textAnswer(404, "no such page"));
        return;
    }
    if (request.method == "OPTIONS") {
        // A browser's preflight: any page may ask, with a Range header at most.
        RelayResponse response;
        response.status = 204;
        response.headers.emplace_back("Access-Control-Allow-Methods", allowOf(allowed));
        response.headers.emplace_back("Access-Control-Allow-Headers", "Range");
        response.headers.emplace_back("Access-Control-Max-Age", "86400");
        send(std::move(response));
        return;
    }
    if (route == nullptr) {
        const std::string allow = allowOf(allowed);
        RelayResponse response = textAnswer(405, "only " + allow + " are answered here");
        response.allow = allow;
        send(std::move(response));
        return;
    }
    Caller& caller = decision.caller;
    if (caller.keyName.empty() && crossOrigin) {
        // Nothing to add to the answer: the handler's reply goes to the server as it is.
        route->handler(request, caller, std::move(reply));
        return;
    }
    AccessKeys* keys = access_.keys();
    // What the answer must carry of the key: its name for the log, its cookie on a page opened
    // with it, and, on a stream, the check that ends the stream once the key is revoked.
    RelayReply decorated = [reply = std::move(reply), crossOrigin, keyName = caller.keyName,
                            setCookie = decision.setCookie, presented = caller.key,
                            held = caller.viewerKey != nullptr, keys](RelayResponse response) {
        response.crossOrigin = crossOrigin;
        response.keyName = keyName;
        // A browser that opened a page with the key keeps it, so the page's own requests
        // work without the key in view.
        if (setCookie && response.contentType.starts_with("text/html"))
            response.headers.emplace_back("Set-Cookie", keyCookie(kViewerCookie, presented));
        if (response.stream && held && keys != nullptr) {
            // A running stream ends at its next piece once the key is revoked or expires.
            response.stream = std::make_shared<KeyedStream>(
                response.stream, [keys, presented] { return keys->lookup(presented) != nullptr; });
        }
        reply(std::move(response));
    };
    route->handler(request, caller, std::move(decorated));
}
