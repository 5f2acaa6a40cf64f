// Page requests an hour that watch rules cost: 200 rules (half by page, half by room) over 16
// pages, against the fake service on 127.0.0.1, one simulated hour on the poller's own clock,
// at several intervals, and with the service answering 429 for a quarter of the hour.
//   build-bench/bench/watch_requests
#include <chrono>
#include <cstdio>

#include "support/FakeService.h"
#include "watch/ServicePages.h"
#include "watch/WatchPoller.h"

namespace {

using namespace std::chrono_literals;

std::string page(int number) {
    return R"({"data":{"data":[{"name":"主播","desc":"节目","sid":)" + std::to_string(number) +
           "}]}}";
}

std::vector<WatchRule> rules() {
    std::vector<WatchRule> made;
    std::string why;
    for (int i = 0; i < 200; ++i) {
        const std::string name = "rule" + std::to_string(i);
        made.push_back(i % 2 == 0
                           ? *makeWatchRule(name, {}, std::to_string(1 + i % 16), "x", "", why)
                           : *makeWatchRule(name, {std::to_string(1000 + i)}, "", "x", "", why));
    }
    return made;
}

void run(FakeService& service, ServicePages& source, std::chrono::milliseconds interval,
         bool refusals) {
    WatchConfig config;
    config.interval = interval;
    WatchPoller poller(
        config, source, [] { return rules(); }, [](const WatchRule&, const auto&) {},
        [](const std::string&) {}, 1);
    auto now = WatchPoller::Clock::now();
    const auto start = now;
    while (now - start < 1h) {
        const auto elapsed = now - start;
        if (refusals) service.setPageStatus(1, elapsed >= 15min && elapsed < 30min ? 429 : 0);
        now = std::max(now + 1ms, poller.step(now));
    }
    std::printf("interval %5.0f s%s: %5lld page requests in the hour, %4lld looks\n",
                interval.count() / 1000.0, refusals ? ", 429 for 15 min" : "",
                poller.pageRequests(), poller.looks());
    service.setPageStatus(1, 0);
}

}  // namespace

int main() {
    FakeService service;
    for (int p = 1; p <= 16; ++p) service.setPageAnswer(p, page(p));
    ServiceEndpoints endpoints;
    endpoints.pageHost = service.hostPort();
    ServicePages source(endpoints);
    std::printf("200 rules over 16 pages, budget 30 page requests a minute (1800 an hour)\n");
    for (const auto interval : {60000ms, 30000ms, 10000ms}) run(service, source, interval, false);
    run(service, source, 60000ms, true);
    return 0;
}
