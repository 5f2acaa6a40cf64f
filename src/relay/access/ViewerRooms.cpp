/*
 * Decides which rooms a caller's viewer key opens. keepOpen filters a list and admits refuses a
 * single room, both with the answer of opens.
 */
#include "relay/access/ViewerRooms.h"

#include <algorithm>

#include "relay/access/AccessPhase.h"
#include "text/Charset.h"

bool ViewerRooms::opens(const Caller& caller, const std::string& room) const {
    const std::shared_ptr<const ViewerKey>& key = caller.viewerKey;
    if (!key || !key->limited()) return true;
    if (!key->rooms.empty())
        return std::find(key->rooms.begin(), key->rooms.end(), room) != key->rooms.end();
    // Page limits are inclusive and read from the cached page rows; a page never fetched, or
    // without rows, opens nothing.
    for (const auto& [page, rows] : pages_.keptRows()) {
        if (page < key->pages->first || page > key->pages->last || !rows) continue;
        for (const StreamerRow& row : *rows) {
            // Rows hold GBK room text, which is converted to UTF-8 before it is compared with the
            // asked room.
            if (gbkToUtf8(row.room) == room) return true;
        }
    }
    return false;
}

void ViewerRooms::keepOpen(const Caller& caller, std::vector<RoomListing>& rooms) const {
    if (!caller.viewerKey || !caller.viewerKey->limited()) return;
    std::erase_if(rooms, [&](const RoomListing& room) { return !opens(caller, room.room); });
}

bool ViewerRooms::admits(const Caller& caller, const std::string& room,
                         const RelayReply& reply) const {
    if (opens(caller, room)) return true;
    reply(accessRefusal(403, "this key does not open that room"));
    return false;
}
