// Recording: POST and DELETE /record/ROOM, /recordings.json, the /recordings page and the
// finished files, served with ranges so that a browser can seek in them.
#include <nlohmann/json.hpp>

#include <future>

#include "relay/RelayService.h"
#include "relay/endpoints/EndpointAnswers.h"
#include "relay/record/FileBody.h"
#include "relay/server/ClientNetworks.h"
#include "relay/server/RequestTarget.h"
#include "text/PercentEncoding.h"

namespace {

nlohmann::ordered_json summaryJson(const RecordingSummary& summary) {
    return nlohmann::ordered_json::parse(sidecarJson(summary), nullptr, false);
}

// A single "bytes=A-B", "bytes=A-" or "bytes=-N" of a file of `size`; nothing for any other.
std::optional<std::pair<std::uint64_t, std::uint64_t>> singleRange(const std::string& range,
                                                                   std::uint64_t size) {
    if (!range.starts_with("bytes=") || range.find(',') != std::string::npos || size == 0) {
        return std::nullopt;
    }
    const std::string spec = range.substr(6);
    const std::size_t dash = spec.find('-');
    if (dash == std::string::npos) return std::nullopt;
    try {
        if (dash == 0) {
            const std::uint64_t last = std::min<std::uint64_t>(std::stoull(spec.substr(1)), size);
            return std::make_pair(size - last, size - 1);
        }
        const std::uint64_t first = std::stoull(spec.substr(0, dash));
        const std::uint64_t end =
            dash + 1 == spec.size()
                ? size - 1
                : std::min<std::uint64_t>(std::stoull(spec.substr(dash + 1)), size - 1);
        if (first > end) return std::nullopt;
        return std::make_pair(first, end);
    } catch (...) {
        return std::nullopt;
    }
}

std::string fileType(const std::string& name) {
    if (name.ends_with(".mp4")) return "video/mp4";
    if (name.ends_with(".mkv")) return "video/x-matroska";
    if (name.ends_with(".ts")) return "video/mp2t";
    return "application/json";
}

}  // namespace

bool RelayService::mayRecord(const std::string& client) const {
    return isLoopbackClient(client) || inAnyNetwork(client, config_.recordingNetworks);
}

void RelayService::record(const std::string& room, const RelayRequest& request, Reply reply) {
    if (!recordings_.enabled()) {
        reply(textAnswer(404, "this relay does not record (start it with --record-dir DIR)"));
        return;
    }
    if (request.method != "POST" && request.method != "DELETE") {
        RelayResponse response =
            textAnswer(405, "recordings are started with POST and stopped with DELETE");
        response.headers.emplace_back("Allow", "POST, DELETE, OPTIONS");
        reply(std::move(response));
        return;
    }
    if (!isRoomNumber(room)) {
        reply(textAnswer(400, "a room number is 1 to 20 digits"));
        return;
    }
    // A page of another site in a browser on this machine must not start recordings: a
    // browser names the page's origin, and only the relay's own pages may ask.
    if (!request.origin.empty() && request.origin != origin(request)) {
        reply(textAnswer(403, "recordings are started from the relay's own pages only"));
        return;
    }
    if (!request.admin && !mayRecord(request.client)) {
        reply(textAnswer(403,
                         "recordings are started and stopped from this machine only "
                         "(or a network given with --allow-recording-from)"));
        return;
    }
    if (request.method == "POST") {
        startRecording(room, request, std::move(reply));
        return;
    }
    recordings_.stop(room, [room, reply](std::optional<std::vector<RecordingSummary>> files) {
        if (!files) {
            reply(textAnswer(404, "room " + room + " is not being recorded"));
            return;
        }
        nlohmann::ordered_json closed = nlohmann::ordered_json::array();
        for (const RecordingSummary& summary : *files) closed.push_back(summaryJson(summary));
        reply(jsonAnswer({{"room", room}, {"recording", false}, {"files", closed}}));
    });
}

void RelayService::startRecording(const std::string& room, const RelayRequest& request,
                                  Reply reply) {
    // Said now, not as a recording that runs and writes nothing.
    if (const std::string refusal = recordings_.diskRefusal(); !refusal.empty()) {
        recordings_.fail(room, "disk", refusal);
        reply(textAnswer(507, "nothing is recorded: " + refusal));
        return;
    }
    withResolution(
        room, request,
        [this, room, reply](const Resolution& result) {
            if (std::optional<RelayResponse> failed = failedResolution(result)) {
                const bool offline = result.kind == Resolution::Kind::NoAddress;
                std::string sentence =
                    offline ? "room " + room + " is not live now; start the recording when it is"
                            : failed->body;
                while (!sentence.empty() && sentence.back() == '\n') sentence.pop_back();
                recordings_.fail(room, offline ? "offline" : "error", sentence);
                RelayResponse answer =
                    textAnswer(failed->status, "nothing is recorded: " + sentence);
                answer.headers = std::move(failed->headers);
                reply(std::move(answer));
                return;
            }
            if (recordings_.running(room)) {
                reply(jsonAnswer({{"room", room}, {"recording", true}}, 200));
                return;
            }
            if (!recordings_.start(room)) {
                const std::string refusal = recordings_.diskRefusal();
                if (!refusal.empty()) {
                    reply(textAnswer(507, "nothing is recorded: " + refusal));
                } else {
                    reply(jsonAnswer({{"room", room}, {"recording", true}}, 200));
                }
                return;
            }
            reply(jsonAnswer({{"room", room}, {"recording", true}}, 201));
        },
        reply);
}

void RelayService::recordingsList(const RelayRequest& request, Reply reply) const {
    if (!recordings_.enabled()) {
        reply(textAnswer(404, "this relay does not record (start it with --record-dir DIR)"));
        return;
    }
    nlohmann::ordered_json running = nlohmann::ordered_json::array();
    for (const RelayRecordings::Running& r : recordings_.running()) {
        if (!mayWatch(request, r.room)) continue;
        running.push_back({{"room", r.room},
                           {"title", r.progress.title},
                           {"seconds", r.progress.duration.count()},
                           {"bytes", r.progress.bytes},
                           {"missedSegments", r.progress.gaps},
                           {"files", r.progress.files}});
    }
    nlohmann::ordered_json finished = nlohmann::ordered_json::array();
    for (const RecordingSummary& summary : recordings_.finished()) {
        // A key limited to rooms sees those rooms' recordings, as it sees their playlists.
        if (mayWatch(request, summary.room)) finished.push_back(summaryJson(summary));
    }
    nlohmann::ordered_json failed = nlohmann::ordered_json::array();
    for (const RelayRecordings::Failure& failure : recordings_.failures()) {
        if (!mayWatch(request, failure.room)) continue;
        failed.push_back({{"room", failure.room},
                          {"endedBecause", failure.why},
                          {"reason", failure.detail},
                          {"time", rfc3339(failure.when)}});
    }
    reply(jsonAnswer({{"running", running},
                      {"finished", finished},
                      {"failed", failed},
                      {"mayChange", changesAllowed(request)},
                      {"login", !request.admin && keysOn()}}));
}

void RelayService::recordingsPage(const RelayRequest&, Reply reply) const {
    const std::optional<std::string> html = web_.read("recordings.html");
    if (!html) {
        reply(textAnswer(500, "the web player's files are missing from " + web_.root()));
        return;
    }
    reply(pageAnswer(*html));
}

void RelayService::recordingFile(const std::string& encoded, const RelayRequest& request,
                                 Reply reply) const {
    const std::string name = percentDecoded(encoded, false);
    const bool plain = !name.empty() && name.front() != '.' &&
                       name.find('/') == std::string::npos &&
                       name.find('\0') == std::string::npos &&
                       (name.ends_with(".mp4") || name.ends_with(".mkv") || name.ends_with(".ts") ||
                        name.ends_with(".json"));
    std::error_code error;
    const std::filesystem::path file = recordings_.folder() / name;
    if (!recordings_.enabled() || !plain ||
        std::filesystem::symlink_status(file, error).type() !=
            std::filesystem::file_type::regular) {
        reply(textAnswer(404, "no such recording"));
        return;
    }
    // A limited key reaches the files of its rooms alone, by what their sidecars say; a file
    // without one is no room's.
    if (request.viewerKey && request.viewerKey->limited()) {
        const std::optional<std::string> room = recordings_.roomOfFile(name);
        if (!room || !mayWatch(request, *room)) {
            reply(textAnswer(404, "no such recording"));
            return;
        }
    }
    const std::uint64_t size = std::filesystem::file_size(file, error);
    std::uint64_t first = 0;
    std::uint64_t last = size == 0 ? 0 : size - 1;
    RelayResponse response;
    response.contentType = fileType(name);
    response.headers.emplace_back("Accept-Ranges", "bytes");
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    if (!request.range.empty()) {
        const auto range = singleRange(request.range, size);
        if (!range) {
            RelayResponse refused = textAnswer(416, "that range is not in the file");
            refused.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
            reply(std::move(refused));
            return;
        }
        first = range->first;
        last = range->second;
        response.status = 206;
        response.headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                           std::to_string(last) + "/" +
                                                           std::to_string(size));
    }
    const std::uint64_t length = size == 0 ? 0 : last - first + 1;
    response.stream = FileBody::open(file, first, length);
    if (!response.stream) {
        reply(textAnswer(404, "no such recording"));
        return;
    }
    response.streamLength = static_cast<long long>(length);
    reply(std::move(response));
}

std::optional<std::string> RelayService::resolveNow(const std::string& room) {
    auto promise = std::make_shared<std::promise<Resolution>>();
    std::future<Resolution> future = promise->get_future();
    Resolution hit;
    const RoomCache::Lookup lookup = cache_.lookup(
        room, [promise](const Resolution& result) { promise->set_value(result); }, hit);
    Resolution result;
    if (lookup == RoomCache::Lookup::Hit) {
        result = hit;
    } else {
        if (lookup == RoomCache::Lookup::Lead) resolve(room, "recording");
        if (future.wait_for(std::chrono::minutes(2)) != std::future_status::ready)
            return std::string();
        result = future.get();
    }
    if (result.kind == Resolution::Kind::NoAddress) return std::nullopt;
    if (result.kind != Resolution::Kind::Address || failedResolution(result)) return std::string();
    // Fetched as the proxy fetches it, so that both read the same segments.
    return percentEncodeHighBytes(result.address, true);
}

std::map<std::string, RelayRecordings::Titles> RelayService::titlesNow() {
    auto promise = std::make_shared<std::promise<Gathered>>();
    std::future<Gathered> future = promise->get_future();
    const PageRange range{1, std::min(kPageTotal, config_.maxPage)};
    pageWorker_.submit([this, range, promise](bool timedOut) {
        promise->set_value(timedOut ? Gathered{} : gatherRooms(range));
    });
    std::map<std::string, RelayRecordings::Titles> titles;
    if (future.wait_for(std::chrono::minutes(2)) != std::future_status::ready) return titles;
    for (const RoomListing& room : future.get().rooms) {
        titles.emplace(room.room, RelayRecordings::Titles{room.title, room.streamer});
    }
    return titles;
}
