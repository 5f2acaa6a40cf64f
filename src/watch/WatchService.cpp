/*
 * Wires the rule store, the poller and the delivery queue together. The poller asks the store for
 * rules on each look, and calls back on each matching programme start; that start becomes a notice
 * event, a recording, or both. One thread runs the poller's step and then sleeps until the time
 * step returns or until stop. Events go out through raise to the queue.
 */
#include "watch/WatchService.h"

#include <nlohmann/json.hpp>

#include "watch/DesktopDelivery.h"
#include "watch/HttpDeliveries.h"

// Webhooks come first, then ntfy topics, then the desktop when it is asked for and available. A
// configuration with none of these gives no deliveries.
std::vector<std::unique_ptr<EventDelivery>> deliveriesFor(const WatchServiceConfig& config) {
    std::vector<std::unique_ptr<EventDelivery>> deliveries;
    for (const std::string& url : config.webhooks)
        deliveries.push_back(std::make_unique<WebhookDelivery>(url));
    for (const std::string& url : config.ntfyTopics)
        deliveries.push_back(std::make_unique<NtfyDelivery>(url));
    if (config.desktop && DesktopDelivery::available())
        deliveries.push_back(std::make_unique<DesktopDelivery>());
    return deliveries;
}

WatchService::WatchService(WatchServiceConfig config, WatchPageSource& pages)
    : config_(std::move(config)),
      rules_(config_.stateFolder),
      queue_(std::make_unique<DeliveryQueue>(deliveriesFor(config_), log_, config_.retry)) {
    // Rule file problems reach the operator through the same say callback as the poller's lines.
    if (config_.say) rules_.onProblem(config_.say);
    // The poller's callbacks capture this, so they are valid only while the service lives. The
    // destructor calls stop, which joins the thread first.
    poller_ = std::make_unique<WatchPoller>(
        config_.poll, pages, [this] { return rules_.rules(); },
        [this](const WatchRule& rule, const ProgrammeStarts::Start& start) {
            if (rule.notifies()) {
                WatchEvent event = newWatchEvent("programme-started");
                event.room = start.room;
                event.title = start.title;
                event.streamer = start.streamer;
                event.rule = rule.name;
                // The link is set here, or later by raise, which fills it only when it is still
                // empty.
                if (config_.linkFor) event.link = config_.linkFor(start.room);
                raise(std::move(event));
            }
            // The recording callback's result is not looked at here.
            if (rule.records() && config_.startRecording) config_.startRecording(start, rule.name);
        },
        [this](const std::string& line) {
            if (config_.say) config_.say(line);
        });
    if (config_.onProgramme) poller_->onEveryStart(config_.onProgramme);
}

WatchService::~WatchService() { stop(); }

void WatchService::start() {
    std::lock_guard lock(mutex_);
    // Starting twice, or after stop, does nothing, so a stopped service does not start again.
    if (thread_.joinable() || stopping_) return;
    thread_ = std::thread([this] { run(); });
}

void WatchService::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // The thread is joined before the queue stops, so the poller raises nothing after the queue
    // has stopped.
    if (thread_.joinable()) thread_.join();
    queue_->stop();
}

void WatchService::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const auto now = WatchPoller::Clock::now();
        // The mutex is released during the step, so stop can set stopping_ and notify while a look
        // is under way.
        lock.unlock();
        const auto next = poller_->step(now);
        lock.lock();
        // Returns early when stop sets stopping_, and otherwise at the time step returned.
        wake_.wait_until(lock, next, [this] { return stopping_; });
    }
}

void WatchService::raise(WatchEvent event) {
    // An event from elsewhere that names a room but has no link gets one from linkFor.
    if (event.link.empty() && config_.linkFor && !event.room.empty())
        event.link = config_.linkFor(event.room);
    queue_->send(event);
}

std::string WatchService::sendTest() {
    WatchEvent event = newWatchEvent("test");
    event.title = "Trovelin test notice";
    event.rule = "test";
    // The id is copied before the event is moved into raise.
    const std::string id = event.id;
    raise(std::move(event));
    return id;
}

long long WatchService::pageRequests() const { return poller_->pageRequests(); }

nlohmann::ordered_json WatchService::status() {
    nlohmann::ordered_json deliveries = nlohmann::ordered_json::array();
    for (const DeliveryQueue::Status& status : queue_->status()) {
        deliveries.push_back({{"to", status.delivery},
                              {"delivered", status.delivered},
                              {"failed", status.failed},
                              {"dropped", status.dropped},
                              {"failing", !status.lastFailure.empty()},
                              {"lastFailure", status.lastFailure}});
    }
    nlohmann::ordered_json json = {{"state", poller_->state()},
                                   {"backoffSeconds", poller_->backoff().count() / 1000},
                                   {"pageRequests", poller_->pageRequests()},
                                   {"looks", poller_->looks()}};
    // Reads the rules and problems through the store, which may read the file again.
    json["rules"] = rules_.rules().size();
    json["problems"] = rules_.problems();
    json["deliveries"] = std::move(deliveries);
    return json;
}
