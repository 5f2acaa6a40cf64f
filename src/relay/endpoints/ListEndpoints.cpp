/*
 * Builds the two answers that cover a range of whole category pages: an M3U playlist and an XMLTV
 * guide. Both parse the range with pagesAsked and pass it to withWholePages with two callbacks.
 * The first gives the gathered rooms, by non-const reference, to keepOpen for the caller, and the
 * second turns them into the body. Addresses come from baseUrl, so every link carries the caller's
 * key prefix, and the playlist's header points at the guide for the same range.
 */
#include "relay/endpoints/ListEndpoints.h"

#include <set>

#include "service/Utf8Playlist.h"
#include "service/XmltvGuide.h"

void ListEndpoints::playlist(const RelayRequest& request, const Caller& caller, RelayReply reply) {
    // pagesAsked sends its own refusal, so nothing is left to do when it returns nothing.
    const std::optional<PageRange> range = pages_.pagesAsked(request.split, reply);
    if (!range) return;
    const std::vector<std::string> mode = request.split.values("mode");
    // With no mode the items are redirect addresses. mode=proxy gives /live/ROOM.m3u8 and
    // mode=redirect gives /dl/yy1.php?t=ROOM; two values or any other word is a 400.
    if (mode.size() > 1 ||
        (mode.size() == 1 && mode.front() != "proxy" && mode.front() != "redirect")) {
        reply(textAnswer(400, "mode must be given once, as proxy or redirect"));
        return;
    }
    const bool proxied = mode.size() == 1 && mode.front() == "proxy";
    const std::string base = addresses_.baseUrl(request, caller);
    // Both callbacks capture what they use from this call by value: base, proxied and a copy of
    // the range.
    pages_.withWholePages(
        *range, request.client, reply, "playlist",
        [this, caller](RoomPages::Gathered& gathered) { rooms_.keepOpen(caller, gathered.rooms); },
        [this, base, proxied, range = *range](const RoomPages::Gathered& gathered) {
            std::vector<PlaylistItem> items;
            for (const RoomListing& room : gathered.rooms) {
                // Every gathered row becomes an item, so a room on two pages of the range is
                // listed twice; a room without a channel number gets 0.
                items.push_back({room.title, room.room,
                                 proxied ? base + "/live/" + room.room + ".m3u8"
                                         : base + "/dl/yy1.php?t=" + room.room,
                                 pages_.channels().numberOf(room.room).value_or(0)});
            }
            RelayResponse response;
            response.contentType = "audio/x-mpegurl; charset=utf-8";
            response.body = m3uPlaylist(items, base + "/epg.xml?pages=" + pageRangeText(range));
            return response;
        });
}

void ListEndpoints::guide(const RelayRequest& request, const Caller& caller, RelayReply reply) {
    const std::optional<PageRange> range = pages_.pagesAsked(request.split, reply);
    if (!range) return;
    pages_.withWholePages(
        *range, request.client, reply, "guide",
        [this, caller](RoomPages::Gathered& gathered) { rooms_.keepOpen(caller, gathered.rooms); },
        [this](const RoomPages::Gathered& gathered) {
            // One clock reading serves every channel's programmes.
            const auto now = std::chrono::system_clock::now();
            std::vector<GuideChannel> channels;
            std::set<std::string> seen;  // a room on two pages is one channel
            for (const RoomListing& room : gathered.rooms) {
                // Only a room's first row is kept; for example, room 123 on pages 1 and 2 of the
                // range 1-3 gives one channel.
                if (!seen.insert(room.room).second) continue;
                channels.push_back({room.room, room.title, room.streamer,
                                    pages_.history().programmes(room.room, now),
                                    pages_.channels().numberOf(room.room).value_or(0)});
            }
            RelayResponse response;
            response.contentType = "application/xml";
            response.body = xmltvGuide(channels);
            return response;
        });
}
