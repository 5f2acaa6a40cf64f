/*
 * Turns a RecordingSummary into its sidecar's JSON and reads that JSON back. Times go out as RFC
 * 3339 UTC to the second through gmtime_r and strftime, and come back through strptime and timegm,
 * so sub-second parts are lost. sidecarObject fixes the order of the keys. sidecarJson dumps that
 * object with a two-space indent and adds a final newline. readSidecar gives absent keys the
 * struct's own defaults. It gives false for text that is not a JSON object or holds a field of the
 * wrong type.
 */
#include "files/RecordingSummary.h"

#include <nlohmann/json.hpp>

#include <ctime>

std::string rfc3339(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

namespace {

std::chrono::system_clock::time_point fromRfc3339(const std::string& text) {
    std::tm utc{};
    // Text that does not match yields the clock's epoch instead of failing the read.
    if (strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &utc) == nullptr) return {};
    return std::chrono::system_clock::from_time_t(timegm(&utc));
}

}  // namespace

nlohmann::ordered_json sidecarObject(const RecordingSummary& summary) {
    nlohmann::ordered_json gaps = nlohmann::ordered_json::array();
    for (const auto& [from, to] : summary.gaps) gaps.push_back({{"from", from}, {"to", to}});
    nlohmann::ordered_json restarts = nlohmann::ordered_json::array();
    // "after" holds the last number before the restart and "from" the first number after it;
    // readSidecar pairs them back in the same order.
    for (const auto& [before, after] : summary.restarts)
        restarts.push_back({{"after", before}, {"from", after}});
    return {{"file", summary.file},
            {"room", summary.room},
            {"title", summary.title},
            {"streamer", summary.streamer},
            {"started", rfc3339(summary.started)},
            {"ended", rfc3339(summary.ended)},
            {"firstSequence", summary.firstSequence},
            {"lastSequence", summary.lastSequence},
            {"segments", summary.segments},
            {"gaps", gaps},
            {"discontinuities", summary.discontinuities},
            {"restarts", restarts},
            {"bytes", summary.bytes},
            {"endedBecause", summary.endedBecause}};
}

std::string sidecarJson(const RecordingSummary& summary) {
    // Titles are the service's text: bytes that are not UTF-8 become U+FFFD.
    return sidecarObject(summary).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) +
           "\n";
}

bool readSidecar(const std::string& text, RecordingSummary& summary) {
    // With exceptions off, bad text parses to a discarded value, which is not an object, so the
    // read gives false.
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object()) return false;
    // value() throws when a key holds the wrong type, and at() throws when a gap or restart lacks
    // a key; either makes the whole read false, with the summary left partly filled.
    try {
        summary.file = json.value("file", "");
        summary.room = json.value("room", "");
        summary.title = json.value("title", "");
        summary.streamer = json.value("streamer", "");
        summary.started = fromRfc3339(json.value("started", ""));
        summary.ended = fromRfc3339(json.value("ended", ""));
        summary.firstSequence = json.value("firstSequence", std::int64_t{-1});
        summary.lastSequence = json.value("lastSequence", std::int64_t{-1});
        summary.segments = json.value("segments", std::int64_t{0});
        summary.discontinuities = json.value("discontinuities", std::int64_t{0});
        summary.bytes = json.value("bytes", std::uint64_t{0});
        summary.endedBecause = json.value("endedBecause", "");
        summary.gaps.clear();
        for (const auto& gap : json.value("gaps", nlohmann::json::array())) {
            summary.gaps.emplace_back(gap.at("from").get<std::int64_t>(),
                                      gap.at("to").get<std::int64_t>());
        }
        summary.restarts.clear();
        for (const auto& restart : json.value("restarts", nlohmann::json::array())) {
            summary.restarts.emplace_back(restart.at("after").get<std::int64_t>(),
                                          restart.at("from").get<std::int64_t>());
        }
    } catch (const nlohmann::json::exception&) {
        return false;
    }
    return true;
}
