#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Channel numbers that never move: a room keeps the number it was first given, numbers are
// handed out in page order as rooms are first seen and never reused, and the map is kept in
// the state folder (written whole and renamed, so a crash leaves the old map or the new one).
class ChannelMap {
  public:
    explicit ChannelMap(std::filesystem::path file);
    // The rooms' numbers, new ones given in this order; saved when any was new.
    void see(const std::vector<std::string>& rooms);
    std::optional<int> numberOf(const std::string& room) const;
    std::optional<std::string> roomOf(int number) const;

  private:
    const std::filesystem::path file_;
    mutable std::mutex mutex_;
    std::map<std::string, int> numbers_;
    std::map<int, std::string> rooms_;
    int next_ = 1;
};

// What the tuner says of itself, made once and kept in the state folder: an 8-digit device id
// that passes the HDHomeRun check, and a device auth.
struct TunerIdentity {
    std::uint32_t deviceId = 0;
    std::string deviceAuth;
    std::string deviceIdText() const;  // 8 upper-case hex digits
};
TunerIdentity loadTunerIdentity(const std::filesystem::path& file);
