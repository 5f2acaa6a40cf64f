// The poller against the fake service over real sockets, on a clock the test moves.
#include <gtest/gtest.h>

#include "support/FakeService.h"
#include "watch/ProgrammeStarts.h"
#include "watch/ServicePages.h"
#include "watch/WatchPoller.h"

namespace {

using namespace std::chrono_literals;
using Clock = WatchPoller::Clock;

std::string page(const std::vector<std::pair<std::string, std::string>>& rooms) {
    std::string items;
    for (const auto& [room, title] : rooms) {
        items += std::string(items.empty() ? "" : ",") + R"({"name":"主播)" + room +
                 R"(","desc":")" + title + R"(","sid":)" + room + "}";
    }
    return R"({"data":{"data":[)" + items + "]}}";
}

WatchRule rule(const std::string& name, std::vector<std::string> rooms, const std::string& pages,
               const std::string& title) {
    std::string why;
    auto made = makeWatchRule(name, std::move(rooms), pages, title, "notify", why);
    EXPECT_TRUE(made) << why;
    return *made;
}

class WatchPollerTest : public ::testing::Test {
  protected:
    WatchPoller& poller(WatchConfig config = {}) {
        made = std::make_unique<WatchPoller>(
            config, source, [this] { return rules; },
            [this](const WatchRule& r, const ProgrammeStarts::Start& start) {
                starts.push_back(r.name + " " + start.room + " " + start.title);
            },
            [this](const std::string& line) { said.push_back(line); }, 7);
        return *made;
    }

    FakeService service;
    ServicePages source{[this] {
        ServiceEndpoints endpoints;
        endpoints.pageHost = service.hostPort();
        endpoints.hlsHost = service.hostPort();
        return endpoints;
    }()};
    std::vector<WatchRule> rules;
    std::vector<std::string> starts;
    std::vector<std::string> said;
    std::unique_ptr<WatchPoller> made;
    Clock::time_point now = Clock::now();
};

// The first look raises nothing; a change to a matching title raises one start, and only
// once; a change to a title that does not match raises none; a room back on the air with a
// matching title starts again.
TEST_F(WatchPollerTest, RaisesOnePerProgrammeStartAndNoneOnTheFirstLook) {
    rules = {rule("finals", {"1000"}, "", "final")};
    service.setPageAnswer(1, page({{"1000", "the final, live"}, {"2000", "final too"}}));
    WatchPoller& watch = poller({.searchPages = 1});
    now = watch.step(now);
    EXPECT_TRUE(starts.empty());

    service.setPageAnswer(1, page({{"1000", "warm-up"}, {"2000", "final too"}}));
    now = watch.step(now);
    service.setPageAnswer(1, page({{"1000", "The Final"}, {"2000", "another final"}}));
    now = watch.step(now);
    now = watch.step(now);  // the same title again
    EXPECT_EQ(starts, std::vector<std::string>{"finals 1000 The Final"});

    service.setPageAnswer(1, page({{"1000", "news"}}));
    now = watch.step(now);
    service.setPageAnswer(1, page({}));  // off the air
    now = watch.step(now);
    service.setPageAnswer(1, page({{"1000", "news"}}));  // back, not matching
    now = watch.step(now);
    EXPECT_EQ(starts.size(), 1u);
    service.setPageAnswer(1, page({}));
    now = watch.step(now);
    service.setPageAnswer(1, page({{"1000", "final replay"}}));
    now = watch.step(now);
    EXPECT_EQ(starts.back(), "finals 1000 final replay");
    EXPECT_EQ(starts.size(), 2u);
}

// A room that moves across a page boundary while the pages are read, missing from one look,
// is still on the air: its unchanged title is no new programme. Two whole looks without it
// take it off the air, and its return is a start.
TEST(ProgrammeStartsTest, OneMissedLookIsNoEndOfTheProgramme) {
    const auto row = [](const char* room, const char* title) {
        return StreamerRow{GbkText(), GbkText(room), GbkText(title), GbkText(), GbkText()};
    };
    ProgrammeStarts starts;
    const auto look = [&](const std::vector<StreamerRow>& page2,
                          const std::vector<StreamerRow>& page3) {
        starts.beginLook();
        std::vector<ProgrammeStarts::Start> told = starts.observe(2, page2);
        for (auto& start : starts.observe(3, page3)) told.push_back(start);
        starts.endLook(true);
        return told.size();
    };
    EXPECT_EQ(look({row("1000", "film")}, {}), 0u);
    EXPECT_EQ(look({}, {}), 0u);                     // moved while the pages were read
    EXPECT_EQ(look({}, {row("1000", "film")}), 0u);  // on page 3 now, the same programme
    EXPECT_EQ(look({}, {}), 0u);
    EXPECT_EQ(look({}, {}), 0u);  // two whole looks without it: off the air
    EXPECT_EQ(look({row("1000", "film")}, {}), 1u);
}

// Rooms named by number are looked for from the first page on, and the search stops where the
// last of them is found; a room off the air is looked for on every page.
TEST_F(WatchPollerTest, RoomsByNumberCostOnlyThePagesUpToWhereTheyAre) {
    rules = {rule("a", {"1000"}, "", "final"), rule("b", {"2000"}, "", "final")};
    service.setPageAnswer(1, page({{"1000", "x"}}));
    service.setPageAnswer(2, page({{"2000", "x"}}));
    WatchPoller& watch = poller();
    now = watch.step(now);
    now = watch.step(now);
    EXPECT_EQ(watch.pageRequests(), 4);  // pages 1 and 2, twice
    service.setPageAnswer(2, page({}));
    now = watch.step(now);
    EXPECT_EQ(watch.pageRequests(), 4 + 16);
    service.setPageAnswer(2, page({{"2000", "final"}}));  // back on the air, matching
    now = watch.step(now);
    EXPECT_EQ(starts, std::vector<std::string>{"b 2000 final"});
}

// 429 doubles the wait before the next look, each time, up to the limit, said once; an
// answer brings the normal interval back.
TEST_F(WatchPollerTest, BacksOffWhileRefusedAndComesBackAfterAnAnswer) {
    rules = {rule("any", {}, "1", "x")};
    service.setPageAnswer(1, page({{"1000", "x"}}));
    WatchPoller& watch = poller({.interval = 60s, .longestBackoff = 300s});
    auto next = watch.step(now);
    EXPECT_GE(next - now, 48s);
    EXPECT_LE(next - now, 72s);  // ±20 %

    service.setPageStatus(1, 429);
    std::vector<std::chrono::seconds> waits;
    for (int i = 0; i < 4; ++i) {
        now = next;
        next = watch.step(now);
        waits.push_back(std::chrono::duration_cast<std::chrono::seconds>(next - now));
    }
    EXPECT_EQ(waits, (std::vector<std::chrono::seconds>{120s, 240s, 300s, 300s}));
    EXPECT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("429"), std::string::npos);
    EXPECT_NE(watch.state().find("429"), std::string::npos);

    service.setPageStatus(1, 0);
    now = next;
    next = watch.step(now);
    EXPECT_LE(next - now, 72s);
    EXPECT_EQ(watch.state(), "ok");
    EXPECT_EQ(said.size(), 2u);
}

// 200 rules over 16 pages looked at for ten minutes: one request per page per look, never
// beyond the budget, however often the looks are due.
TEST_F(WatchPollerTest, ManyRulesStayWithinTheRequestBudget) {
    for (int i = 0; i < 200; ++i) {
        const int first = 1 + i % 16;
        rules.push_back(i % 2 == 0
                            ? rule("p" + std::to_string(i), {}, std::to_string(first), "x")
                            : rule("r" + std::to_string(i), {std::to_string(1000 + i)}, "", "x"));
    }
    for (int p = 1; p <= 16; ++p) service.setPageAnswer(p, page({{std::to_string(p), "x"}}));
    const long long budget = 30 + 30 * 10;  // a full bucket, then 30 a minute
    for (const std::chrono::milliseconds interval : {60000ms, 5000ms}) {
        WatchPoller& watch = poller({.interval = interval, .pageRequestsPerMinute = 30});
        const Clock::time_point start = now;
        while (now - start < 10min) now = std::max(now + 1ms, watch.step(now));
        EXPECT_LE(watch.pageRequests(), budget) << interval.count();
        if (interval == 60000ms) {
            EXPECT_EQ(watch.pageRequests(), 16 * watch.looks());  // each page once a look
        } else {
            EXPECT_GE(watch.pageRequests(), budget * 9 / 10);  // the budget, not the looks, binds
        }
    }
}

}  // namespace
