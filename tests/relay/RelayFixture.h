#pragma once
// The relay in this process over real sockets, against the fake service.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "http/HttpRequest.h"
#include "relay/Relay.h"
#include "relay/server/AccessLog.h"
#include "relay/server/HttpServer.h"
#include "support/FakeService.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class RelayTest : public ::testing::Test {
  protected:
    ~RelayTest() override {
        stopRelay();
        setRequestsAborted(false);
    }

    void startRelay(RelayConfig config = {}, ServerLimits limits = {}) {
        const std::string upstream = upstreamHost.empty() ? service.hostPort() : upstreamHost;
        config.endpoints.hlsHost = upstream;
        config.endpoints.pageHost = upstream;
        config.fallbackHost = "relay.fallback:8866";
        if (!keepClientRate) config.clientRate = 0;  // every test client shares 127.0.0.1
        relay = std::make_unique<Relay>(config);
        relay->setAccessLog(accessLog);
        server = std::make_unique<HttpServer>(*relay, relay->stats(), "127.0.0.1", 0, threads,
                                              accessLog, limits);
        ASSERT_TRUE(server->listening()) << server->error();
        server->start();
    }
    // The order the program itself keeps: no new answers, then no upstream work.
    void stopRelay() {
        if (server) server->stop();
        if (relay) relay->stop();
        server.reset();
        relay.reset();
    }
    httplib::Client client() const {
        httplib::Client c("127.0.0.1", server->port());
        c.set_read_timeout(30, 0);
        return c;
    }
    httplib::Result get(const std::string& path, const httplib::Headers& headers = {}) const {
        return client().Get(path.c_str(), headers);
    }
    int upstreamRequestsFor(const std::string& room) const {
        int count = 0;
        for (const RecordedRequest& request : service.requests()) {
            if (request.target.rfind("/hls/new/get/" + room + "/", 0) == 0) ++count;
        }
        return count;
    }
    // Asks until the fake sees the room's next upstream request, or gives up after 10 s.
    bool askUntilResolvedAgain(const std::string& room, int seen) {
        const auto until = Clock::now() + 10s;
        while (Clock::now() < until) {
            get("/dl/yy1.php?t=" + room);
            if (upstreamRequestsFor(room) > seen) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    FakeService service;
    bool keepClientRate = false;
    int threads = 2;           // the relay's event loops
    std::string upstreamHost;  // the fake's unless set
    AccessLog* accessLog = nullptr;
    std::unique_ptr<Relay> relay;
    std::unique_ptr<HttpServer> server;
};

// A plain-text error body is one line.
inline void expectOneLine(const std::string& body) {
    ASSERT_FALSE(body.empty());
    EXPECT_EQ(body.back(), '\n');
    EXPECT_EQ(body.find('\n'), body.size() - 1) << body;
}
