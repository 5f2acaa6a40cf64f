#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// What a recording's sidecar says of its file.
struct RecordingSummary {
    std::string file;  // the file's name, in the same folder
    std::string room;
    std::string title;
    std::string streamer;
    std::chrono::system_clock::time_point started;
    std::chrono::system_clock::time_point ended;
    std::int64_t firstSequence = -1;
    std::int64_t lastSequence = -1;
    std::int64_t segments = 0;
    std::vector<std::pair<std::int64_t, std::int64_t>> gaps;  // missed sequence numbers
    std::int64_t discontinuities = 0;
    // Where the source started numbering again: the last number before, the first after.
    std::vector<std::pair<std::int64_t, std::int64_t>> restarts;
    std::uint64_t bytes = 0;
    // stopped, programme, split, offline, disk or error
    std::string endedBecause;

    bool whole() const { return gaps.empty() && endedBecause != "error" && endedBecause != "disk"; }
};

// The sidecar as JSON; times in RFC 3339 UTC. Dump it with the replace error handler: titles
// are the service's text.
nlohmann::ordered_json sidecarObject(const RecordingSummary& summary);
// The sidecar's JSON text, as its file holds it.
std::string sidecarJson(const RecordingSummary& summary);
// A sidecar read back; nothing when the text is not one.
bool readSidecar(const std::string& text, RecordingSummary& summary);
// RFC 3339 UTC, to the second: 2026-12-13T01:02:03Z.
std::string rfc3339(std::chrono::system_clock::time_point when);
