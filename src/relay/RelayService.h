#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "relay/access/AccessKeys.h"
#include "relay/access/FailureLimiter.h"
#include "relay/caches/PageCache.h"
#include "relay/caches/RoomCache.h"
#include "relay/record/RelayRecordings.h"
#include "relay/record/SharedHlsSource.h"
#include "relay/server/ClientBudget.h"
#include "relay/server/RelayMessages.h"
#include "relay/server/RelayStats.h"
#include "relay/server/RequestTarget.h"
#include "relay/stream/HlsProxy.h"
#include "relay/tuner/LiveHub.h"
#include "relay/tuner/TunerState.h"
#include "relay/web/TitleHistory.h"
#include "relay/web/WebFiles.h"
#include "relay/web/WebPages.h"
#include "service/PageRange.h"
#include "service/ServiceEndpoints.h"
#include "service/WorkerPool.h"
#include "watch/WatchService.h"

class AccessLog;

struct RelayConfig {
    ServiceEndpoints endpoints;
    std::string publicUrl;     // written into playlists instead of the client's Host
    std::string fallbackHost;  // host:port for clients that send no usable Host
    std::chrono::milliseconds cacheLifetime{30000};   // 0: no cache
    std::chrono::milliseconds failureLifetime{5000};  // never longer than cacheLifetime
    std::chrono::milliseconds outageLifetime{2000};   // never longer than failureLifetime
    std::chrono::milliseconds playlistLifetime{300000};
    std::chrono::milliseconds pageRetry{5000};  // a failed page is asked again after this
    int maxUpstream = 16;
    int clientUpstream = 4;  // upstream slots one client may hold at once
    double clientRate = 20;  // fresh upstream requests per second and client; 0: no budget
    double clientBurst = 100;
    std::chrono::milliseconds upstreamWait{10000};
    std::size_t cacheCapacity = 10000;
    std::size_t cacheBytes = 64u << 20;
    std::size_t pageCacheBytes = 32u << 20;
    int maxPage = 64;
    long long maxLiveAnswerBytes = 64 << 10;  // real HLS interface answers are under 1 KiB
    long long maxPageAnswerBytes = 8LL << 20;
    HlsConfig hls;
    std::string webRoot;             // the web player's files; empty: where the program finds them
    RelayRecordingConfig recording;  // its folder empty: recording answers 404
    // Networks (CIDR) beyond loopback whose clients may start and stop recordings.
    std::vector<std::string> recordingNetworks;
    // The tuner: at most this many channel streams at once (0: no tuner face), its name,
    // the pages its lineup covers, and where its state (channel numbers, device id) lives.
    int tuners = 4;
    std::string tunerName = "Trovelin";
    PageRange tunerPages{1, 16};
    std::filesystem::path stateFolder;  // empty: nothing is kept across restarts
    // Watch rules, kept in the state folder (none without one): how often they look, the
    // most page requests a minute they make, and where events go.
    bool watch = true;
    std::chrono::milliseconds watchInterval{60000};
    int watchRate = 30;
    std::vector<std::string> webhooks;
    std::vector<std::string> ntfyTopics;
    bool desktopNotices = true;
    RetryPolicy deliveryRetry;
    // Who may use it. With a keys file every request but /healthz needs a viewer key (in the
    // path, /k/KEY/..., or its cookie) or the admin key, and changes need the admin key.
    // Networks: clients beyond them (and beyond this machine) get 403 on all but /healthz.
    std::filesystem::path keysFile;  // empty: no keys
    std::string adminKey;            // empty: no admin key
    std::vector<std::string> allowNetworks;
    int keyFailuresPerMinute = 10;
    // The tuner key itself (a key added --for-tuner): requests on the tuner's own port are
    // taken as made with it. Empty: that port answers as any other.
    std::string tunerKeySecret;
    // Names the relay answers to beyond its loopback names, its interfaces' addresses, its host
    // name and --public-url (the listen address, names given with --name).
    std::vector<std::string> ownNames;
};

// What the relay answers, apart from the HTTP transport. `reply` is called exactly once,
// at once or later from a worker thread.
class RelayService {
  public:
    using Reply = RelayReply;

    explicit RelayService(RelayConfig config);
    ~RelayService();

    // Takes the request in (networks, keys, the admin key) and answers it.
    void handle(const RelayRequest& request, Reply reply);
    // Ends upstream work: queued requests are answered 503, running ones return promptly.
    void stop();
    // The log whose dropped lines /status.json reports; may be null.
    void setAccessLog(const AccessLog* log) { log_ = log; }

    const RelayStats& stats() const { return stats_; }
    RelayStats& stats() { return stats_; }
    const TunerIdentity& tunerIdentity() const { return tunerIdentity_; }
    std::string tunerUuid() const;
    const LiveHub& hub() const { return hub_; }
    // The paths of the tuner's face.
    static bool isTunerPath(std::string_view path);
    const RoomCache& cache() const { return cache_; }
    const std::string& webRoot() const { return web_.root(); }

  private:
    // What each path answers, for a request taken in.
    void route(const RelayRequest& request, Reply reply);
    // GET /login (a form for the admin key or a viewer key), POST /login (sets its cookie).
    void login(const RelayRequest& request, Reply reply);
    // Whether the request's key may see the room (always without a limited key).
    bool mayWatch(const RelayRequest& request, const std::string& room) const;
    // The rooms of a list the request's key may see.
    void keepAllowed(const RelayRequest& request, std::vector<RoomListing>& rooms) const;
    // Answers 403 when the key may not see the room; false then.
    bool roomAllowed(const RelayRequest& request, const std::string& room,
                     const Reply& reply) const;
    // Whether the Host names this relay: a loopback name, one of its addresses or names.
    bool ownHost(const std::string& hostHeader) const;
    // scheme://host[:port] of the relay as this client reaches it, as a browser's Origin says it.
    std::string origin(const RelayRequest& request) const;
    void redirect(const std::string& room, const RelayRequest& request, Reply reply);
    void liveStream(const std::string& room, const RelayRequest& request, Reply reply);
    // Answers with the room's resolution once there is one, at once or later.
    void withResolution(const std::string& room, const RelayRequest& request,
                        std::function<void(const Resolution&)> then, const Reply& reply);
    void resolve(const std::string& room, const std::string& client);
    void playlist(const RelayRequest& request, Reply reply);
    void guide(const RelayRequest& request, Reply reply);
    void roomBrowser(const RelayRequest& request, Reply reply);
    void watchPage(const std::string& room, const RelayRequest& request, Reply reply);
    void webFile(const std::string& name, Reply reply) const;
    // POST and DELETE /record/ROOM, /recordings.json, /recordings and its files.
    void record(const std::string& room, const RelayRequest& request, Reply reply);
    // Starts a recording of a room that is live, or says why none was started.
    void startRecording(const std::string& room, const RelayRequest& request, Reply reply);
    void recordingsList(const RelayRequest& request, Reply reply) const;
    void recordingsPage(const RelayRequest& request, Reply reply) const;
    void recordingFile(const std::string& name, const RelayRequest& request, Reply reply) const;
    bool mayRecord(const std::string& client) const;
    // /watch-rules (the page, .json, POST, DELETE /watch-rules/NAME, POST /watch-rules/test)
    // and /events.json.
    void watchRules(const RequestTarget& target, const RelayRequest& request, Reply reply);
    // Whether the request may change state: from this machine or a network allowed, and from
    // the relay's own pages when a browser sends it. A refusal is answered.
    bool mayChange(const RelayRequest& request, const Reply& reply, const std::string& what);
    // Whether this client's changes would be taken, so a page can offer only what works.
    bool changesAllowed(const RelayRequest& request) const;
    // Viewer keys or an admin key are in force: every request is checked.
    bool keysOn() const { return keys_ || !adminHash_.empty(); }
    // The page for the watch rules' poller, on the page worker; its titles go into the guide.
    WatchPage pageForWatch(int page, std::chrono::milliseconds maxAge);
    void startWatch();
    void tuner(const RequestTarget& target, const RelayRequest& request, Reply reply);
    // The room's live address as viewers get it, waiting for it (recording threads only).
    std::optional<std::string> resolveNow(const std::string& room);
    // The titles of the rooms on the first pages, fetched when due (recording threads only).
    std::map<std::string, RelayRecordings::Titles> titlesNow();
    // An HTML page with the headers every page carries.
    RelayResponse pageAnswer(std::string html) const;
    // The pages' rooms, on the page worker; each title seen goes into the guide's history.
    struct Gathered {
        std::vector<RoomListing> rooms;
        bool missing = false;  // a page the service never gave
        std::string trouble;   // why the first failing page failed
        bool timedOut = false;
    };
    Gathered gatherRooms(const PageRange& range);
    // Pays for the pages, gathers them on the page worker and answers what `build` makes of
    // them; an outage or a wait too long is answered instead.
    void withWholePages(const PageRange& range, const RelayRequest& request, const Reply& reply,
                        const std::string& what,
                        std::function<RelayResponse(const Gathered&)> build);
    // The `pages` of a playlist or guide; nothing, with a 400 sent, when they are no range.
    std::optional<PageRange> pagesAsked(const RequestTarget& target, const Reply& reply) const;
    RelayResponse status() const;
    std::string baseUrl(const RelayRequest& request) const;
    // False, with a 429 sent, when the client has spent its budget for `cost` fresh requests.
    bool withinBudget(const std::string& client, int cost, const Reply& reply);

    const RelayConfig config_;
    RelayStats stats_;
    RoomCache cache_;
    ClientBudget budget_;
    WorkerPool upstream_;
    WorkerPool pageWorker_;
    PageCache pages_;
    HlsProxy hls_;
    TitleHistory history_;
    WebFiles web_;
    const AccessLog* log_ = nullptr;
    SharedHlsSource recordSource_;
    RelayRecordings recordings_;
    ChannelMap channels_;
    TunerIdentity tunerIdentity_;
    LiveHub hub_;
    // The poller's pages come through the relay's page cache: one fetch serves the playlist,
    // the guide and the rules.
    class WatchPages : public WatchPageSource {
      public:
        explicit WatchPages(RelayService& relay) : relay_(relay) {}
        WatchPage page(int number, std::chrono::milliseconds maxAge) override {
            return relay_.pageForWatch(number, maxAge);
        }

      private:
        RelayService& relay_;
    };
    std::unique_ptr<WatchPages> watchPages_;
    std::unique_ptr<WatchService> watch_;  // null: no state folder, or watching is off
    std::unique_ptr<AccessKeys> keys_;     // null: no keys
    FailureLimiter keyFailures_;
    std::string adminHash_;              // SHA-256 of the admin key; empty: none
    std::vector<std::string> ownNames_;  // hosts, lower case, without ports
};
