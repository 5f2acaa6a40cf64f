#include "relay/endpoints/EndpointAnswers.h"

#include "http/PlainUrl.h"
#include "text/Charset.h"
#include "text/PercentEncoding.h"

namespace {

// About what nginx allows a proxied header line; players choke on longer ones anyway.
constexpr std::size_t kMaxLocationBytes = 8 * 1024;

}  // namespace

RelayResponse outageAnswer(bool timedOut, const std::string& reason) {
    return textAnswer(timedOut ? 504 : 502,
                      "the service could not be reached (" + reason + "); try again");
}

std::optional<RelayResponse> failedResolution(const Resolution& result) {
    switch (result.kind) {
        case Resolution::Kind::Unavailable:
            return textAnswer(503, "too many rooms are being resolved; try again");
        case Resolution::Kind::NoAddress:
            return textAnswer(404, "the room has no live address now");
        case Resolution::Kind::ServiceFailed:
        case Resolution::Kind::ServiceTimedOut:
            return outageAnswer(result.kind == Resolution::Kind::ServiceTimedOut, result.reason);
        case Resolution::Kind::Address:
            // Anything else could split the response or send the player somewhere odd.
            if (!isPlainHttpUrl(result.address)) {
                return textAnswer(502, "the service answered an unusable address");
            }
            if (percentEncodeHighBytes(result.address, false).size() > kMaxLocationBytes) {
                return textAnswer(502, "the service answered an address too long to pass on");
            }
            return std::nullopt;
    }
    return textAnswer(502, "the service answered an unusable address");
}

RoomListing listingOf(const StreamerRow& row) {
    return {gbkToUtf8(row.room), gbkToUtf8(row.title), gbkToUtf8(row.streamer)};
}

RelayResponse jsonAnswer(const nlohmann::ordered_json& json, int status, const char* cacheControl) {
    RelayResponse response;
    response.status = status;
    response.contentType = "application/json";
    response.body = json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    response.headers.emplace_back("Cache-Control", cacheControl);
    return response;
}
