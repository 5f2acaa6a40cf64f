#include "relay/rooms/RoomPages.h"

#include <future>

#include "service/RoomNumber.h"
#include "text/Charset.h"

namespace {

// How long a request may wait for the page worker before it is answered 503.
constexpr std::chrono::milliseconds kPageWait{60000};

}  // namespace

RelayResponse outageAnswer(bool timedOut, const std::string& reason) {
    return textAnswer(timedOut ? 504 : 502,
                      "the service could not be reached (" + reason + "); try again");
}

RoomListing listingOf(const StreamerRow& row) {
    return {gbkToUtf8(row.room), gbkToUtf8(row.title), gbkToUtf8(row.streamer)};
}

RoomPages::RoomPages(const ServiceEndpoints& endpoints, PageCacheConfig cacheConfig, int maxPage,
                     std::filesystem::path channelsFile, ClientBudget& budget)
    : pages_(endpoints, cacheConfig),
      maxPage_(maxPage),
      budget_(budget),
      channels_(std::move(channelsFile)),
      worker_(1, kPageWait) {}

PageRange RoomPages::firstPages() const { return PageRange{1, std::min(kPageTotal, maxPage_)}; }

RoomPages::Gathered RoomPages::gatherAndNote(const PageRange& range) {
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

void RoomPages::onWorker(const PageRange& range, const std::string& client, const RelayReply& reply,
                         std::function<void(bool timedOut)> work) {
    // Only pages no earlier request is already fetching cost this one anything. Claims that
    // are not fetched in the end (refused, timed out, skipped in an outage) are given back as
    // the claims go.
    auto claims = std::make_shared<PageClaims>(pages_);
    for (int i = 0; i < range.count(); ++i) claims->claim(range.first + i);
    if (!withinBudget(budget_, client, claims->count(), reply)) return;
    worker_.submit(
        [work = std::move(work), claims](bool timedOut) mutable {
            work(timedOut);
            claims.reset();
        },
        {});
}

void RoomPages::withWholePages(const PageRange& range, const std::string& client,
                               const RelayReply& reply, const std::string& what,
                               std::function<void(Gathered&)> keep,
                               std::function<RelayResponse(const Gathered&)> build) {
    onWorker(
        range, client, reply,
        [this, range, reply, what, keep = std::move(keep),
         build = std::move(build)](bool timedOut) {
            if (timedOut) {
                reply(textAnswer(503, "the " + what + " could not be built in time; try again"));
                return;
            }
            Gathered gathered = gatherAndNote(range);
            keep(gathered);
            // A page the service never gave is an outage, not an empty list.
            if (gathered.missing) {
                reply(outageAnswer(gathered.timedOut,
                                   gathered.trouble.empty() ? "no answer" : gathered.trouble));
                return;
            }
            reply(build(gathered));
        });
}

std::optional<PageRange> RoomPages::pagesAsked(const RequestTarget& target,
                                               const RelayReply& reply) const {
    const std::vector<std::string> asked = target.values("pages");
    if (asked.size() > 1) {
        reply(textAnswer(400, "pages must be given once"));
        return std::nullopt;
    }
    const std::optional<PageRange> range =
        asked.empty() ? std::optional(firstPages()) : parsePageRange(asked.front());
    if (!range || range->last > maxPage_) {
        reply(textAnswer(400,
                         "pages must be N or A-B with 1 <= A <= B <= " + std::to_string(maxPage_) +
                             ", at most " + std::to_string(kMaxPagesAtOnce) + " pages"));
        return std::nullopt;
    }
    return range;
}

std::map<std::string, RelayRecordings::Titles> RoomPages::titlesNow() {
    auto promise = std::make_shared<std::promise<Gathered>>();
    std::future<Gathered> future = promise->get_future();
    worker_.submit([this, range = firstPages(), promise](bool timedOut) {
        promise->set_value(timedOut ? Gathered{} : gatherAndNote(range));
    });
    std::map<std::string, RelayRecordings::Titles> titles;
    if (future.wait_for(std::chrono::minutes(2)) != std::future_status::ready) return titles;
    for (const RoomListing& room : future.get().rooms) {
        titles.emplace(room.room, RelayRecordings::Titles{room.title, room.streamer});
    }
    return titles;
}

WatchPage RoomPages::page(int number, std::chrono::milliseconds maxAge) {
    auto promise = std::make_shared<std::promise<WatchPage>>();
    std::future<WatchPage> future = promise->get_future();
    worker_.submit([this, number, maxAge, promise](bool timedOut) {
        WatchPage answer;
        if (timedOut) {
            answer.outcome.failure = HttpFailure::Timeout;
            answer.fetched = false;
            promise->set_value(std::move(answer));
            return;
        }
        const PageCache::Page page = pages_.rows(number, false, maxAge);
        answer.outcome = page.outcome;
        answer.fetched = page.fetched;
        if (page.trouble.empty() && page.rows) {
            answer.rows = *page.rows;
            for (const StreamerRow& row : answer.rows) {
                const RoomListing listing = listingOf(row);
                if (isRoomNumber(listing.room))
                    history_.observe(listing.room, listing.title, page.fetchedAt);
            }
        }
        promise->set_value(std::move(answer));
    });
    return future.get();
}
