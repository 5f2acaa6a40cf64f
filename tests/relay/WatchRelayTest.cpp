// Watch rules on the relay over real sockets: rules edited through the relay, a title change on
// the fake told once to a webhook that failed first, a rule that records one programme.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "files/RecordingSummary.h"
#include "relay/RelayFixture.h"
#include "support/ExternalTools.h"
#include "support/HookReceiver.h"
#include "support/TempDir.h"

namespace {

std::string page(const std::string& room, const std::string& title) {
    return R"({"data":{"data":[{"name":"主播","desc":")" + title + R"(","sid":)" + room + "}]}}";
}

class WatchRelayTest : public RelayTest {
  protected:
    RelayConfig watchConfig() const {
        RelayConfig config;
        config.stateFolder = state.path();
        config.watchInterval = 300ms;
        config.desktopNotices = false;
        config.deliveryRetry = RetryPolicy{3, 20ms};
        config.webhooks = {hook.url("/hook")};
        config.ntfyTopics = {ntfy.url("/trovelin")};
        config.tuners = 0;
        return config;
    }
    httplib::Result addRule(const nlohmann::json& rule, const httplib::Headers& headers = {}) {
        return client().Post("/watch-rules", headers, rule.dump(), "application/json");
    }
    nlohmann::json json(const std::string& path) {
        return nlohmann::json::parse(get(path)->body, nullptr, false);
    }
    // Waits (up to 30 s) until the poller has looked `more` times after now: the title the
    // fake shows now has been seen.
    bool looked(int more = 2) {
        const long long from = json("/watch-rules.json")["status"]["looks"];
        const auto until = Clock::now() + 30s;
        while (Clock::now() < until) {
            if (json("/watch-rules.json")["status"]["looks"].get<long long>() >= from + more)
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    // The hook's events of one type.
    std::vector<nlohmann::json> hookEvents(const std::string& type) {
        std::vector<nlohmann::json> events;
        for (const auto& request : hook.waitFor(0, 0s)) {
            const auto event = nlohmann::json::parse(request.body);
            if (event["type"] == type) events.push_back(event);
        }
        return events;
    }

    TempDir state;
    HookReceiver hook{{500}};
    HookReceiver ntfy;
};

TEST_F(WatchRelayTest, RulesAreEditedThroughTheRelayFromItsOwnPagesOnly) {
    startRelay(watchConfig());
    EXPECT_EQ(addRule({{"name", "films"}, {"pages", "1-2"}, {"title", "电影"}})->status, 201);
    EXPECT_EQ(addRule({{"name", "films"}, {"rooms", {"1"}}, {"title", "x"}})->status, 409);
    EXPECT_EQ(addRule({{"name", "bad"}, {"rooms", {"1"}}, {"title", "re:("}})->status, 400);
    EXPECT_EQ(
        addRule({{"name", "rec"}, {"rooms", {"1"}}, {"title", "x"}, {"action", "record"}})->status,
        400);  // this relay does not record
    EXPECT_EQ(client().Post("/watch-rules", "{}", "text/plain")->status, 415);
    EXPECT_EQ(addRule({{"name", "evil"}, {"rooms", {"1"}}, {"title", "x"}},
                      {{"Origin", "http://evil.example"}})
                  ->status,
              403);
    const auto listed = json("/watch-rules.json");
    ASSERT_EQ(listed["rules"].size(), 1u);
    EXPECT_EQ(listed["rules"][0]["pages"], "1-2");
    EXPECT_EQ(listed["rules"][0]["action"], "notify");
    EXPECT_TRUE(listed["mayChange"]);  // this machine, no keys: its page offers changes
    EXPECT_FALSE(listed["login"]);
    EXPECT_EQ(client().Delete("/watch-rules/films")->status, 200);
    EXPECT_EQ(client().Delete("/watch-rules/films")->status, 404);
    EXPECT_TRUE(json("/watch-rules.json")["rules"].empty());
    EXPECT_EQ(get("/watch-rules")->get_header_value("Content-Type"), "text/html; charset=utf-8");

    // The test notice reaches every delivery and the history.
    const auto test = client().Post("/watch-rules/test", "", "text/plain");
    ASSERT_EQ(test->status, 202);
    const std::string id = nlohmann::json::parse(test->body)["id"];
    EXPECT_EQ(ntfy.waitFor(1).size(), 1u);
    ASSERT_EQ(hook.waitFor(2).size(), 2u);  // the first answer was a 500
    EXPECT_EQ(hook.waitFor(2)[1].get_header_value("Idempotency-Key"), id);
    EXPECT_EQ(json("/events.json")["events"][0]["id"], id);
}

// The first look raises nothing; a change to a matching title raises one event, delivered once
// to the hook even after its first answer was a 500, and once to ntfy; a change that does not
// match raises none.
TEST_F(WatchRelayTest, ATitleChangeIsToldOnceToEveryDelivery) {
    service.setPageAnswer(1, page("1000", "warm-up"));
    startRelay(watchConfig());
    ASSERT_EQ(addRule({{"name", "finals"}, {"rooms", {"1000"}}, {"title", "final"}})->status, 201);
    ASSERT_TRUE(looked());
    EXPECT_EQ(hook.count(), 0u);

    service.setPageAnswer(1, page("1000", "The Final 决赛"));
    const auto posts = hook.waitFor(2);
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].get_header_value("Idempotency-Key"),
              posts[1].get_header_value("Idempotency-Key"));
    const auto event = nlohmann::json::parse(posts[1].body);
    EXPECT_EQ(event["type"], "programme-started");
    EXPECT_EQ(event["room"], "1000");
    EXPECT_EQ(event["title"], "The Final 决赛");
    EXPECT_EQ(event["rule"], "finals");
    EXPECT_NE(event["link"].get<std::string>().find("/watch/1000"), std::string::npos);
    const auto notes = ntfy.waitFor(1);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].body, "The Final 决赛 (主播)");

    service.setPageAnswer(1, page("1000", "news"));
    ASSERT_TRUE(looked()) << json("/status.json");
    EXPECT_EQ(hook.count(), 2u);
    EXPECT_EQ(ntfy.count(), 1u);
    const auto history = json("/events.json")["events"];
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0]["deliveries"].size(), 2u);
    const auto status = json("/status.json")["watch"];
    EXPECT_EQ(status["state"], "ok");
    EXPECT_EQ(status["deliveries"][0]["delivered"], 1);
}

// A hook that keeps failing is reported in /status.json; 429 from the service is said there
// too, and the rules come back when it answers.
TEST_F(WatchRelayTest, FailingHooksAndRefusalsShowInTheStatus) {
    service.setPageAnswer(1, page("1000", "x"));
    RelayConfig config = watchConfig();
    config.webhooks = {"http://127.0.0.1:1/hook-token-0123"};
    config.ntfyTopics = {"http://127.0.0.1:1/secret-topic"};
    config.deliveryRetry = RetryPolicy{1, 10ms};
    startRelay(config);
    ASSERT_EQ(addRule({{"name", "all"}, {"pages", "1"}, {"title", "x"}})->status, 201);
    client().Post("/watch-rules/test", "", "text/plain");
    const auto until = Clock::now() + 30s;
    nlohmann::json status;
    while (Clock::now() < until) {
        status = json("/status.json")["watch"];
        if (status["deliveries"][0]["failed"] == 1) break;
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(status["deliveries"][0]["failing"], true) << status;
    EXPECT_EQ(status["deliveries"][0]["lastFailure"], "unreachable") << status;
    EXPECT_EQ(status["deliveries"][0]["to"], "webhook http://127.0.0.1:1") << status;
    // A hook's path and an ntfy topic are secrets: no page a viewer reads shows them.
    for (const char* path : {"/status.json", "/watch-rules.json", "/events.json"}) {
        const std::string body = get(path)->body;
        EXPECT_EQ(body.find("hook-token"), std::string::npos) << path << ": " << body;
        EXPECT_EQ(body.find("secret-topic"), std::string::npos) << path << ": " << body;
    }

    service.setPageStatus(1, 429);
    while (Clock::now() < until && json("/status.json")["watch"]["state"] == "ok")
        std::this_thread::sleep_for(20ms);
    status = json("/status.json")["watch"];
    EXPECT_NE(status["state"].get<std::string>().find("429"), std::string::npos) << status;
    EXPECT_GE(status["backoffSeconds"], 0);
}

// A rule that records: the room's recording starts with the programme and ends with it, its
// sidecar saying so, and the hook hears of both.
TEST_F(WatchRelayTest, ARecordRuleRecordsOneProgramme) {
    if (liveTestSegments().empty()) GTEST_SKIP() << "ffmpeg could not make a test stream";
    service.setLiveStream("1000", liveTestSegments(), 300, 10);
    service.setPageAnswer(1, page("1000", "warm-up"));
    RelayConfig config = watchConfig();
    config.recording.folder = state.path() / "files";
    config.recording.stateFolder = state.path();
    config.recording.minFreeBytes = 0;
    config.recording.titleEvery = std::chrono::seconds(1);
    config.playlistLifetime = 200ms;
    std::filesystem::create_directories(config.recording.folder);
    startRelay(config);
    ASSERT_EQ(
        addRule({{"name", "finals"}, {"rooms", {"1000"}}, {"title", "final"}, {"action", "record"}})
            ->status,
        201);
    ASSERT_TRUE(looked());
    service.setPageAnswer(1, page("1000", "the final"));
    hook.waitFor(1);
    ASSERT_EQ(hookEvents("recording-started").size(), 1u);
    EXPECT_TRUE(hookEvents("programme-started").empty());  // record only: no notice

    // Some of the programme, then the next one.
    const auto running = Clock::now() + 30s;
    while (Clock::now() < running) {
        const auto list = json("/recordings.json");
        if (!list["running"].empty() && list["running"][0]["bytes"].get<long long>() > 0) break;
        std::this_thread::sleep_for(50ms);
    }
    service.setPageAnswer(1, page("1000", "news"));
    std::vector<nlohmann::json> finished;
    const auto until = Clock::now() + 60s;
    while (Clock::now() < until && (finished = hookEvents("recording-finished")).empty())
        hook.waitFor(hook.count() + 1, 1s);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0]["recording"]["endedBecause"], "programme");
    EXPECT_EQ(finished[0]["recording"]["title"], "the final");
    const auto list = json("/recordings.json");
    EXPECT_TRUE(list["running"].empty()) << list;
    ASSERT_EQ(list["finished"].size(), 1u);
    EXPECT_EQ(list["finished"][0]["endedBecause"], "programme");
}

}  // namespace
