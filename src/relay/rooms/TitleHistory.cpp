/*
 * Remembers, per room, each distinct title with the whole second it was first seen, so that the
 * guide can turn consecutive titles into programmes. `observe` keeps the room map and the recency
 * list in step, and trims each room's titles by count and by age. `programmes` only reads those
 * titles. Both take the same mutex.
 */
#include "relay/rooms/TitleHistory.h"

#include <algorithm>

namespace {

constexpr std::size_t kTitlesPerRoom = 24;
constexpr auto kKeptFor = std::chrono::hours(48);

}  // namespace

// A floor of one keeps eviction from removing the room that was just added, which would leave
// `found` pointing at an erased entry.
TitleHistory::TitleHistory(std::size_t maxRooms) : maxRooms_(std::max<std::size_t>(1, maxRooms)) {}

void TitleHistory::observe(const std::string& room, const std::string& title, Time seenAt) {
    std::lock_guard lock(mutex_);
    auto found = rooms_.find(room);
    if (found == rooms_.end()) {
        recency_.push_front(room);
        found = rooms_.emplace(room, Room{{}, recency_.begin()}).first;
        // The new room is at the front, so the back is the room observed least recently; it leaves
        // the map and the list together.
        if (rooms_.size() > maxRooms_) {
            rooms_.erase(recency_.back());
            recency_.pop_back();
        }
    } else {
        // `splice` relinks the node without invalidating the iterator that the room keeps.
        recency_.splice(recency_.begin(), recency_, found->second.recency);
    }
    std::deque<Seen>& titles = found->second.titles;
    // A repeated latest title keeps its first sighting as its start.
    if (!titles.empty() && titles.back().title == title) return;
    // Pages may come back out of order; a programme never starts before the one it follows.
    // Whole seconds, as the guide writes them.
    const Time at = std::chrono::floor<std::chrono::seconds>(seenAt);
    // For example, if the last title started at 10:00:05 and a late page fetched at 10:00:03
    // brings a new title, that title is recorded from 10:00:05.
    const Time since = titles.empty() ? at : std::max(at, titles.back().since);
    titles.push_back({title, since});
    // The oldest entry ends where the next one starts. It goes once that end is more than 48 hours
    // before the newest start, or once there are more than 24 entries. The latest entry is always
    // kept.
    while (titles.size() > kTitlesPerRoom ||
           (titles.size() > 1 && titles[1].since < since - kKeptFor)) {
        titles.pop_front();
    }
}

std::vector<GuideProgramme> TitleHistory::programmes(const std::string& room, Time now) const {
    std::lock_guard lock(mutex_);
    std::vector<GuideProgramme> programmes;
    const auto found = rooms_.find(room);
    if (found == rooms_.end()) return programmes;
    const std::deque<Seen>& titles = found->second.titles;
    for (std::size_t i = 0; i < titles.size(); ++i) {
        if (i + 1 < titles.size()) {
            // Titles seen in the same second leave no programme of their own.
            if (titles[i + 1].since > titles[i].since) {
                // For example, if A and B were both first seen at 12:00:07, A's end would equal
                // its start, so only B appears.
                programmes.push_back({titles[i].title, titles[i].since, titles[i + 1].since});
            }
        } else {
            // Only the last title is open-ended; `currentProgramme` gives it its end from `now`.
            programmes.push_back(currentProgramme(titles[i].title, titles[i].since, now));
        }
    }
    return programmes;
}
