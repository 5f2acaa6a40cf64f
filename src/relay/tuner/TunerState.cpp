/*
 * Keeps tuner state in JSON files. ChannelMap loads a room-to-number map once and rewrites it
 * whole whenever see meets new rooms. loadTunerIdentity returns the stored device id and auth, or
 * makes new ones, saves them and returns them.
 */
#include "relay/tuner/TunerState.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <random>

#include "files/FileBytes.h"
#include "relay/tuner/DiscoveryPacket.h"

namespace {

std::optional<nlohmann::json> readJson(const std::filesystem::path& file) {
    // Anything readRegularFile refuses at the 16 MiB limit gives nullopt. Text that does not parse
    // also gives nullopt, because parse is told not to throw.
    const auto text = readRegularFile(file, 16 << 20);
    if (!text) return std::nullopt;
    nlohmann::json json = nlohmann::json::parse(text->view(), nullptr, false);
    if (json.is_discarded()) return std::nullopt;
    return json;
}

void writeJson(const std::filesystem::path& file, const nlohmann::json& json) {
    std::error_code error;
    // An error creating the directories is ignored, and the write is still attempted.
    std::filesystem::create_directories(file.parent_path(), error);
    replaceFileBytes(file, json.dump(1) + "\n");
}

}  // namespace

ChannelMap::ChannelMap(std::filesystem::path file) : file_(std::move(file)) {
    const std::optional<nlohmann::json> json = readJson(file_);
    // A missing or malformed file leaves an empty map with numbering starting at 1.
    if (!json || !json->is_object()) return;
    next_ = json->value("next", 1);
    const auto found = json->find("channels");
    if (found == json->end() || !found->is_object()) return;
    for (const auto& [room, number] : found->items()) {
        if (!number.is_number_integer()) continue;
        numbers_[room] = number.get<int>();
        rooms_[number.get<int>()] = room;
        // next_ ends past the highest stored number: a stored next of 3 with channels a:1 and b:7
        // gives 8, so no number is handed out twice.
        next_ = std::max(next_, number.get<int>() + 1);
    }
}

void ChannelMap::see(const std::vector<std::string>& rooms) {
    std::lock_guard lock(mutex_);
    bool added = false;
    for (const std::string& room : rooms) {
        // Rooms that already have a number keep it, and a room listed twice is numbered once.
        if (numbers_.count(room)) continue;
        numbers_[room] = next_;
        rooms_[next_] = room;
        ++next_;
        added = true;
    }
    // Written while the lock is held, so the saved map matches memory. An empty path keeps the map
    // in memory only.
    if (!added || file_.empty()) return;
    nlohmann::json channels = nlohmann::json::object();
    for (const auto& [room, number] : numbers_) channels[room] = number;
    writeJson(file_, {{"next", next_}, {"channels", channels}});
}

std::optional<int> ChannelMap::numberOf(const std::string& room) const {
    std::lock_guard lock(mutex_);
    const auto found = numbers_.find(room);
    return found == numbers_.end() ? std::nullopt : std::optional(found->second);
}

std::optional<std::string> ChannelMap::roomOf(int number) const {
    std::lock_guard lock(mutex_);
    const auto found = rooms_.find(number);
    return found == rooms_.end() ? std::nullopt : std::optional(found->second);
}

std::string TunerIdentity::deviceIdText() const {
    char text[16];
    // %08X pads to eight upper-case digits; for example 0x1A2B3C4D prints as 1A2B3C4D.
    std::snprintf(text, sizeof text, "%08X", deviceId);
    return text;
}

TunerIdentity loadTunerIdentity(const std::filesystem::path& file) {
    TunerIdentity identity;
    if (const auto json = readJson(file); json && json->is_object()) {
        const std::string id = json->value("deviceId", "");
        identity.deviceAuth = json->value("deviceAuth", "");
        try {
            // Empty or non-hex text makes stoul throw, which leaves the id at 0 and fails the
            // check below.
            identity.deviceId = static_cast<std::uint32_t>(std::stoul(id, nullptr, 16));
        } catch (...) {
            identity.deviceId = 0;
        }
        // A stored identity is kept only with a valid, nonzero id and a 24-character auth;
        // anything else is replaced and saved.
        if (validDeviceId(identity.deviceId) && identity.deviceId != 0 &&
            identity.deviceAuth.size() == 24) {
            return identity;
        }
    }
    std::random_device random;
    // A leading 1 as real tuners have, so the id never starts with 0 or F (wildcard-like).
    identity.deviceId = withValidCheckDigit(0x10000000 | (random() & 0x0FFFFFFF));
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    identity.deviceAuth.clear();
    // Each character comes from the 62 letters and digits before the string's terminator, so % 62
    // never picks the terminator.
    for (int i = 0; i < 24; ++i) identity.deviceAuth += kAlphabet[random() % 62];
    // Saved right away, so the next start reads back the same identity.
    writeJson(file, {{"deviceId", identity.deviceIdText()}, {"deviceAuth", identity.deviceAuth}});
    return identity;
}
