// Deliveries over real sockets: a webhook receiver that fails first, an ntfy stand-in.
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "support/HookReceiver.h"
#include "watch/DeliveryQueue.h"
#include "watch/HttpDeliveries.h"

namespace {

using namespace std::chrono_literals;

WatchEvent programme() {
    WatchEvent event = newWatchEvent("programme-started");
    event.room = "1000";
    event.title = "决赛 The Final";
    event.streamer = "主播";
    event.rule = "finals";
    event.link = "http://relay.lan:8866/watch/1000";
    return event;
}

// A hook that fails with a 500 gets the same event again, same id, and it is logged as
// delivered on the second try; ntfy gets the title with a click to the watch page.
TEST(Deliveries, AFailedHookIsRetriedWithTheSameIdAndNtfyGetsTheTitle) {
    HookReceiver hook({500});
    HookReceiver ntfy;
    EventLog log;
    std::vector<std::unique_ptr<EventDelivery>> deliveries;
    deliveries.push_back(std::make_unique<WebhookDelivery>(hook.url("/hook?token=secret")));
    deliveries.push_back(std::make_unique<NtfyDelivery>(ntfy.url("/trovelin")));
    DeliveryQueue queue(std::move(deliveries), log, RetryPolicy{3, 10ms});
    const WatchEvent event = programme();
    queue.send(event);

    const auto posts = hook.waitFor(2);
    ASSERT_EQ(posts.size(), 2u);
    for (const auto& post : posts) {
        EXPECT_EQ(post.get_header_value("Idempotency-Key"), event.id);
        EXPECT_EQ(post.get_header_value("Content-Type"), "application/json");
        const auto json = nlohmann::json::parse(post.body);
        EXPECT_EQ(json["id"], event.id);
        EXPECT_EQ(json["type"], "programme-started");
        EXPECT_EQ(json["room"], "1000");
        EXPECT_EQ(json["title"], "决赛 The Final");
        EXPECT_EQ(json["rule"], "finals");
    }
    const auto notes = ntfy.waitFor(1);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].body, "决赛 The Final (主播)");
    EXPECT_EQ(notes[0].get_header_value("Click"), event.link);
    EXPECT_EQ(notes[0].get_header_value("Title").rfind("=?UTF-8?B?", 0), 0u);
    queue.stop();
    EXPECT_EQ(hook.count(), 2u);  // delivered: never sent again

    const auto history = nlohmann::json::parse(log.json())["events"];
    ASSERT_EQ(history.size(), 1u);
    for (const auto& delivery : history[0]["deliveries"]) {
        EXPECT_EQ(delivery["outcome"], "delivered") << delivery;
        EXPECT_EQ(delivery["tries"],
                  delivery["to"].get<std::string>().starts_with("webhook") ? 2 : 1);
        EXPECT_EQ(delivery["to"].get<std::string>().find("secret"), std::string::npos);
    }
}

// A hook that always fails is tried four times in all, reported failing, and holds up
// neither the other delivery nor the sender.
TEST(Deliveries, AHookThatKeepsFailingIsReportedAndHoldsUpNothing) {
    HookReceiver broken(std::vector<int>(9, 500));
    HookReceiver ntfy;
    EventLog log;
    std::vector<std::unique_ptr<EventDelivery>> deliveries;
    deliveries.push_back(std::make_unique<WebhookDelivery>(broken.url("/hook")));
    deliveries.push_back(std::make_unique<NtfyDelivery>(ntfy.url("/t")));
    DeliveryQueue queue(std::move(deliveries), log, RetryPolicy{3, 10ms});
    queue.send(programme());
    queue.send(programme());
    EXPECT_EQ(ntfy.waitFor(2).size(), 2u);
    EXPECT_EQ(broken.waitFor(8).size(), 8u);
    queue.stop();
    const auto status = queue.status();
    EXPECT_EQ(status[0].failed, 2);
    EXPECT_EQ(status[0].lastFailure, "500");
    EXPECT_EQ(status[1].delivered, 2);
    EXPECT_EQ(broken.count(), 8u);  // three retries each, no more
}

// A receiver that says more than anyone reads (a 1 MB page after its 200) has the event: the
// status decides, the body is let go at a bound, and the event is sent once.
TEST(Deliveries, ALongAnswerStillDelivers) {
    HookReceiver talkative({}, 1 << 20);
    EventLog log;
    std::vector<std::unique_ptr<EventDelivery>> deliveries;
    deliveries.push_back(std::make_unique<WebhookDelivery>(talkative.url("/hook")));
    DeliveryQueue queue(std::move(deliveries), log, RetryPolicy{3, 10ms});
    queue.send(programme());
    EXPECT_EQ(talkative.waitFor(1).size(), 1u);
    queue.stop();
    EXPECT_EQ(queue.status()[0].delivered, 1);
    EXPECT_EQ(talkative.count(), 1u);
}

// Whoever follows the log (trovelin-cli watch run) gets every event, the 201st and after too,
// though the log keeps only the last 200.
TEST(EventLogTest, TheNewEventsAreGivenPastWhatTheLogKeeps) {
    EventLog log(200);
    std::uint64_t seen = 0;
    for (int i = 0; i < 250; ++i) log.add(newWatchEvent("test"));
    EXPECT_EQ(log.since(seen).size(), 200u);  // the oldest 50 left before the look
    EXPECT_TRUE(log.since(seen).empty());
    for (int round = 0; round < 3; ++round) {
        WatchEvent event = newWatchEvent("programme-started");
        event.room = std::to_string(round);
        log.add(event);
        const std::vector<std::string> fresh = log.since(seen);
        ASSERT_EQ(fresh.size(), 1u);
        EXPECT_NE(fresh[0].find("\"room\":\"" + std::to_string(round) + "\""), std::string::npos);
    }
}

}  // namespace
