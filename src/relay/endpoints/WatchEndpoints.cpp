// Watch rules on the relay: the poller on the shared page cache, the rules' page and its JSON,
// rules added and removed, a test notice, and the events' history.
#include <nlohmann/json.hpp>

#include <future>

#include "relay/RelayService.h"
#include "relay/endpoints/EndpointAnswers.h"
#include "relay/server/RequestTarget.h"
#include "text/PercentEncoding.h"

WatchPage RelayService::pageForWatch(int number, std::chrono::milliseconds maxAge) {
    auto promise = std::make_shared<std::promise<WatchPage>>();
    std::future<WatchPage> future = promise->get_future();
    pageWorker_.submit([this, number, maxAge, promise](bool timedOut) {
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

void RelayService::startWatch() {
    if (!config_.watch || config_.stateFolder.empty()) return;
    WatchServiceConfig watch;
    watch.stateFolder = config_.stateFolder;
    watch.poll.interval = config_.watchInterval;
    watch.poll.pageRequestsPerMinute = config_.watchRate;
    watch.poll.searchPages = std::min(kPageTotal, config_.maxPage);
    watch.webhooks = config_.webhooks;
    watch.ntfyTopics = config_.ntfyTopics;
    watch.desktop = config_.desktopNotices;
    watch.retry = config_.deliveryRetry;
    const std::string base =
        !config_.publicUrl.empty() ? config_.publicUrl : "http://" + config_.fallbackHost;
    watch.linkFor = [base](const std::string& room) { return base + "/watch/" + room; };
    if (recordings_.enabled()) {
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
            if (failure.wroteFile) return;
            WatchEvent event = newWatchEvent("recording-failed");
            event.room = failure.room;
            event.reason = failure.detail;
            watch_->raise(std::move(event));
        });
    }
    watch.say = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    watchPages_ = std::make_unique<WatchPages>(*this);
    watch_ = std::make_unique<WatchService>(std::move(watch), *watchPages_);
    watch_->start();
}

bool RelayService::mayChange(const RelayRequest& request, const Reply& reply,
                             const std::string& what) {
    // A page of another site in a browser on this machine must not change anything: a browser
    // names the page's origin, and only the relay's own pages may ask.
    if (!request.origin.empty() && request.origin != origin(request)) {
        reply(textAnswer(403, what + " are changed from the relay's own pages only"));
        return false;
    }
    if (!request.admin && !mayRecord(request.client)) {
        reply(textAnswer(403, what + " are changed from this machine only (or a network given with "
                                     "--allow-recording-from)"));
        return false;
    }
    return true;
}

bool RelayService::changesAllowed(const RelayRequest& request) const {
    return request.admin || (!keysOn() && mayRecord(request.client));
}

void RelayService::watchRules(const RequestTarget& target, const RelayRequest& request,
                              Reply reply) {
    if (!watch_) {
        reply(textAnswer(404, "this relay keeps no watch rules (it needs a --state-dir)"));
        return;
    }
    const std::string& path = target.path;
    const bool reading = request.method == "GET" || request.method == "HEAD";
    if (path == "/events.json" && reading) {
        RelayResponse response;
        response.contentType = "application/json";
        response.body = watch_->events().json() + "\n";
        response.headers.emplace_back("Cache-Control", "no-store");
        reply(std::move(response));
        return;
    }
    if (path == "/watch-rules" && reading) {
        const std::optional<std::string> html = web_.read("watch-rules.html");
        reply(html ? pageAnswer(*html)
                   : textAnswer(500, "the web player's files are missing from " + web_.root()));
        return;
    }
    if (path == "/watch-rules.json" && reading) {
        nlohmann::ordered_json rules =
            nlohmann::ordered_json::parse(watchRulesJson(watch_->rules().rules()));
        rules["problems"] = watch_->rules().problems();
        rules["status"] = nlohmann::ordered_json::parse(watch_->statusJson());
        rules["mayChange"] = changesAllowed(request);
        rules["login"] = !request.admin && keysOn();
        reply(jsonAnswer(rules));
        return;
    }
    if (reading || (request.method != "POST" && request.method != "DELETE")) {
        RelayResponse response =
            textAnswer(405, "watch rules are added with POST and removed with DELETE");
        response.headers.emplace_back("Allow", "GET, HEAD, POST, DELETE, OPTIONS");
        reply(std::move(response));
        return;
    }
    if (!mayChange(request, reply, "watch rules")) return;
    if (path == "/watch-rules/test" && request.method == "POST") {
        reply(jsonAnswer({{"id", watch_->sendTest()}}, 202));
        return;
    }
    if (path == "/watch-rules" && request.method == "POST") {
        // JSON only: a form of another site cannot send it without the browser asking first.
        if (request.contentType.rfind("application/json", 0) != 0) {
            reply(textAnswer(415, "a rule is sent as application/json"));
            return;
        }
        const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
        if (!body.is_object()) {
            reply(textAnswer(400, "a rule is a JSON object"));
            return;
        }
        const auto text = [&](const char* key) {
            const auto found = body.find(key);
            return found != body.end() && found->is_string() ? found->get<std::string>() : "";
        };
        std::vector<std::string> rooms;
        if (const auto found = body.find("rooms"); found != body.end() && found->is_array()) {
            for (const auto& room : *found)
                rooms.push_back(room.is_string() ? room.get<std::string>() : "?");
        }
        std::string why;
        std::optional<WatchRule> rule = makeWatchRule(text("name"), std::move(rooms), text("pages"),
                                                      text("title"), text("action"), why);
        if (!rule) {
            reply(textAnswer(400, why));
            return;
        }
        if (rule->records() && !recordings_.enabled()) {
            reply(textAnswer(400, "this relay does not record (start it with --record-dir DIR)"));
            return;
        }
        const std::string name = rule->name;
        const WatchRuleStore::Change change = watch_->rules().add(std::move(*rule), why);
        if (change != WatchRuleStore::Change::Done) {
            reply(textAnswer(change == WatchRuleStore::Change::NotWritten ? 500 : 409, why));
            return;
        }
        reply(jsonAnswer({{"name", name}, {"added", true}}, 201));
        return;
    }
    if (path.starts_with("/watch-rules/") && request.method == "DELETE") {
        const std::string name = percentDecoded(path.substr(13), false);
        std::string why;
        const WatchRuleStore::Change change = watch_->rules().remove(name, why);
        if (change != WatchRuleStore::Change::Done) {
            reply(textAnswer(change == WatchRuleStore::Change::NoSuchRule   ? 404
                             : change == WatchRuleStore::Change::NotWritten ? 500
                                                                            : 409,
                             why));
            return;
        }
        reply(jsonAnswer({{"name", name}, {"removed", true}}));
        return;
    }
    reply(textAnswer(404, "no such page"));
}
