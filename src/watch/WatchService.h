#pragma once

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "watch/DeliveryQueue.h"
#include "watch/EventLog.h"
#include "watch/WatchPoller.h"
#include "watch/WatchRuleFile.h"

struct WatchServiceConfig {
    std::filesystem::path stateFolder;  // where the rules live
    WatchConfig poll;
    std::vector<std::string> webhooks;
    std::vector<std::string> ntfyTopics;
    bool desktop = true;  // notices on the desktop when a session bus is there
    RetryPolicy retry;
    // Where to watch a room (the relay's /watch/ROOM, or its permanent address).
    std::function<std::string(const std::string& room)> linkFor;
    // Starts a recording of the room that ends with the programme; false when none started
    // (recording is off, or the room is being recorded already). Empty: rules cannot record.
    std::function<bool(const ProgrammeStarts::Start& programme, const std::string& rule)>
        startRecording;
    std::function<void(const std::string&)> say;  // one line for the operator
    // Every programme start seen, matching a rule or not.
    std::function<void(const ProgrammeStarts::Start&)> onProgramme;
};

// Watch rules at work: the rules' file, the one poller on a thread of its own, events raised
// once per programme start, and their deliveries with a history of the last ones.
class WatchService {
  public:
    WatchService(WatchServiceConfig config, WatchPageSource& pages);
    ~WatchService();
    WatchService(const WatchService&) = delete;
    WatchService& operator=(const WatchService&) = delete;

    // Starts the poller; it looks at once, then every interval.
    void start();
    void stop();

    WatchRuleStore& rules() { return rules_; }
    const EventLog& events() const { return log_; }
    // Delivers the event and keeps it in the history (a recording's events come this way).
    void raise(WatchEvent event);
    // A test event to every delivery; its id.
    std::string sendTest();
    // {"state", "backoffSeconds", "pageRequests", "looks", "rules", "deliveries": [...]}
    nlohmann::ordered_json status();
    std::vector<DeliveryQueue::Status> deliveries() const { return queue_->status(); }
    long long pageRequests() const;

  private:
    void run();

    const WatchServiceConfig config_;
    WatchRuleStore rules_;
    EventLog log_;
    std::unique_ptr<DeliveryQueue> queue_;
    mutable std::mutex mutex_;  // the poller's figures
    std::condition_variable wake_;
    bool stopping_ = false;
    std::unique_ptr<WatchPoller> poller_;
    std::thread thread_;
};

// The deliveries a configuration asks for, in order: webhooks, ntfy topics, the desktop.
std::vector<std::unique_ptr<EventDelivery>> deliveriesFor(const WatchServiceConfig& config);
