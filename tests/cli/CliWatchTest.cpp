// trovelin-cli watch as a user runs it: rules from the shell, and the poller without a relay
// telling a webhook receiver.
#include <gtest/gtest.h>

#include <algorithm>

#include <csignal>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/ChildProcess.h"
#include "support/ExternalTools.h"
#include "support/FakeService.h"
#include "support/HookReceiver.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;

std::string page(const std::string& title) {
    return R"({"data":{"data":[{"name":"主播","desc":")" + title + R"(","sid":1000}]}})";
}

class CliWatchTest : public ::testing::Test {
  protected:
    CommandRun watch(const std::string& arguments) {
        return runCommand(std::string(TROVELIN_CLI_PATH) + " watch --state-dir '" +
                          state.path().string() + "' " + arguments);
    }
    // Waits up to 30 s until the fake was asked for page 1 more than `seen` times.
    bool pageAskedBeyond(int seen) {
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < until) {
            if (service.pageRequests(1) > seen) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    FakeService service;
    TempDir state;
};

TEST_F(CliWatchTest, RulesAreAddedListedAndRemovedFromTheShell) {
    EXPECT_EQ(watch("add films --pages 1-4 --title 电影").status, 0);
    EXPECT_EQ(
        watch("add finals --room 1000 --room 2000 --title 're:final|决赛' --action both").status,
        0);
    const CommandRun taken = watch("add films --room 1 --title x");
    EXPECT_EQ(taken.status, 1);
    EXPECT_NE(taken.output.find("exists"), std::string::npos) << taken.output;
    EXPECT_EQ(watch("add broken --room 1 --title 're:('").status, 2);
    EXPECT_EQ(watch("add neither --title x").status, 2);
    EXPECT_EQ(watch("add both --room 1 --pages 2 --title x").status, 2);
    const CommandRun list = watch("list");
    EXPECT_EQ(list.output,
              "films\tpages 1-4\t电影\tnotify\nfinals\trooms 1000 2000\tre:final|决赛\tboth\n");
    EXPECT_EQ(watch("remove films").status, 0);
    EXPECT_EQ(watch("remove films").status, 1);
    EXPECT_EQ(watch("list").output, "finals\trooms 1000 2000\tre:final|决赛\tboth\n");
    const CommandRun nowhere = watch("test --no-desktop-notices");
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_NE(nowhere.output.find("nowhere"), std::string::npos) << nowhere.output;
}

// Twenty shells adding a rule at once keep all twenty: each read, change and write is under
// the file's lock. A typo in the file is named by line and column, and no command rewrites it.
TEST_F(CliWatchTest, ParallelAddsKeepEveryRuleAndATypoIsNeverRewritten) {
    std::string adds;
    for (int i = 0; i < 20; ++i) {
        adds += std::string(TROVELIN_CLI_PATH) + " watch --state-dir '" + state.path().string() +
                "' add rule" + std::to_string(i) + " --room 1000 --title x & ";
    }
    ASSERT_TRUE(runCommand(adds + "wait").succeeded());
    const CommandRun list = watch("list");
    ASSERT_EQ(list.status, 0) << list.output;
    EXPECT_EQ(std::count(list.output.begin(), list.output.end(), '\n'), 20) << list.output;

    std::string text = state.read("watch-rules.json");
    const std::size_t comma = text.find("},");
    ASSERT_NE(comma, std::string::npos);
    text.erase(comma + 1, 1);  // one comma gone, as a hand edit does
    state.write("watch-rules.json", text);
    for (const char* command : {"list", "add another --room 1 --title y", "remove rule3"}) {
        SCOPED_TRACE(command);
        const CommandRun run = watch(command);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find("watch-rules.json: line "), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(", column "), std::string::npos) << run.output;
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
    }
    EXPECT_EQ(state.read("watch-rules.json"), text);
}

TEST_F(CliWatchTest, TestSendsToEveryDeliveryAndSaysHowEachWent) {
    HookReceiver hook;
    const CommandRun run = watch("test --no-desktop-notices --webhook " + hook.url("/hook") +
                                 " --webhook http://127.0.0.1:1/none");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("webhook " + hook.url("") + "\tdelivered"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("webhook http://127.0.0.1:1\tfailed: unreachable"), std::string::npos)
        << run.output;
    ASSERT_EQ(hook.count(), 1u);
    EXPECT_EQ(nlohmann::json::parse(hook.waitFor(1)[0].body)["type"], "test");
}

// The poller without a relay: the first look tells nothing, a matching title change is told
// once, and SIGTERM ends it cleanly.
TEST_F(CliWatchTest, RunTellsAWebhookOfAProgrammeStartOnce) {
    HookReceiver hook;
    service.setPageAnswer(1, page("warm-up"));
    ASSERT_EQ(watch("add finals --room 1000 --title final").status, 0);
    ChildProcess poller(TROVELIN_CLI_PATH,
                        {"watch", "--state-dir", state.path().string(), "run", "--watch-seconds",
                         "5", "--no-desktop-notices", "--webhook", hook.url("/hook"), "--page-host",
                         service.hostPort(), "--hls-host", service.hostPort()});
    ASSERT_TRUE(pageAskedBeyond(0));
    service.setPageAnswer(1, page("The Final"));
    const auto posts = hook.waitFor(1);
    ASSERT_EQ(posts.size(), 1u);
    const auto event = nlohmann::json::parse(posts[0].body);
    EXPECT_EQ(event["type"], "programme-started");
    EXPECT_EQ(event["title"], "The Final");
    EXPECT_EQ(event["rule"], "finals");
    EXPECT_NE(event["link"].get<std::string>().find("t=1000"), std::string::npos) << event;
    ASSERT_TRUE(pageAskedBeyond(service.pageRequests(1)));  // one more look: nothing new
    EXPECT_EQ(hook.count(), 1u);
    poller.signal(SIGTERM);
    EXPECT_EQ(poller.waitFor(20s), 0);
}

}  // namespace
