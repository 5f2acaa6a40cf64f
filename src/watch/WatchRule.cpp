/*
 * Parses and prints watch actions, and checks a user's rule parts in turn, stopping at the first
 * part that fails and leaving a one-sentence reason in `why`. A rule that passes keeps its rooms
 * sorted and free of repeats.
 */
#include "watch/WatchRule.h"

#include <algorithm>

#include "service/RoomNumber.h"
#include "text/ControlBytes.h"

namespace {

constexpr std::size_t kMaxNameBytes = 64;
constexpr std::size_t kMaxRooms = 1000;

}  // namespace

std::optional<WatchAction> parseWatchAction(std::string_view text) {
    // An empty action counts as notify, so a rule that leaves the action out only notifies.
    if (text.empty() || text == "notify") return WatchAction::Notify;
    if (text == "record") return WatchAction::Record;
    if (text == "both") return WatchAction::Both;
    return std::nullopt;
}

std::string_view watchActionName(WatchAction action) {
    switch (action) {
        case WatchAction::Record:
            return "record";
        case WatchAction::Both:
            return "both";
        case WatchAction::Notify:
            break;
    }
    return "notify";
}

bool WatchRule::covers(const std::string& room, int page) const {
    // A rule with pages matches on the page alone, whatever the room: pages 1-4 cover any room
    // seen on page 3. Rooms are compared only when no page range is set.
    if (pages) return page >= pages->first && page <= pages->last;
    return std::find(rooms.begin(), rooms.end(), room) != rooms.end();
}

std::optional<WatchRule> makeWatchRule(const std::string& name, std::vector<std::string> rooms,
                                       const std::string& pages, const std::string& title,
                                       const std::string& action, std::string& why) {
    WatchRule rule;
    if (name.empty() || name.size() > kMaxNameBytes || holdsControlByte(name)) {
        why = "a rule's name is 1 to 64 bytes of one line";
        return std::nullopt;
    }
    rule.name = name;
    // Exactly one of rooms or pages must be given; both empty and both set are refused alike.
    if (rooms.empty() == pages.empty()) {
        why = "a rule covers either rooms or pages, one of the two";
        return std::nullopt;
    }
    if (!pages.empty()) {
        rule.pages = parsePageRange(pages);
        if (!rule.pages) {
            why = "pages are one page or A-B, at most 64 of them";
            return std::nullopt;
        }
    }
    if (rooms.size() > kMaxRooms ||
        !std::all_of(rooms.begin(), rooms.end(),
                     [](const std::string& room) { return isRoomNumber(room); })) {
        why = "rooms are 1 to 20 digits each, at most 1000 of them";
        return std::nullopt;
    }
    // Sorting and then erasing after std::unique drops repeats, so ["7","3","7"] is kept as
    // ["3","7"]. The limit of 1000 is checked before this, on the list as given.
    std::sort(rooms.begin(), rooms.end());
    rooms.erase(std::unique(rooms.begin(), rooms.end()), rooms.end());
    rule.rooms = std::move(rooms);
    // TitlePattern::compile fills `why` itself when the title does not compile.
    std::optional<TitlePattern> pattern = TitlePattern::compile(title, why);
    if (!pattern) return std::nullopt;
    rule.pattern = std::move(*pattern);
    const std::optional<WatchAction> parsed = parseWatchAction(action);
    if (!parsed) {
        why = "the action is notify, record or both";
        return std::nullopt;
    }
    rule.action = *parsed;
    return rule;
}
