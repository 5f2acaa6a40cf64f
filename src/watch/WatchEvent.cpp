/*
 * Makes events with a random 32-hex-digit id and the current time. It writes them as ordered JSON:
 * fixed keys in a set order, then link, reason and recording only when they are set.
 */
#include "watch/WatchEvent.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <random>

WatchEvent newWatchEvent(std::string type) {
    // 128 bits from the system's random source: ids never repeat across runs or relays.
    static thread_local std::random_device random;
    std::array<unsigned, 4> words{};
    // Each random_device call is drawn separately, and the device is per thread, so no lock is
    // shared.
    for (unsigned& word : words) word = random();
    char id[33];
    // Each word is printed as eight hex digits: 32 characters plus the terminator fill id[33].
    std::snprintf(id, sizeof id, "%08x%08x%08x%08x", words[0], words[1], words[2], words[3]);
    WatchEvent event;
    event.id = id;
    event.type = std::move(type);
    event.time = std::chrono::system_clock::now();
    return event;
}

std::string watchEventJson(const WatchEvent& event) {
    nlohmann::ordered_json json{
        {"id", event.id},     {"type", event.type},   {"time", rfc3339(event.time)},
        {"room", event.room}, {"title", event.title}, {"streamer", event.streamer},
        {"rule", event.rule}};
    if (!event.link.empty()) json["link"] = event.link;
    if (!event.reason.empty()) json["reason"] = event.reason;
    if (event.recording) {
        json["recording"] = sidecarObject(*event.recording);
    }
    // The replace handler keeps invalid UTF-8 in titles from throwing.
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
