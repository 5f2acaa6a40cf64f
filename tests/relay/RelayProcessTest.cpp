// trovelin-relay run as a user runs it: signals and a descriptor limit.
#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "support/ChildProcess.h"
#include "support/FakeService.h"
#include "support/LoopbackSocket.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Starts the relay on a free port against the fake; gives its port, 0 when it did not start.
int startRelay(ChildProcess& relay) {
    const std::string said = relay.readErrorUntil("connections\n", 10s);
    std::smatch port;
    if (!std::regex_search(said, port, std::regex("listening on 127\\.0\\.0\\.1:(\\d+)"))) return 0;
    return std::stoi(port[1]);
}

std::vector<std::string> relayArguments(const FakeService& service,
                                        std::vector<std::string> more = {}) {
    std::vector<std::string> arguments{
        "--listen",    "127.0.0.1:0",      "--hls-host", service.hostPort(),
        "--page-host", service.hostPort(), "--threads",  "2"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

TEST(RelayProcess, SigtermEndsItPromptlyEvenDuringAPageScript) {
    FakeService service;
    service.setPageAnswer(1, "(function () { while (true) {} })()");
    ChildProcess relay(TROVELIN_RELAY_PATH, relayArguments(service));
    const int port = startRelay(relay);
    ASSERT_GT(port, 0);
    auto playlist = std::async(std::launch::async, [port] {
        httplib::Client client("127.0.0.1", port);
        return client.Get("/playlist.m3u?pages=1");
    });
    while (service.requests().empty()) std::this_thread::sleep_for(5ms);
    const auto signalled = Clock::now();
    relay.signal(SIGTERM);
    EXPECT_EQ(relay.waitFor(10s), 0);
    // The page's script budget is 10 s; the stop does not wait for it.
    EXPECT_LT(Clock::now() - signalled, 2s);
    playlist.wait();
}

struct FullCase {
    const char* name;
    std::vector<std::string> options;
};

TEST(RelayProcess, OutOfDescriptorsItIdlesAndServesAgainOnceClientsLeave) {
    FakeService service;
    const std::vector<FullCase> cases = {
        {"at its own cap", {}},
        {"when accept finds no descriptor", {"--max-connections", "100000"}},
    };
    for (const FullCase& row : cases) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> options = row.options;
        options.insert(options.end(), {"--read-timeout", "120"});
        ChildProcess relay(TROVELIN_RELAY_PATH, relayArguments(service, options), 64);
        const int port = startRelay(relay);
        ASSERT_GT(port, 0);
        const std::string request = "GET /healthz HTTP/1.1\r\nHost: relay\r\n\r\n";
        std::vector<std::unique_ptr<LoopbackSocket>> held;
        std::unique_ptr<LoopbackSocket> waiting;
        while (held.size() < 200) {
            auto socket = std::make_unique<LoopbackSocket>(port);
            ASSERT_TRUE(socket->connected());
            socket->send(request);
            if (socket->readUntil("ok\n", 1500ms).find("ok\n") == std::string::npos) {
                waiting = std::move(socket);  // queued by the kernel, not taken by the relay
                break;
            }
            held.push_back(std::move(socket));
        }
        ASSERT_TRUE(waiting) << "never full";
        EXPECT_GT(held.size(), 10u);
        // Full, it waits for a close instead of trying accept again and again.
        const double before = relay.cpuSeconds();
        std::this_thread::sleep_for(1s);  // a window to measure, not a wait for an event
        EXPECT_LT(relay.cpuSeconds() - before, 0.2);
        held.erase(held.begin(), held.begin() + 2);
        EXPECT_NE(waiting->readUntil("ok\n", 5s).find("200 OK"), std::string::npos);
        LoopbackSocket fresh(port);
        fresh.send(request);
        EXPECT_NE(fresh.readUntil("ok\n", 5s).find("200 OK"), std::string::npos);
    }
}

}  // namespace
