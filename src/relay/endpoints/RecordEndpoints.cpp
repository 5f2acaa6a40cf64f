/*
 * Starts, stops and lists recordings and serves their files. start and stop share roomAsked, which
 * refuses when recording is off or the path holds no room number. start also refuses early on a
 * disk refusal and resolves the room's live address before asking RelayRecordings to begin, and it
 * records each refusal with recordings_.fail. list and file filter by rooms_.opens, and file
 * serves one plain file from the recordings folder, honouring a single byte range.
 */
#include "relay/endpoints/RecordEndpoints.h"

#include "relay/endpoints/EndpointAnswers.h"
#include "relay/record/FileBody.h"
#include "service/RoomNumber.h"
#include "text/PercentEncoding.h"

namespace {

constexpr const char* kNotRecording = "this relay does not record (start it with --record-dir DIR)";

// A single "bytes=A-B", "bytes=A-" or "bytes=-N" of a file of `size`; nothing for any other.
std::optional<std::pair<std::uint64_t, std::uint64_t>> singleRange(const std::string& range,
                                                                   std::uint64_t size) {
    // A comma means several ranges, which are refused, and so is any range over an empty file.
    if (!range.starts_with("bytes=") || range.find(',') != std::string::npos || size == 0) {
        return std::nullopt;
    }
    const std::string spec = range.substr(6);
    const std::size_t dash = spec.find('-');
    if (dash == std::string::npos) return std::nullopt;
    try {
        // The suffix form takes the last N bytes. For size 1000, bytes=-200 gives 800-999, and
        // bytes=-5000 is clamped to 0-999.
        if (dash == 0) {
            const std::uint64_t last = std::min<std::uint64_t>(std::stoull(spec.substr(1)), size);
            return std::make_pair(size - last, size - 1);
        }
        const std::uint64_t first = std::stoull(spec.substr(0, dash));
        // An open end runs to the last byte, and a given end past it is clamped: for size 1000,
        // bytes=500- and bytes=500-2000 both give 500-999.
        const std::uint64_t end =
            dash + 1 == spec.size()
                ? size - 1
                : std::min<std::uint64_t>(std::stoull(spec.substr(dash + 1)), size - 1);
        // A start after the end, as in bytes=900-100, is refused.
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
    // The file endpoint lets only four extensions through, so this fallback serves the .json
    // sidecars.
    return "application/json";
}

}  // namespace

std::optional<std::string> RecordEndpoints::roomAsked(const RelayRequest& request,
                                                      const RelayReply& reply) const {
    if (!recordings_.enabled()) {
        reply(textAnswer(404, kNotRecording));
        return std::nullopt;
    }
    // Drops the 8 bytes of "/record/", leaving ROOM.
    std::string room = request.path().substr(8);
    if (!isRoomNumber(room)) {
        reply(textAnswer(400, "a room number is 1 to 20 digits"));
        return std::nullopt;
    }
    return room;
}

void RecordEndpoints::stop(const RelayRequest& request, RelayReply reply) {
    const std::optional<std::string> room = roomAsked(request, reply);
    if (!room) return;
    recordings_.stop(
        *room, [room = *room, reply](std::optional<std::vector<RecordingSummary>> files) {
            if (!files) {
                reply(textAnswer(404, "room " + room + " is not being recorded"));
                return;
            }
            nlohmann::ordered_json closed = nlohmann::ordered_json::array();
            for (const RecordingSummary& summary : *files) closed.push_back(sidecarObject(summary));
            reply(jsonAnswer({{"room", room}, {"recording", false}, {"files", closed}}));
        });
}

void RecordEndpoints::start(const RelayRequest& request, RelayReply reply) {
    const std::optional<std::string> asked = roomAsked(request, reply);
    if (!asked) return;
    const std::string room = *asked;
    // Said now, not as a recording that runs and writes nothing.
    if (const std::string refusal = recordings_.diskRefusal(); !refusal.empty()) {
        recordings_.fail(room, "disk", refusal);
        reply(textAnswer(507, "nothing is recorded: " + refusal));
        return;
    }
    resolver_.withResolution(
        room, request.client,
        [this, room, reply](const Resolution& result) {
            if (std::optional<RelayResponse> failed = failedResolution(result)) {
                const bool offline = result.kind == Resolution::Kind::NoAddress;
                // An offline room gets its own sentence, and every other failure reuses the failed
                // answer's body.
                std::string sentence =
                    offline ? "room " + room + " is not live now; start the recording when it is"
                            : failed->body;
                while (!sentence.empty() && sentence.back() == '\n') sentence.pop_back();
                recordings_.fail(room, offline ? "offline" : "error", sentence);
                RelayResponse answer =
                    textAnswer(failed->status, "nothing is recorded: " + sentence);
                // The failed answer's status and headers are kept; only its text changes.
                answer.headers = std::move(failed->headers);
                reply(std::move(answer));
                return;
            }
            // A running recording is not started twice, and the answer is 200 rather than 201.
            if (recordings_.running(room)) {
                reply(jsonAnswer({{"room", room}, {"recording", true}}, 200));
                return;
            }
            // When start refuses, a disk refusal present now gives 507; otherwise the answer is
            // 200, as for a recording already running.
            if (!recordings_.start(room)) {
                const std::string refusal = recordings_.diskRefusal();
                if (!refusal.empty()) {
                    reply(textAnswer(507, "nothing is recorded: " + refusal));
                } else {
                    reply(jsonAnswer({{"room", room}, {"recording", true}}, 200));
                }
                return;
            }
            // 201 only when this call started the recording.
            reply(jsonAnswer({{"room", room}, {"recording", true}}, 201));
        },
        reply);
}

void RecordEndpoints::list(const Caller& caller, RelayReply reply) const {
    if (!recordings_.enabled()) {
        reply(textAnswer(404, kNotRecording));
        return;
    }
    // Running entries, and below them the failures, are skipped for rooms the caller may not open.
    nlohmann::ordered_json running = nlohmann::ordered_json::array();
    for (const RelayRecordings::Running& r : recordings_.running()) {
        if (!rooms_.opens(caller, r.room)) continue;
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
        if (rooms_.opens(caller, summary.room)) finished.push_back(sidecarObject(summary));
    }
    nlohmann::ordered_json failed = nlohmann::ordered_json::array();
    for (const RelayRecordings::Failure& failure : recordings_.failures()) {
        if (!rooms_.opens(caller, failure.room)) continue;
        failed.push_back({{"room", failure.room},
                          {"endedBecause", failure.why},
                          {"reason", failure.detail},
                          {"time", rfc3339(failure.when)}});
    }
    // mayChange and login pass the caller's own flags through.
    reply(jsonAnswer({{"running", running},
                      {"finished", finished},
                      {"failed", failed},
                      {"mayChange", caller.mayChange},
                      {"login", caller.offerLogin}}));
}

void RecordEndpoints::file(const RelayRequest& request, const Caller& caller,
                           RelayReply reply) const {
    // Drops a 12-byte path prefix and percent-decodes the rest, so an encoded slash or NUL is
    // decoded before the checks below.
    const std::string name = percentDecoded(request.path().substr(12), false);
    // A plain name is not empty, does not start with a dot, has no slash or NUL and ends in one of
    // the four served extensions, so it names an entry directly inside the folder.
    const bool plain = !name.empty() && name.front() != '.' &&
                       name.find('/') == std::string::npos &&
                       name.find('\0') == std::string::npos &&
                       (name.ends_with(".mp4") || name.ends_with(".mkv") || name.ends_with(".ts") ||
                        name.ends_with(".json"));
    std::error_code error;
    const std::filesystem::path file = recordings_.folder() / name;
    // symlink_status does not follow links, so a symbolic link is not regular and gets the same
    // 404 as a missing file.
    if (!recordings_.enabled() || !plain ||
        std::filesystem::symlink_status(file, error).type() !=
            std::filesystem::file_type::regular) {
        reply(textAnswer(404, "no such recording"));
        return;
    }
    // A limited key reaches the files of its rooms alone, by what their sidecars say; a file
    // without one is no room's.
    if (caller.viewerKey && caller.viewerKey->limited()) {
        // Only a limited key needs a room, found by roomOfFile, and an unknown or closed room
        // gives the same 404.
        const std::optional<std::string> room = recordings_.roomOfFile(name);
        if (!room || !rooms_.opens(caller, *room)) {
            reply(textAnswer(404, "no such recording"));
            return;
        }
    }
    // With no Range the whole file is sent: first is 0 and last is size-1, or both are 0 for an
    // empty file.
    const std::uint64_t size = std::filesystem::file_size(file, error);
    std::uint64_t first = 0;
    std::uint64_t last = size == 0 ? 0 : size - 1;
    RelayResponse response;
    response.contentType = fileType(name);
    response.headers.emplace_back("Accept-Ranges", "bytes");
    response.noSniff = true;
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
        // For size 1000 and bytes=200-299 the answer is 206 with Content-Range bytes 200-299/1000.
        response.headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                           std::to_string(last) + "/" +
                                                           std::to_string(size));
    }
    // The range 200-299 gives length 100, and an empty file streams nothing.
    const std::uint64_t length = size == 0 ? 0 : last - first + 1;
    response.stream = FileBody::open(file, first, length);
    // A file that cannot be opened after the checks gets the same 404 as one that is absent.
    if (!response.stream) {
        reply(textAnswer(404, "no such recording"));
        return;
    }
    response.streamLength = static_cast<long long>(length);
    reply(std::move(response));
}
