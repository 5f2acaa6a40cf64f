/*
 * Shared answer builders for the endpoint files: they turn a room's resolution into an error
 * answer, wrap HTML and JSON bodies in a response, and read a web player page, sending a 500 when
 * the page is absent.
 */
#include "relay/endpoints/EndpointAnswers.h"

std::optional<RelayResponse> failedResolution(const Resolution& result) {
    switch (result.kind) {
        case Resolution::Kind::Unavailable:
            return textAnswer(503, "too many rooms are being resolved; try again");
        case Resolution::Kind::NoAddress:
            return textAnswer(404, "the room has no live address now");
        case Resolution::Kind::ServiceFailed:
        case Resolution::Kind::ServiceTimedOut:
            // Failed and timed-out service calls share one builder, and the flag tells it which of
            // the two happened.
            return outageAnswer(result.kind == Resolution::Kind::ServiceTimedOut, result.reason);
        case Resolution::Kind::Address:
            // An address that came back but could not be used is a 502 that carries the resolver's
            // own words.
            if (!result.unusable.empty()) return textAnswer(502, result.unusable);
            return std::nullopt;
    }
    // Reached only when the kind matches none of the cases above.
    return textAnswer(502, "the service answered an unusable address");
}

RelayResponse pageAnswer(std::string html) {
    RelayResponse response;
    response.contentType = "text/html; charset=utf-8";
    response.body = std::move(html);
    response.page = true;
    return response;
}

std::optional<std::string> readPage(const WebFiles& web, const std::string& name,
                                    const RelayReply& reply) {
    std::optional<std::string> html = web.read(name);
    // The 500 is already sent here, so a caller that gets nothing back must return without
    // replying again.
    if (!html) reply(textAnswer(500, "the web player's files are missing from " + web.root()));
    return html;
}

RelayResponse jsonAnswer(const nlohmann::ordered_json& json, int status, const char* cacheControl) {
    RelayResponse response;
    response.status = status;
    response.contentType = "application/json";
    response.body = json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    response.cacheControl = cacheControl;
    return response;
}
