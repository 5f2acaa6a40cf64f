/*
 * Answers a media server that treats the relay as a network tuner. Each handler first checks
 * through on() that the tuner face is enabled, then builds JSON, XML or a stream. The discovery,
 * device and lineup answers take their base URL from the request and caller through the client
 * addresses, so their links follow the address this caller is given. The lineup gathers whole
 * category pages, orders rooms by channel number and links each one to /auto/vN. channel() maps
 * that path, or /ts/ROOM, back to a room, applies the viewer's room rules and the upstream budget,
 * and asks the live hub for a stream.
 */
#include "relay/endpoints/TunerEndpoints.h"

#include <charconv>

#include "relay/endpoints/EndpointAnswers.h"
#include "service/RoomNumber.h"
#include "text/MarkupText.h"

namespace {

constexpr const char* kModelNumber = "HDTC-2US";
constexpr const char* kFirmwareName = "hdhomeruntc_atsc";
constexpr const char* kFirmwareVersion = "20200101";

// What a media server reads again on each look.
RelayResponse jsonOf(const nlohmann::ordered_json& json) {
    // Every tuner JSON answer is a 200 marked no-cache, so a client does not reuse an earlier
    // lineup or discovery answer without asking again.
    return jsonAnswer(json, 200, "no-cache");
}

// A body that is over before it starts: a HEAD's stream.
class NoBody : public BodyStream {
  public:
    // Every call returns an empty piece with ended set, whatever offset is asked, so a reader
    // stops at once without a byte.
    Piece piece(std::size_t) override {
        Piece piece;
        piece.ended = true;
        return piece;
    }
    // Calls back at once, since there is never more data to wait for.
    void whenBeyond(std::size_t, std::function<void()> ready) override { ready(); }
    void consumed(std::size_t) override {}
};

}  // namespace

std::string tunerUuid(const TunerIdentity& identity) {
    char text[40];
    // The device id fills the last eight hex digits, zero-padded: a deviceId of 0x1a2b ends the
    // UUID in 000000001a2b. The result is 36 characters, which fits the 40-byte buffer with its
    // terminator.
    std::snprintf(text, sizeof text, "2d6f7d2e-1b0c-4a5e-9f00-0000%08x", identity.deviceId);
    return text;
}

bool TunerEndpoints::on(const RelayReply& reply) const {
    // Any positive tuner count enables every tuner route. With --tuners 0 each route gets this
    // 404, and each caller returns as soon as this is false.
    if (face_.tuners > 0) return true;
    reply(textAnswer(404, "the tuner is off (--tuners 0)"));
    return false;
}

void TunerEndpoints::discover(const RelayRequest& request, const Caller& caller,
                              RelayReply reply) const {
    if (!on(reply)) return;
    // BaseURL and LineupURL are derived per request from the request and caller, not fixed at
    // start.
    const std::string base = addresses_.baseUrl(request, caller);
    reply(jsonOf({{"FriendlyName", face_.name},
                  {"Manufacturer", "Silicondust"},
                  {"ModelNumber", kModelNumber},
                  {"FirmwareName", kFirmwareName},
                  {"FirmwareVersion", kFirmwareVersion},
                  {"DeviceID", identity_.deviceIdText()},
                  {"DeviceAuth", identity_.deviceAuth},
                  {"BaseURL", base},
                  {"LineupURL", base + "/lineup.json"},
                  {"TunerCount", face_.tuners}}));
}

void TunerEndpoints::lineupStatus(RelayReply reply) const {
    if (!on(reply)) return;
    // A fixed answer: no scan ever runs, because the lineup is computed whenever it is asked for.
    reply(jsonOf({{"ScanInProgress", 0},
                  {"ScanPossible", 1},
                  {"Source", "Cable"},
                  {"SourceList", {"Cable"}}}));
}

void TunerEndpoints::lineupPost(RelayReply reply) const {
    // A scan request is accepted and does nothing: the answer is an empty body with the response's
    // default status.
    if (!on(reply)) return;
    RelayResponse response;
    response.body = "";
    reply(std::move(response));
}

void TunerEndpoints::device(const RelayRequest& request, const Caller& caller,
                            RelayReply reply) const {
    if (!on(reply)) return;
    const std::string base = addresses_.baseUrl(request, caller);
    RelayResponse response;
    response.contentType = "application/xml";
    // The base URL and name are markup-escaped before they go into the XML. The UDN uses
    // tunerUuid, the same value main gives the SSDP responder.
    response.body =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<root xmlns=\"urn:schemas-upnp-org:device-1-0\">\n"
        "  <specVersion><major>1</major><minor>0</minor></specVersion>\n"
        "  <URLBase>" +
        markupEscaped(base) +
        "</URLBase>\n"
        "  <device>\n"
        "    <deviceType>urn:schemas-upnp-org:device:MediaServer:1</deviceType>\n"
        "    <friendlyName>" +
        markupEscaped(face_.name) +
        "</friendlyName>\n"
        "    <manufacturer>Silicondust</manufacturer>\n"
        "    <modelName>" +
        std::string(kModelNumber) +
        "</modelName>\n"
        "    <modelNumber>" +
        std::string(kModelNumber) +
        "</modelNumber>\n"
        "    <serialNumber>" +
        identity_.deviceIdText() +
        "</serialNumber>\n"
        "    <UDN>uuid:" +
        tunerUuid(identity_) +
        "</UDN>\n"
        "  </device>\n"
        "</root>\n";
    reply(std::move(response));
}

void TunerEndpoints::lineup(const RelayRequest& request, const Caller& caller, RelayReply reply) {
    if (!on(reply)) return;
    const std::string base = addresses_.baseUrl(request, caller);
    // withWholePages gets two callbacks: the first passes the gathered rooms to the viewer rules'
    // keepOpen for this caller, and the second builds the lineup answer from the same gathering.
    pages_.withWholePages(
        face_.pages, request.client, reply, "lineup",
        [this, caller](RoomPages::Gathered& gathered) { rooms_.keepOpen(caller, gathered.rooms); },
        [this, base](const RoomPages::Gathered& gathered) {
            // A std::map orders the lineup by channel number, and emplace keeps the first room
            // seen for a number. Rooms the channel table gives no number are left out.
            std::map<int, const RoomListing*> byNumber;
            for (const RoomListing& room : gathered.rooms) {
                if (const auto number = pages_.channels().numberOf(room.room)) {
                    byNumber.emplace(*number, &room);
                }
            }
            nlohmann::ordered_json lineup = nlohmann::ordered_json::array();
            for (const auto& [number, room] : byNumber) {
                lineup.push_back(
                    {{"GuideNumber", std::to_string(number)},
                     {"GuideName", room->title.empty() ? "房间 " + room->room : room->title},
                     {"VideoCodec", "H264"},
                     {"AudioCodec", "AAC"},
                     {"HD", 1},
                     {"URL", base + "/auto/v" + std::to_string(number)}});
            }
            return jsonOf(lineup);
        });
}

void TunerEndpoints::channel(const RelayRequest& request, const Caller& caller, RelayReply reply) {
    if (!on(reply)) return;
    const std::string& path = request.path();
    std::optional<std::string> room;
    // /ts/ROOM names the room directly, but only when isRoomNumber accepts the rest of the path.
    if (path.starts_with("/ts/") && isRoomNumber(path.substr(4))) {
        room = path.substr(4);
    } else if (path.starts_with("/auto/v")) {
        int number = 0;
        const std::string digits = path.substr(7);
        // from_chars must consume every character after /auto/v. /auto/v12 gives 12 and then
        // roomOf(12), while /auto/v12x or a bare /auto/v leaves room empty and ends in 404.
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), number);
        if (error == std::errc() && end == digits.data() + digits.size()) {
            room = pages_.channels().roomOf(number);
        }
    }
    if (!room) {
        reply(textAnswer(404, "no such channel"));
        return;
    }
    // admits sends its own reply when it refuses, so this only returns.
    if (!rooms_.admits(caller, *room, reply)) return;
    const bool head = request.method == "HEAD";
    // A room not resolved lately costs an upstream request, like any other.
    if (!head && !cache_.covers(*room) && !withinBudget(budget_, request.client, 1, reply)) return;
    RelayResponse response;
    response.contentType = "video/mp2t";
    response.cacheControl = "no-store";
    // A null stream from the hub is answered below with 503, naming the configured tuner count.
    response.stream = head ? std::make_shared<NoBody>() : hub_.open(*room);
    if (!response.stream) {
        reply(textAnswer(503, "every tuner is in use (" + std::to_string(face_.tuners) + ")"));
        return;
    }
    reply(std::move(response));
}
