#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "relay/record/RelayRecordings.h"
#include "relay/rooms/PageCache.h"
#include "relay/rooms/TitleHistory.h"
#include "relay/server/ClientBudget.h"
#include "relay/server/RelayMessages.h"
#include "relay/server/RequestTarget.h"
#include "relay/tuner/TunerState.h"
#include "relay/web/WebPages.h"
#include "service/PageRange.h"
#include "service/WorkerPool.h"
#include "watch/WatchPoller.h"

// The service could not be reached: 504 when it timed out, else 502.
RelayResponse outageAnswer(bool timedOut, const std::string& reason);
// A row of a page as the pages, playlists and guide show it: in UTF-8.
RoomListing listingOf(const StreamerRow& row);

// The category's pages as the relay reads them: fetched and kept by one page worker, and
// every reading noted (each title seen goes into the guide's history; each room gets its
// channel number). The watch rules' poller reads them here too.
class RoomPages : public WatchPageSource {
  public:
    // What whole pages held.
    struct Gathered {
        std::vector<RoomListing> rooms;
        bool missing = false;  // a page the service never gave
        std::string trouble;   // why the first failing page failed
        bool timedOut = false;
    };

    RoomPages(const ServiceEndpoints& endpoints, PageCacheConfig cacheConfig, int maxPage,
              std::filesystem::path channelsFile, ClientBudget& budget);

    // The pages' rooms (on the page worker only), noted in the history and the channels.
    Gathered gatherAndNote(const PageRange& range);
    // Pays for the pages not fetched already, then runs `work` on the page worker (timed out:
    // the worker was too busy); the pages are claimed until it returns.
    void onWorker(const PageRange& range, const std::string& client, const RelayReply& reply,
                  std::function<void(bool timedOut)> work);
    // Gathers whole pages on the worker and answers what `build` makes of them; an outage
    // or a wait too long is answered instead. `keep` drops rooms the caller may not see.
    void withWholePages(const PageRange& range, const std::string& client, const RelayReply& reply,
                        const std::string& what, std::function<void(Gathered&)> keep,
                        std::function<RelayResponse(const Gathered&)> build);
    // The `pages` of a playlist or guide; nothing, with a 400 sent, when they are no range.
    std::optional<PageRange> pagesAsked(const RequestTarget& target, const RelayReply& reply) const;
    // The titles of the rooms on the first pages, fetched when due (follower threads only).
    std::map<std::string, RelayRecordings::Titles> titlesNow();
    WatchPage page(int number, std::chrono::milliseconds maxAge) override;

    int maxPage() const { return maxPage_; }
    PageRange firstPages() const;
    const PageCache& cache() const { return pages_; }
    const TitleHistory& history() const { return history_; }
    const ChannelMap& channels() const { return channels_; }
    void stop() { worker_.stop(); }

  private:
    PageCache pages_;
    const int maxPage_;
    ClientBudget& budget_;
    TitleHistory history_;
    ChannelMap channels_;
    WorkerPool worker_;
};
