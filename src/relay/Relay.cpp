/*
 * Builds the relay once. The constructor's initializer list creates every part, each taking
 * references to parts built before it, and ends with the router over all endpoint families. After
 * construction, saved recordings resume and the watch service starts, and stop() shuts the parts
 * down. makeWatch builds the optional watch service and, when recordings are enabled, links
 * programme starts, closed files and recording failures to watch events.
 */
#include "relay/Relay.h"

#include <algorithm>
#include <cstdio>

#include "relay/routes/RouteTable.h"

namespace {

// Without this check, an empty folder joined with a name would give a bare relative path such as
// "channels.json".
std::filesystem::path stateFile(const RelayConfig& config, const char* name) {
    return config.stateFolder.empty() ? std::filesystem::path() : config.stateFolder / name;
}

}  // namespace

// Members are built in the header's declaration order, with config_ first, so every initializer
// can read config_. Each part uses only parts declared above it; for example, watch_ comes before
// the endpoints given watch_.get().
Relay::Relay(RelayConfig config)
    : config_(std::move(config)),
      budget_(config_.clientRate, config_.clientBurst),
      cache_(config_.cacheLifetime, std::min(config_.failureLifetime, config_.cacheLifetime),
             config_.outageLifetime, config_.cacheCapacity, config_.cacheBytes),
      resolver_(ResolverConfig{config_.endpoints, config_.maxLiveAnswerBytes, config_.maxUpstream,
                               config_.clientUpstream, config_.upstreamWait},
                cache_, budget_, stats_),
      pages_(config_.endpoints,
             PageCacheConfig{config_.playlistLifetime, config_.pageRetry,
                             config_.maxPageAnswerBytes, config_.pageCacheBytes},
             config_.maxPage, stateFile(config_, "channels.json"), budget_),
      proxy_(config_.hls),
      web_(config_.webRoot),
      followerSource_(proxy_.segments(), config_.hls.headerLines),
      recordings_(
          config_.recording, followerSource_,
          [this](const std::string& room) { return resolver_.resolveNow(room); },
          [this] { return pages_.titlesNow(); }),
      tunerIdentity_(loadTunerIdentity(stateFile(config_, "tuner.json"))),
      hub_(
          followerSource_, [this](const std::string& room) { return resolver_.resolveNow(room); },
          config_.tuners),
      addresses_(config_.publicUrl, config_.fallbackHost),
      access_(AccessConfig{config_.keysFile, config_.adminKey, config_.allowNetworks,
                           config_.recordingNetworks, config_.keyFailuresPerMinute,
                           config_.tunerKeySecret, config_.ownNames},
              addresses_),
      viewerRooms_(pages_.cache()),
      watch_(makeWatch()),
      roomEndpoints_(resolver_, proxy_, budget_, viewerRooms_, addresses_),
      listEndpoints_(pages_, viewerRooms_, addresses_),
      pageEndpoints_(web_, pages_, viewerRooms_, addresses_),
      login_(access_, web_),
      recordEndpoints_(recordings_, resolver_, viewerRooms_),
      watchEndpoints_(watch_.get(), recordings_.enabled(), web_),
      tunerEndpoints_(TunerFace{config_.tuners, config_.tunerName, config_.tunerPages},
                      tunerIdentity_, hub_, pages_, cache_, budget_, viewerRooms_, addresses_),
      status_(StatusEndpoint::Sources{stats_, cache_, resolver_, pages_, proxy_, access_,
                                      watch_.get()}),
      router_(relayRoutes(Endpoints{roomEndpoints_, listEndpoints_, pageEndpoints_, login_,
                                    recordEndpoints_, watchEndpoints_, tunerEndpoints_, status_}),
              access_) {
    // This runs in the body, after watch_ is assigned, because the recording callbacks set in
    // makeWatch dereference watch_.
    recordings_.resume();
    if (watch_) watch_->start();
}

Relay::~Relay() { stop(); }

void Relay::stop() {
    // The watch stops first, since it can start recordings. Recordings then shut down before the
    // hub, proxy and resolver they read from.
    if (watch_) watch_->stop();
    recordings_.shutdown();
    hub_.stop();
    proxy_.stop();
    resolver_.stop();
    pages_.stop();
}

std::unique_ptr<WatchService> Relay::makeWatch() {
    // Watching needs both the option and a state folder.
    if (!config_.watch || config_.stateFolder.empty()) return nullptr;
    WatchServiceConfig watch;
    watch.stateFolder = config_.stateFolder;
    watch.poll.interval = config_.watchInterval;
    watch.poll.pageRequestsPerMinute = config_.watchRate;
    // The watch searches as many pages as the last of the relay's first pages.
    watch.poll.searchPages = pages_.firstPages().last;
    watch.webhooks = config_.webhooks;
    watch.ntfyTopics = config_.ntfyTopics;
    watch.desktop = config_.desktopNotices;
    watch.retry = config_.deliveryRetry;
    // The base is copied when the service is built; a room "123" links to base + "/watch/123".
    watch.linkFor = [base = addresses_.ownBase()](const std::string& room) {
        return base + "/watch/" + room;
    };
    if (recordings_.enabled()) {
        // If the recording does not start, false is returned and no event is raised.
        watch.startRecording = [this](const ProgrammeStarts::Start& programme,
                                      const std::string& rule) {
            const std::string& room = programme.room;
            // The programme is known now: the recording is of it from its first segment.
            if (!recordings_.start(room, true,
                                   RelayRecordings::Titles{programme.title, programme.streamer}))
                return false;
            WatchEvent event = newWatchEvent("recording-started");
            event.room = room;
            event.rule = rule;
            watch_->raise(std::move(event));
            return true;
        };
        recordings_.onFileClosed([this](const RecordingSummary& summary) {
            // Endings for "error" and "disk" are raised as failures; any other is raised as
            // finished.
            const bool failed = summary.endedBecause == "error" || summary.endedBecause == "disk";
            WatchEvent event = newWatchEvent(failed ? "recording-failed" : "recording-finished");
            event.room = summary.room;
            event.title = summary.title;
            event.streamer = summary.streamer;
            event.recording = summary;
            watch_->raise(std::move(event));
        });
        // A recording that wrote no file has no sidecar to tell with: its failure is told.
        recordings_.onFailure([this](const RelayRecordings::Failure& failure) {
            // A failure that did write a file is reported through onFileClosed instead.
            if (failure.wroteFile) return;
            WatchEvent event = newWatchEvent("recording-failed");
            event.room = failure.room;
            event.reason = failure.detail;
            watch_->raise(std::move(event));
        });
    }
    // Each message from the watch service goes to stderr as one line.
    watch.say = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    return std::make_unique<WatchService>(std::move(watch), pages_);
}
