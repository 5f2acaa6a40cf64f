/*
 * Serves the login form and takes its POST. A submitted admin key sets the admin cookie and sends
 * the browser to /watch-rules. A viewer key sets the viewer cookie and sends it to /. Anything
 * else is counted as a wrong key.
 */
#include "relay/access/LoginEndpoint.h"

#include "relay/endpoints/EndpointAnswers.h"

void LoginEndpoint::form(RelayReply reply) const {
    // Without keys there is nothing to log in with.
    if (!access_.keysOn()) {
        reply(textAnswer(404, "no such page"));
        return;
    }
    // readPage is handed the reply, and a page is sent only when it returns the HTML.
    if (std::optional<std::string> html = readPage(web_, "login.html", reply))
        reply(pageAnswer(std::move(*html)));
}

void LoginEndpoint::logIn(const RelayRequest& request, RelayReply reply) {
    if (!access_.keysOn()) {
        reply(textAnswer(404, "no such page"));
        return;
    }
    if (std::optional<RelayResponse> refusal = access_.blocked(request.client)) {
        reply(std::move(*refusal));
        return;
    }
    // A browser's Origin must match the relay's own; requests without an Origin pass. This refusal
    // is not counted as a wrong key.
    if (!request.origin.empty() && request.origin != access_.originOf(request)) {
        reply(accessRefusal(403, "log in from the relay's own page only"));
        return;
    }
    std::string key;
    // The form body is parsed as a query by prefixing "/?"; with several key fields, the last
    // wins.
    for (const std::string& pair : splitTarget("/?" + request.body).values("key")) key = pair;
    RelayResponse response;
    response.status = 303;
    response.cacheControl = "no-store";
    if (access_.isAdminKey(key)) {
        response.headers.emplace_back("Set-Cookie", keyCookie(kAdminCookie, key));
        response.location = "/watch-rules";
    } else if (access_.isViewerKey(key)) {
        response.headers.emplace_back("Set-Cookie", keyCookie(kViewerCookie, key));
        response.location = "/";
    } else {
        access_.countFailure(request.client);
        reply(accessRefusal(401, "unknown, revoked or expired key"));
        return;
    }
    reply(std::move(response));
}
