// The relay against clients and answers that no well-behaved peer sends: every one ends in a
// defined answer, within bounds, and the relay serves on.

#include <future>
#include <vector>

#include "relay/RelayFixture.h"
#include "support/LoopbackSocket.h"

namespace {

// A page of `rooms` rooms whose titles are `titleBytes` long.
std::string bigPage(int rooms, std::size_t titleBytes) {
    // Builds the page JSON by appending one entry per room, with a comma before every entry after
    // the first. For example, rooms=2 and titleBytes=1 give
    // {"data":{"data":[{"name":"n","desc":"t","sid":1},{"name":"n","desc":"t","sid":2}]}}.
    std::string json = R"({"data":{"data":[)";
    for (int i = 1; i <= rooms; ++i) {
        if (i > 1) json += ',';
        json += R"({"name":"n","desc":")" + std::string(titleBytes, 't') + R"(","sid":)" +
                std::to_string(i) + "}";
    }
    return json + "]}}";
}

// A complete raw request, ended by its empty line, for tests that speak over a bare socket and
// wait for the "ok\n" body.
const std::string kHealthz = "GET /healthz HTTP/1.1\r\nHost: relay\r\n\r\n";

// The 100 pipelined playlist requests queue far more answer bytes than a client that never reads
// will take, so the relay's writes stall until the 500 ms write deadline closes the connection.
TEST_F(RelayTest, AClientThatNeverReadsIsDroppedAtTheWriteDeadline) {
    ServerLimits limits;
    limits.writeTimeout = 500ms;
    startRelay({}, limits);
    service.setPageAnswer(1, bigPage(2000, 200));  // a playlist of about half a megabyte
    LoopbackSocket reader(server->port(), 4096);
    std::string requests;
    for (int i = 0; i < 100; ++i)
        requests += "GET /playlist.m3u?pages=1 HTTP/1.1\r\nHost: r\r\n\r\n";
    ASSERT_TRUE(reader.send(requests));
    while (service.requests().empty()) std::this_thread::sleep_for(5ms);
    // The loop above waits until the fake has seen a request, which shows the relay has taken this
    // connection before it is counted as the single open one.
    ASSERT_EQ(relay->stats().openConnections(), 1);
    // Without a write deadline the connection would stay open for as long as it never reads.
    const auto until = Clock::now() + 20s;
    while (relay->stats().openConnections() > 0 && Clock::now() < until) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(relay->stats().openConnections(), 0);
    // A dropped client must leave the relay still answering.
    EXPECT_EQ(get("/healthz")->status, 200);
}

TEST_F(RelayTest, AtTheConnectionCapNewClientsWaitUntilOneCloses) {
    ServerLimits limits;
    limits.maxConnections = 3;
    startRelay({}, limits);
    std::vector<std::unique_ptr<LoopbackSocket>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<LoopbackSocket>(server->port()));
        ASSERT_TRUE(held.back()->send(kHealthz));
        ASSERT_NE(held.back()->readUntil("ok\n", 5s).find("200 OK"), std::string::npos);
    }
    // All three slots are held, since each held socket got its answer and stays open.
    LoopbackSocket waiting(server->port());  // the kernel queues it; the relay does not take it
    ASSERT_TRUE(waiting.send(kHealthz));
    // No answer within 300 ms shows the relay does not take a fourth connection at the cap of 3.
    EXPECT_EQ(waiting.readUntil("ok\n", 300ms), "");
    // Closing the first held socket frees a slot, so the waiting client is then taken and
    // answered.
    held.front().reset();
    EXPECT_NE(waiting.readUntil("ok\n", 5s).find("200 OK"), std::string::npos);
}

TEST_F(RelayTest, PageNumbersBeyondTheMaximumAreRefused) {
    startRelay();
    for (const char* pages :
         {"2147483647", "65", "2147483647-2147483647", "1-2147483647", "99999999999", "64-65"}) {
        SCOPED_TRACE(pages);
        const auto refused = get(std::string("/playlist.m3u?pages=") + pages);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 400);
        expectOneLine(refused->body);
    }
    EXPECT_TRUE(service.requests().empty());  // nothing went upstream
    EXPECT_EQ(get("/playlist.m3u?pages=64")->status, 200);
    RelayConfig higher;
    higher.maxPage = 100;
    // The server is stopped before it is replaced, so that 65 can be tried under maxPage = 100.
    stopRelay();
    startRelay(higher);
    EXPECT_EQ(get("/playlist.m3u?pages=65")->status, 200);
}

TEST_F(RelayTest, AddressesTooLongForAHeaderAndHugeAnswersEndIn502) {
    startRelay();
    // Room 1 gives an address of 30000 bytes and room 2 one of 70000 bytes. Room 3 streams 10u <<
    // 20 = 10485760 bytes.
    const std::string longAddress = "http:\\/\\/cdn\\/" + std::string(30000, 'a');
    service.setRoomAnswer("1", "jsonp3({\"hls\":\"" + longAddress + "\",\"code\":0})");
    service.setRoomAnswer(
        "2", "jsonp3({\"hls\":\"http:\\/\\/cdn\\/" + std::string(70000, 'b') + "\",\"code\":0})");
    service.setHugeRoomAnswer("3", 10u << 20);
    for (const char* room : {"1", "2", "3"}) {
        SCOPED_TRACE(room);
        const auto answer = get(std::string("/dl/yy1.php?t=") + room);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 502);
        EXPECT_FALSE(answer->has_header("Location"));
        expectOneLine(answer->body);
    }
    // The 10 MB answer was given up soon after the 64 KiB limit, not read whole.
    EXPECT_LT(service.streamedBytes(), 4u << 20);
    // Room 4 has no set answer. Its 302 shows the relay resolves rooms normally after those
    // failures.
    EXPECT_EQ(get("/dl/yy1.php?t=4")->status, 302);
}

TEST_F(RelayTest, OneClientsFloodNeitherHoldsEverySlotNorGoesAheadOfAnother) {
    RelayConfig config;
    config.maxUpstream = 16;
    config.clientUpstream = 4;
    ServerLimits limits;
    limits.trustedProxies = {"127.0.0.1"};
    startRelay(config, limits);
    // The 150 ms answer delay keeps the flood's upstream slots busy while the other client asks.
    service.setAnswerDelayMs(150);
    std::vector<std::unique_ptr<LoopbackSocket>> flood;
    for (int room = 1000; room < 1060; ++room) {
        flood.push_back(std::make_unique<LoopbackSocket>(server->port()));
        flood.back()->send("GET /dl/yy1.php?t=" + std::to_string(room) +
                           " HTTP/1.1\r\nHost: r\r\nX-Forwarded-For: 10.0.0.1\r\n\r\n");
    }
    while (service.requests().size() < 4) std::this_thread::sleep_for(5ms);
    const auto other = get("/dl/yy1.php?t=7", {{"X-Forwarded-For", "10.9.9.9, 10.0.0.2"}});
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 302);
    // The flood held at most its four slots, so the other client's room went up at once.
    EXPECT_LE(service.maxConcurrentRequests(), 5);
    std::size_t position = 0;
    const std::vector<RecordedRequest> seen = service.requests();
    while (position < seen.size() && seen[position].target.find("/get/7/") == std::string::npos) {
        ++position;
    }
    // Room 7 must appear among the first 12 upstream requests, not queued behind the 60 flooded
    // rooms.
    EXPECT_LT(position, 12u);
    for (auto& socket : flood) {
        // Each flooded request is still answered in time, only delayed.
        EXPECT_NE(socket->readUntil("\r\n\r\n", 20s).find("302 Found"), std::string::npos);
    }
}

TEST_F(RelayTest, FreshWorkBeyondAClientsBudgetIsAnswered429) {
    keepClientRate = true;
    RelayConfig config;
    // A burst of 3 allows rooms 1 to 3. Room 4 is then refused until the rate refills the budget.
    config.clientRate = 0.5;
    config.clientBurst = 3;
    ServerLimits limits;
    limits.trustedProxies = {"127.0.0.1"};
    startRelay(config, limits);
    const httplib::Headers one{{"X-Forwarded-For", "10.0.0.1"}};
    for (const char* room : {"1", "2", "3"})
        EXPECT_EQ(get(std::string("/dl/yy1.php?t=") + room, one)->status, 302);
    const auto refused = get("/dl/yy1.php?t=4", one);
    EXPECT_EQ(refused->status, 429);
    EXPECT_GE(std::stoi(refused->get_header_value("Retry-After")), 1);
    expectOneLine(refused->body);
    // A playlist is fresh upstream work too, so it draws on the same spent budget.
    EXPECT_EQ(get("/playlist.m3u?pages=1", one)->status, 429);
    // Cached answers cost nothing, and other clients have budgets of their own.
    EXPECT_EQ(get("/dl/yy1.php?t=1", one)->status, 302);
    EXPECT_EQ(get("/dl/yy1.php?t=4", {{"X-Forwarded-For", "10.0.0.2"}})->status, 302);
    EXPECT_EQ(upstreamRequestsFor("4"), 1);
}

TEST_F(RelayTest, AnUnreachableServiceIsAnOutageNotAnOfflineRoom) {
    // Nothing listens on this port, so every upstream connection fails.
    upstreamHost = "127.0.0.1:" + std::to_string(closedLoopbackPort());
    startRelay();
    for (const char* path : {"/dl/yy1.php?t=1", "/playlist.m3u?pages=1", "/"}) {
        SCOPED_TRACE(path);
        const auto answer = get(path);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 502);
        EXPECT_NE(answer->body.find("unreachable"), std::string::npos) << answer->body;
    }
    // Health needs no upstream and stays 200 during the outage.
    EXPECT_EQ(get("/healthz")->status, 200);
}

TEST_F(RelayTest, ADeadlinePassedIs504) {
    const HttpLimits saved = httpLimits();
    HttpLimits shorter = saved;
    // A 1 s total limit against the fake's 3000 ms delay forces the deadline.
    shorter.totalTimeoutSeconds = 1;
    setHttpLimits(shorter);
    startRelay();
    service.setAnswerDelayMs(3000);
    const auto answer = get("/dl/yy1.php?t=1");
    // The saved limits are restored before any ASSERT can return early, so later tests never
    // inherit the shorter deadline.
    setHttpLimits(saved);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 504);
    EXPECT_NE(answer->body.find("timeout"), std::string::npos);
}

TEST_F(RelayTest, WhileTheServiceIsDownKeptPagesAreServedAndItsReturnIsSeenSoon) {
    RelayConfig config;
    config.playlistLifetime = 0ms;  // every playlist asks the service again
    startRelay(config);
    // Room sid 11 must appear in the page-1 playlist as the "t=11" entry checked later.
    service.setPageAnswer(1, R"({"data":{"data":[{"name":"a","desc":"A","sid":11}]}})");
    ASSERT_EQ(get("/playlist.m3u?pages=1")->status, 200);

    service.setServiceDown(true);
    EXPECT_EQ(get("/dl/yy1.php?t=5")->status, 502);
    // Page 1 had a good answer before the outage, so it is served from the kept copy even though
    // its lifetime has passed.
    const auto stale = get("/playlist.m3u?pages=1");
    EXPECT_EQ(stale->status, 200);
    EXPECT_NE(stale->body.find("t=11\n"), std::string::npos);
    const auto missing = get("/playlist.m3u?pages=2");  // never had a good answer
    EXPECT_EQ(missing->status, 502);
    EXPECT_NE(missing->body.find("http-503"), std::string::npos);
    const std::string status = get("/status.json")->body;
    // The status page reports the kept page's age and the upstream trouble.
    EXPECT_NE(status.find(R"({"page":1,"ageSeconds":)"), std::string::npos) << status;
    EXPECT_NE(status.find(R"("trouble":"http-503")"), std::string::npos) << status;

    service.setServiceDown(false);
    const auto back = Clock::now();
    while (get("/dl/yy1.php?t=5")->status != 302 && Clock::now() - back < 10s) {
        std::this_thread::sleep_for(50ms);
    }
    // The 2500 ms and 5500 ms bounds leave half a second of margin over the 2 s and 5 s periods.
    EXPECT_LE(Clock::now() - back, 2500ms);  // an outage is kept at most 2 s
    while (get("/playlist.m3u?pages=2")->status != 200 && Clock::now() - back < 10s) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_LE(Clock::now() - back, 5500ms);  // a failed page is asked again within 5 s
}

TEST_F(RelayTest, TransferCodingsThatDoNotEndInChunkedAreRefused) {
    startRelay();
    // Each coding either lacks chunked or does not end with it, so the body's framing is unknown
    // and the relay must answer 400 and close.
    for (const char* coding : {"xchunked", "chunked, identity", "gzip", "identity"}) {
        SCOPED_TRACE(coding);
        LoopbackSocket socket(server->port());
        // The bytes after the head must never be taken for a second request.
        socket.send(std::string("GET /healthz HTTP/1.1\r\nHost: r\r\nTransfer-Encoding: ") +
                    coding + "\r\n\r\n" + kHealthz);
        EXPECT_TRUE(socket.readUntilClosed(5s));
        EXPECT_EQ(socket.received().rfind("HTTP/1.1 400", 0), 0u) << socket.received();
        // A second status line would mean the appended health request was served.
        EXPECT_EQ(socket.received().find("HTTP/1.1", 1), std::string::npos);
    }
    LoopbackSocket chunked(server->port());
    // The coding list ends in chunked, and the empty terminating chunk ends the body, so the
    // request is accepted.
    chunked.send(
        "GET /healthz HTTP/1.1\r\nHost: r\r\nTransfer-Encoding: gzip, chunked\r\n\r\n"
        "0\r\n\r\n");
    EXPECT_EQ(chunked.readUntil("ok\n", 5s).rfind("HTTP/1.1 200", 0), 0u);
}

}  // namespace
