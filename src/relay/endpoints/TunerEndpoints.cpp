// The relay as an HDHomeRun network tuner: discover.json, the lineup, its status and scan,
// the UPnP device description, and each channel as one continuous MPEG-TS stream.
#include <nlohmann/json.hpp>

#include <charconv>

#include "relay/RelayService.h"
#include "relay/endpoints/EndpointAnswers.h"
#include "relay/server/RequestTarget.h"
#include "text/MarkupText.h"

namespace {

constexpr const char* kModelNumber = "HDTC-2US";
constexpr const char* kFirmwareName = "hdhomeruntc_atsc";
constexpr const char* kFirmwareVersion = "20200101";

// What a media server reads again on each look.
RelayResponse jsonOf(const nlohmann::ordered_json& json) {
    return jsonAnswer(json, 200, "no-cache");
}

// A body that is over before it starts: a HEAD's stream.
class NoBody : public BodyStream {
  public:
    Piece piece(std::size_t) override {
        Piece piece;
        piece.ended = true;
        return piece;
    }
    void whenBeyond(std::size_t, std::function<void()> ready) override { ready(); }
    void consumed(std::size_t) override {}
};

}  // namespace

bool RelayService::isTunerPath(std::string_view path) {
    return path == "/discover.json" || path == "/lineup.json" || path == "/lineup_status.json" ||
           path == "/lineup.post" || path == "/device.xml" || path == "/capability" ||
           path.starts_with("/auto/v") || path.starts_with("/ts/");
}

void RelayService::tuner(const RequestTarget& target, const RelayRequest& request, Reply reply) {
    if (config_.tuners <= 0) {
        reply(textAnswer(404, "the tuner is off (--tuners 0)"));
        return;
    }
    const std::string base = baseUrl(request);
    if (target.path == "/discover.json") {
        reply(jsonOf({{"FriendlyName", config_.tunerName},
                      {"Manufacturer", "Silicondust"},
                      {"ModelNumber", kModelNumber},
                      {"FirmwareName", kFirmwareName},
                      {"FirmwareVersion", kFirmwareVersion},
                      {"DeviceID", tunerIdentity_.deviceIdText()},
                      {"DeviceAuth", tunerIdentity_.deviceAuth},
                      {"BaseURL", base},
                      {"LineupURL", base + "/lineup.json"},
                      {"TunerCount", config_.tuners}}));
    } else if (target.path == "/lineup_status.json") {
        reply(jsonOf({{"ScanInProgress", 0},
                      {"ScanPossible", 1},
                      {"Source", "Cable"},
                      {"SourceList", {"Cable"}}}));
    } else if (target.path == "/lineup.post") {
        RelayResponse response;
        response.body = "";
        reply(std::move(response));
    } else if (target.path == "/device.xml" || target.path == "/capability") {
        RelayResponse response;
        response.contentType = "application/xml";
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
            markupEscaped(config_.tunerName) +
            "</friendlyName>\n"
            "    <manufacturer>Silicondust</manufacturer>\n"
            "    <modelName>" +
            std::string(kModelNumber) +
            "</modelName>\n"
            "    <modelNumber>" +
            std::string(kModelNumber) +
            "</modelNumber>\n"
            "    <serialNumber>" +
            tunerIdentity_.deviceIdText() +
            "</serialNumber>\n"
            "    <UDN>uuid:" +
            tunerUuid() +
            "</UDN>\n"
            "  </device>\n"
            "</root>\n";
        reply(std::move(response));
    } else if (target.path == "/lineup.json") {
        withWholePages(
            config_.tunerPages, request, reply, "lineup", [this, base](const Gathered& gathered) {
                std::map<int, const RoomListing*> byNumber;
                for (const RoomListing& room : gathered.rooms) {
                    if (const auto number = channels_.numberOf(room.room)) {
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
    } else {
        std::optional<std::string> room;
        if (target.path.starts_with("/ts/") && isRoomNumber(target.path.substr(4))) {
            room = target.path.substr(4);
        } else if (target.path.starts_with("/auto/v")) {
            int number = 0;
            const std::string digits = target.path.substr(7);
            const auto [end, error] =
                std::from_chars(digits.data(), digits.data() + digits.size(), number);
            if (error == std::errc() && end == digits.data() + digits.size()) {
                room = channels_.roomOf(number);
            }
        }
        if (!room) {
            reply(textAnswer(404, "no such channel"));
            return;
        }
        if (!roomAllowed(request, *room, reply)) return;
        // A room not resolved lately costs an upstream request, like any other.
        if (request.method != "HEAD" && !cache_.covers(*room) &&
            !withinBudget(request.client, 1, reply)) {
            return;
        }
        RelayResponse response;
        response.contentType = "video/mp2t";
        response.headers.emplace_back("Cache-Control", "no-store");
        response.stream = request.method == "HEAD" ? std::make_shared<NoBody>() : hub_.open(*room);
        if (!response.stream) {
            reply(
                textAnswer(503, "every tuner is in use (" + std::to_string(config_.tuners) + ")"));
            return;
        }
        reply(std::move(response));
    }
}

std::string RelayService::tunerUuid() const {
    // A stable UUID shape from the device id: what the device description and SSDP name.
    char text[40];
    std::snprintf(text, sizeof text, "2d6f7d2e-1b0c-4a5e-9f00-0000%08x", tunerIdentity_.deviceId);
    return text;
}
