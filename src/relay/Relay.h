#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "relay/access/AccessPhase.h"
#include "relay/access/ClientAddresses.h"
#include "relay/access/LoginEndpoint.h"
#include "relay/access/ViewerRooms.h"
#include "relay/endpoints/ListEndpoints.h"
#include "relay/endpoints/PageEndpoints.h"
#include "relay/endpoints/RecordEndpoints.h"
#include "relay/endpoints/RoomEndpoints.h"
#include "relay/endpoints/StatusEndpoint.h"
#include "relay/endpoints/TunerEndpoints.h"
#include "relay/endpoints/WatchEndpoints.h"
#include "relay/record/RelayRecordings.h"
#include "relay/record/SharedHlsSource.h"
#include "relay/rooms/RoomPages.h"
#include "relay/rooms/RoomResolver.h"
#include "relay/routes/Router.h"
#include "relay/server/AccessLog.h"
#include "relay/server/ClientBudget.h"
#include "relay/server/RelayStats.h"
#include "relay/server/RequestHandler.h"
#include "relay/stream/HlsProxy.h"
#include "relay/tuner/LiveHub.h"
#include "relay/tuner/TunerState.h"
#include "relay/web/WebFiles.h"
#include "service/PageRange.h"
#include "service/ServiceEndpoints.h"
#include "watch/WatchService.h"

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

// The relay, built and wired: every part made once here, handed to the endpoint families
// that use it, and every request run through the route table. Also the bridge from the watch
// rules to the recordings.
class Relay : public RequestHandler {
  public:
    explicit Relay(RelayConfig config);
    ~Relay() override;
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    void handle(const RelayRequest& request, RelayReply reply) override {
        router_.handle(request, std::move(reply));
    }
    // Ends upstream work: queued requests are answered 503, running ones return promptly.
    void stop();
    // The log whose dropped lines /status.json reports; may be null.
    void setAccessLog(const AccessLog* log) { status_.setAccessLog(log); }

    RelayStats& stats() { return stats_; }
    const TunerIdentity& tunerIdentity() const { return tunerIdentity_; }
    const LiveHub& hub() const { return hub_; }
    const RoomCache& cache() const { return cache_; }
    const std::string& webRoot() const { return web_.root(); }

  private:
    // The watch rules' service on the relay's pages, telling of recordings; null without a
    // state folder or with watching off.
    std::unique_ptr<WatchService> makeWatch();

    const RelayConfig config_;
    RelayStats stats_;
    ClientBudget budget_;
    RoomCache cache_;
    RoomResolver resolver_;
    RoomPages pages_;
    HlsProxy proxy_;
    WebFiles web_;
    // The segments the recordings and the tuner follow come through the proxy's cache.
    SharedHlsSource followerSource_;
    RelayRecordings recordings_;
    TunerIdentity tunerIdentity_;
    LiveHub hub_;
    ClientAddresses addresses_;
    AccessPhase access_;
    ViewerRooms viewerRooms_;
    std::unique_ptr<WatchService> watch_;
    RoomEndpoints roomEndpoints_;
    ListEndpoints listEndpoints_;
    PageEndpoints pageEndpoints_;
    LoginEndpoint login_;
    RecordEndpoints recordEndpoints_;
    WatchEndpoints watchEndpoints_;
    TunerEndpoints tunerEndpoints_;
    StatusEndpoint status_;
    Router router_;
};
