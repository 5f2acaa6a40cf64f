#include "watch/ProgrammeStarts.h"

#include "text/Charset.h"

namespace {

constexpr int kMissesOffAir = 2;

// Far more rooms than the pages of one category hold; past it the oldest knowledge goes.
constexpr std::size_t kMaxRooms = 100000;

}  // namespace

void ProgrammeStarts::beginLook() {
    seenThisLook_.clear();
    pagesThisLook_.clear();
}

std::vector<ProgrammeStarts::Start> ProgrammeStarts::observe(int page,
                                                             const std::vector<StreamerRow>& rows) {
    std::vector<Start> starts;
    pagesThisLook_.insert(page);
    for (const StreamerRow& row : rows) {
        std::string room = gbkToUtf8(row.room);
        if (room.empty() || !seenThisLook_.insert(room).second) continue;
        std::string title = gbkToUtf8(row.title);
        const auto found = rooms_.find(room);
        if (found == rooms_.end()) {
            if (rooms_.size() >= kMaxRooms) continue;
            rooms_.emplace(room, Room{std::move(title), true, page});
            continue;
        }
        Room& known = found->second;
        known.page = page;
        known.misses = 0;
        const bool started = !known.onAir || known.title != title;
        known.onAir = true;
        if (!started) continue;
        known.title = title;
        starts.push_back({std::move(room), std::move(title), gbkToUtf8(row.streamer), page});
    }
    return starts;
}

void ProgrammeStarts::endLook(bool whole) {
    if (!whole) return;
    for (auto& [room, known] : rooms_) {
        // A room last seen on a page this look did not read may still be there.
        if (seenThisLook_.count(room) || !pagesThisLook_.count(known.page)) continue;
        if (++known.misses >= kMissesOffAir) known.onAir = false;
    }
}
