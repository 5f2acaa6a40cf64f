#include "hls/LiveFollower.h"

#include <algorithm>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

milliseconds secondsOf(double seconds) {
    return milliseconds(static_cast<long long>(seconds * 1000));
}

// A playlist address that stopped answering (404, 403, 410): it expired.
bool addressExpired(int status) { return status == 404 || status == 403 || status == 410; }

// The name of a segment's file: what stays when a new address (another token, another
// server) lists the same segments.
std::string pathOf(const std::string& url) {
    const std::string path = url.substr(0, url.find_first_of("?#"));
    return path.substr(path.rfind('/') + 1);
}

constexpr std::size_t kRemembered = 64;

}  // namespace

void LiveFollower::remember(const MediaSegment& segment) {
    taken_.push_back({segment.sequence, segment.discontinuitySequence, pathOf(segment.url)});
    if (taken_.size() > kRemembered) taken_.pop_front();
}

bool LiveFollower::restartedIn(const MediaPlaylist& playlist, std::int64_t last) const {
    if (playlist.segments.empty() || last < 0) return false;
    bool known = false;
    for (const MediaSegment& segment : playlist.segments) {
        if (segment.sequence > last) break;
        for (const Taken& taken : taken_) {
            if (taken.sequence != segment.sequence) continue;
            if (taken.path != pathOf(segment.url) ||
                taken.discontinuity != segment.discontinuitySequence)
                return true;
            known = true;
        }
    }
    // A lagging edge server lists what was taken already, under the same names; a playlist
    // wholly behind what was taken, none of it known, counts from a new start.
    return !known && playlist.segments.back().sequence < last;
}

LiveFollower::LiveFollower(HlsSource& source, Resolve resolve, FollowerSink& sink,
                           FollowerConfig config, FollowerClock& clock)
    : source_(source), resolve_(std::move(resolve)), sink_(sink), config_(config), clock_(clock) {}

void LiveFollower::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_.store(true);
    }
    wake_.notify_all();
}

bool LiveFollower::waitUntil(Clock::time_point until) {
    std::unique_lock lock(mutex_);
    return clock_.waitUntil(until, lock, wake_, [this] { return stopping_.load(); });
}

std::optional<MediaPlaylist> LiveFollower::loadPlaylist(bool& addressGone) {
    addressGone = false;
    // A master playlist leads to its best variant; a variant that is a master again is
    // followed no further.
    for (int hop = 0; hop < 2; ++hop) {
        const HlsSource::Answer answer = source_.fetch(address_, MediaKind::Playlist, std::nullopt);
        if (!answer.ok()) {
            addressGone = answer.failure == HttpFailure::None && addressExpired(answer.status);
            trouble_ = answer.failure != HttpFailure::None
                           ? std::string(failureName(answer.failure))
                           : "http-" + std::to_string(answer.status);
            return std::nullopt;
        }
        ParsedPlaylist parsed =
            parsePlaylist(answer.body, answer.finalUrl.empty() ? address_ : answer.finalUrl);
        if (auto* media = std::get_if<MediaPlaylist>(&parsed)) return std::move(*media);
        const auto* master = std::get_if<MasterPlaylist>(&parsed);
        const Variant* best = master != nullptr ? bestVariant(*master) : nullptr;
        trouble_ = "not a playlist";
        if (best == nullptr) return std::nullopt;
        address_ = best->url;
    }
    return std::nullopt;
}

std::string LiveFollower::initFor(const MediaSegment& segment) {
    if (segment.initUrl.empty()) return {};
    if (segment.initUrl != initUrl_ || init_.empty()) {
        const HlsSource::Answer answer =
            source_.fetch(segment.initUrl, MediaKind::Media, segment.initRange);
        if (!answer.ok()) return {};
        initUrl_ = segment.initUrl;
        init_ = answer.body;
    }
    return init_;
}

bool LiveFollower::takeSegment(const MediaSegment& segment, bool& refused) {
    refused = false;
    milliseconds backoff = config_.retryBackoff;
    for (int attempt = 0; attempt < config_.segmentTries; ++attempt) {
        if (attempt > 0 && !waitUntil(clock_.now() + backoff)) return false;
        backoff *= 2;
        HlsSource::Answer answer = source_.fetch(segment.url, MediaKind::Media, segment.byteRange);
        if (!answer.ok()) continue;
        const std::string init = initFor(segment);
        if (!segment.initUrl.empty() && init.empty()) continue;
        if (!sink_.onSegment(segment, std::move(answer.body), init)) refused = true;
        return true;
    }
    return false;
}

bool LiveFollower::givenUp(Clock::time_point lastLoaded) const {
    const auto allowed =
        last_.load() < 0 ? config_.unreachableBeforeFirst : config_.unreachableOnceTaken;
    return clock_.now() - lastLoaded >= allowed;
}

LiveFollower::End LiveFollower::run() {
    int noAddress = 0;
    int failedLoads = 0;
    bool started = false;
    // A follower that gets nothing for long says so and ends, rather than run on empty.
    Clock::time_point lastLoaded = clock_.now();
    while (!stopping_.load()) {
        const Clock::time_point loadedAt = clock_.now();
        if (address_.empty()) {
            const LiveAddress address = resolve_();
            if (address.kind == LiveAddress::Kind::Offline) {
                if (++noAddress >= config_.offlineAnswers) return End::Offline;
                if (!waitUntil(loadedAt + config_.offlineSpacing)) break;
                continue;
            }
            noAddress = 0;
            if (address.kind == LiveAddress::Kind::Unreachable || address.url.empty()) {
                // The service could not be asked: again, after a while.
                trouble_ = "the service could not be asked for the address";
                if (givenUp(lastLoaded)) return End::Unreachable;
                if (!waitUntil(loadedAt + config_.offlineSpacing)) break;
                continue;
            }
            address_ = address.url;
        }
        bool addressGone = false;
        const std::optional<MediaPlaylist> playlist = loadPlaylist(addressGone);
        if (!playlist) {
            // An expired address is asked for anew, and so is one that keeps failing (another
            // edge server may answer); anything else is tried again shortly.
            ++failedLoads;
            if (addressGone || failedLoads % std::max(1, config_.failedLoadsBeforeResolve) == 0)
                address_.clear();
            if (givenUp(lastLoaded)) return End::Unreachable;
            if (!waitUntil(loadedAt +
                           (addressGone ? config_.shortestReload : config_.offlineSpacing)))
                break;
            continue;
        }
        failedLoads = 0;
        lastLoaded = clock_.now();
        bool changed = false;
        const std::vector<MediaSegment>& segments = playlist->segments;
        std::int64_t last = last_.load();
        if (!started && !segments.empty()) {
            // A recording starts at the newest segment: what is on now.
            started = true;
            last = segments.back().sequence - 1;
        } else if (restartedIn(*playlist, last)) {
            // Everything listed came after the break: all of it is taken.
            sink_.onRestart(last, segments.front().sequence);
            taken_.clear();
            last = segments.front().sequence - 1;
        }
        for (const MediaSegment& segment : segments) {
            if (segment.sequence <= last) continue;
            if (stopping_.load()) break;
            changed = true;
            if (segment.sequence > last + 1 && last >= 0)
                sink_.onGap(last + 1, segment.sequence - 1);
            bool refused = false;
            if (!takeSegment(segment, refused)) {
                if (stopping_.load()) break;
                sink_.onGap(segment.sequence, segment.sequence);
            }
            last = segment.sequence;
            last_.store(last);
            remember(segment);
            if (refused) return End::Refused;
        }
        if (stopping_.load()) break;
        if (playlist->ended) return End::Ended;
        // One target duration after a change, half of one after none (RFC 8216, 6.3.4).
        const double target = playlist->targetDuration > 0 ? playlist->targetDuration : 2;
        const milliseconds wait =
            std::max(config_.shortestReload, secondsOf(changed ? target : target / 2));
        if (!waitUntil(loadedAt + wait)) break;
    }
    return End::Stopped;
}
