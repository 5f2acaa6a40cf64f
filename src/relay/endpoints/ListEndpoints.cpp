// What covers whole pages of the category: the playlist and the guide.
#include <set>

#include "relay/RelayService.h"
#include "relay/endpoints/EndpointAnswers.h"
#include "service/PageRange.h"
#include "service/Utf8Playlist.h"
#include "service/XmltvGuide.h"

std::optional<PageRange> RelayService::pagesAsked(const RequestTarget& target,
                                                  const Reply& reply) const {
    const std::vector<std::string> asked = target.values("pages");
    if (asked.size() > 1) {
        reply(textAnswer(400, "pages must be given once"));
        return std::nullopt;
    }
    const std::optional<PageRange> range =
        asked.empty() ? std::optional(PageRange{1, std::min(kPageTotal, config_.maxPage)})
                      : parsePageRange(asked.front());
    if (!range || range->last > config_.maxPage) {
        reply(textAnswer(
            400, "pages must be N or A-B with 1 <= A <= B <= " + std::to_string(config_.maxPage) +
                     ", at most " + std::to_string(kMaxPagesAtOnce) + " pages"));
        return std::nullopt;
    }
    return range;
}

RelayService::Gathered RelayService::gatherRooms(const PageRange& range) {
    Gathered gathered;
    std::optional<PageCache::Page> troubled;  // the first page whose fetch failed
    // Counted, never stepped past the last page: the range may end at INT_MAX.
    for (int i = 0; i < range.count(); ++i) {
        // Once the service is found down, the other pages are not asked for again in this
        // request; what is kept of them is served.
        const PageCache::Page page = pages_.rows(range.first + i, troubled.has_value());
        if (!page.trouble.empty() && !troubled) troubled = page;
        if (!page.rows) {
            gathered.missing = true;
            continue;
        }
        for (const StreamerRow& row : *page.rows) {
            RoomListing listing = listingOf(row);
            if (!isRoomNumber(listing.room)) continue;  // the relay would refuse its address
            history_.observe(listing.room, listing.title, page.fetchedAt);
            gathered.rooms.push_back(std::move(listing));
        }
    }
    // Rooms keep the numbers they were first given; new ones are numbered in page order.
    std::vector<std::string> rooms;
    for (const RoomListing& listing : gathered.rooms) rooms.push_back(listing.room);
    channels_.see(rooms);
    if (troubled) {
        gathered.trouble = troubled->trouble;
        gathered.timedOut = troubled->timedOut;
    }
    return gathered;
}

void RelayService::playlist(const RelayRequest& request, Reply reply) {
    const RequestTarget target = splitTarget(request.target);
    const std::optional<PageRange> range = pagesAsked(target, reply);
    if (!range) return;
    const std::vector<std::string> mode = target.values("mode");
    if (mode.size() > 1 ||
        (mode.size() == 1 && mode.front() != "proxy" && mode.front() != "redirect")) {
        reply(textAnswer(400, "mode must be given once, as proxy or redirect"));
        return;
    }
    const bool proxied = mode.size() == 1 && mode.front() == "proxy";
    const std::string base = baseUrl(request);
    withWholePages(*range, request, reply, "playlist",
                   [this, base, proxied, range = *range](const Gathered& gathered) {
                       std::vector<PlaylistItem> items;
                       for (const RoomListing& room : gathered.rooms) {
                           items.push_back({room.title, room.room,
                                            proxied ? base + "/live/" + room.room + ".m3u8"
                                                    : base + "/dl/yy1.php?t=" + room.room,
                                            channels_.numberOf(room.room).value_or(0)});
                       }
                       RelayResponse response;
                       response.contentType = "audio/x-mpegurl; charset=utf-8";
                       response.body =
                           m3uPlaylist(items, base + "/epg.xml?pages=" + pageRangeText(range));
                       return response;
                   });
}

void RelayService::withWholePages(const PageRange& range, const RelayRequest& request,
                                  const Reply& reply, const std::string& what,
                                  std::function<RelayResponse(const Gathered&)> build) {
    // Only pages no earlier request is already fetching cost this one anything.
    // Claims that are not fetched in the end (refused, timed out, skipped in an outage) are
    // given back as the claims go.
    auto claims = std::make_shared<PageClaims>(pages_);
    for (int i = 0; i < range.count(); ++i) claims->claim(range.first + i);
    if (!withinBudget(request.client, claims->count(), reply)) return;
    pageWorker_.submit(
        [this, range, reply, what, build = std::move(build), claims,
         request](bool timedOut) mutable {
            if (timedOut) {
                claims.reset();
                reply(textAnswer(503, "the " + what + " could not be built in time; try again"));
                return;
            }
            Gathered gathered = gatherRooms(range);
            keepAllowed(request, gathered.rooms);
            claims.reset();
            // A page the service never gave is an outage, not an empty list.
            if (gathered.missing) {
                reply(outageAnswer(gathered.timedOut,
                                   gathered.trouble.empty() ? "no answer" : gathered.trouble));
                return;
            }
            reply(build(gathered));
        },
        {});
}

void RelayService::guide(const RelayRequest& request, Reply reply) {
    const std::optional<PageRange> range = pagesAsked(splitTarget(request.target), reply);
    if (!range) return;
    withWholePages(*range, request, reply, "guide", [this](const Gathered& gathered) {
        const auto now = std::chrono::system_clock::now();
        std::vector<GuideChannel> channels;
        std::set<std::string> seen;  // a room on two pages is one channel
        for (const RoomListing& room : gathered.rooms) {
            if (!seen.insert(room.room).second) continue;
            channels.push_back({room.room, room.title, room.streamer,
                                history_.programmes(room.room, now),
                                channels_.numberOf(room.room).value_or(0)});
        }
        RelayResponse response;
        response.contentType = "application/xml";
        response.body = xmltvGuide(channels);
        return response;
    });
}
