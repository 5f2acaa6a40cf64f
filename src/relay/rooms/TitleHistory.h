#pragma once

#include <chrono>
#include <deque>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "service/XmltvGuide.h"

// When each room's titles were first seen, for the programme guide: for these channels the
// live title is the programme. Bounded: per room the last 24 titles and none older than 48
// hours; the rooms seen least recently go beyond `maxRooms`.
class TitleHistory {
  public:
    using Time = std::chrono::system_clock::time_point;

    explicit TitleHistory(std::size_t maxRooms = 20000);

    // The room showed this title at `seenAt` (when its page was fetched).
    void observe(const std::string& room, const std::string& title, Time seenAt);
    // What ran before, each until the next title was seen, then the current title from when
    // it was first seen to two hours past `now`.
    std::vector<GuideProgramme> programmes(const std::string& room, Time now) const;

  private:
    struct Seen {
        std::string title;
        Time since;
    };
    struct Room {
        std::deque<Seen> titles;
        std::list<std::string>::iterator recency;
    };

    const std::size_t maxRooms_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Room> rooms_;
    std::list<std::string> recency_;  // most recently observed first
};
