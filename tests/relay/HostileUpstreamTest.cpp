// The relay against upstreams and clients that lie, flood or churn: what reaches a client's
// connection is only what the relay announced, its work stays bounded and off the event
// loops, and its budgets charge who caused the work.
#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "RelayFixture.h"
#include "support/LoopbackSocket.h"
#include "support/RawServer.h"

namespace {

std::string chunk(const std::string& bytes) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
    return size + bytes + "\r\n";
}

// One response off the front of `wire`: its head and its body as framed by the head.
struct WireAnswer {
    std::string head;
    std::string body;
    bool whole = false;  // the framing said where it ends, and it ended there
};
WireAnswer takeAnswer(std::string& wire) {
    WireAnswer answer;
    const std::size_t headEnd = wire.find("\r\n\r\n");
    if (headEnd == std::string::npos) return answer;
    answer.head = wire.substr(0, headEnd + 2);
    std::size_t at = headEnd + 4;
    static const std::regex length("\r\nContent-Length: (\\d+)\r\n", std::regex::icase);
    std::smatch match;
    if (answer.head.find("Transfer-Encoding: chunked") != std::string::npos) {
        while (true) {
            const std::size_t line = wire.find("\r\n", at);
            if (line == std::string::npos) return answer;
            const std::size_t size = std::stoul(wire.substr(at, line - at), nullptr, 16);
            if (size == 0) {
                at = line + 4;
                break;
            }
            answer.body += wire.substr(line + 2, size);
            at = line + 2 + size + 2;
        }
        answer.whole = at <= wire.size();
    } else if (std::regex_search(answer.head, match, length)) {
        const std::size_t size = std::stoul(match[1]);
        answer.body = wire.substr(at, size);
        answer.whole = wire.size() >= at + size;
        at += size;
    }
    wire.erase(0, std::min(at, wire.size()));
    return answer;
}

class HostileUpstreamTest : public RelayTest {
  protected:
    // Room 300's playlist, on the fake, lists one segment at `segmentUrl`.
    void playlistOf(const std::string& segmentUrl) {
        service.setMediaFile("h/index.m3u8",
                             "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\n" + segmentUrl + "\n",
                             "application/vnd.apple.mpegurl");
        service.setRoomAddress("300", service.baseUrl() + "/media/h/index.m3u8");
    }
    // The relay path of room 300's one segment.
    std::string segmentPath() {
        const auto playlist = get("/live/300.m3u8");
        EXPECT_TRUE(playlist);
        if (!playlist) return {};
        EXPECT_EQ(playlist->status, 200) << playlist->body;
        const std::size_t at = playlist->body.find("/live/300/m/");
        EXPECT_NE(at, std::string::npos) << playlist->body;
        if (at == std::string::npos) return {};
        return playlist->body.substr(at, playlist->body.find('\n', at) - at);
    }
    // The segment and then /healthz asked on one keep-alive connection; all that came back.
    std::string segmentThenHealth() {
        const std::string path = segmentPath();
        LoopbackSocket socket(server->port());
        socket.send("GET " + path +
                    " HTTP/1.1\r\nHost: r\r\n\r\nGET /healthz HTTP/1.1\r\nHost: r\r\nConnection: "
                    "close\r\n\r\n");
        socket.readUntilClosed(10s);
        return socket.received();
    }
    nlohmann::json status() { return nlohmann::json::parse(get("/status.json")->body); }
};

// A CDN that names a length and a transfer coding and then sends a second answer inside its
// chunks: the coding decides, so the client gets the chunks as the body and the next answer
// on its connection is the relay's own.
TEST_F(HostileUpstreamTest, ALyingLengthNeverReachesTheClientsConnection) {
    const std::string smuggled =
        "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: "
        "18\r\n\r\n<script>x</script>";
    RawServer cdn(
        "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nContent-Length: 5\r\n"
        "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n" +
        chunk("HELLO" + smuggled) + "0\r\n\r\n");
    playlistOf("http://" + cdn.hostPort() + "/seg.ts");
    startRelay();
    std::string wire = segmentThenHealth();
    const WireAnswer media = takeAnswer(wire);
    EXPECT_EQ(media.head.find("Content-Length: 5"), std::string::npos) << media.head;
    EXPECT_TRUE(media.whole) << media.head;
    EXPECT_EQ(media.body, "HELLO" + smuggled);
    const WireAnswer health = takeAnswer(wire);
    EXPECT_NE(health.head.find("Server: trovelin-relay"), std::string::npos) << health.head;
    EXPECT_EQ(health.body, "ok\n");
    EXPECT_EQ(wire, "");
}

TEST_F(HostileUpstreamTest, AShortBodyEndsTheConnectionAndIsCountedCut) {
    RawServer cdn(
        "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nContent-Length: 100\r\n"
        "Connection: close\r\n\r\n0123456789");
    playlistOf("http://" + cdn.hostPort() + "/seg.ts");
    startRelay();
    std::string wire = segmentThenHealth();
    const WireAnswer media = takeAnswer(wire);
    EXPECT_NE(media.head.find("Content-Length: 100"), std::string::npos) << media.head;
    EXPECT_FALSE(media.whole);
    EXPECT_EQ(wire.find("HTTP/1.1"), std::string::npos) << "the connection went on: " << wire;
    const nlohmann::json stream = status()["stream"];
    EXPECT_EQ(stream["answersCut"], 1);
    EXPECT_EQ(stream["answersCompleted"], 0);
}

TEST_F(HostileUpstreamTest, AChunkedBodyWithoutALengthGoesOutChunkedAndWhole) {
    RawServer cdn(
        "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nTransfer-Encoding: chunked\r\n"
        "Connection: close\r\n\r\n" +
        chunk(std::string(70000, 'a')) + chunk("bc") + "0\r\n\r\n");
    playlistOf("http://" + cdn.hostPort() + "/seg.ts");
    startRelay();
    std::string wire = segmentThenHealth();
    const WireAnswer media = takeAnswer(wire);
    EXPECT_NE(media.head.find("Transfer-Encoding: chunked"), std::string::npos) << media.head;
    EXPECT_TRUE(media.whole);
    EXPECT_EQ(media.body, std::string(70000, 'a') + "bc");
    EXPECT_EQ(takeAnswer(wire).body, "ok\n");
    const nlohmann::json stream = status()["stream"];
    EXPECT_EQ(stream["answersCompleted"], 1);
    EXPECT_EQ(stream["bytesSent"], 70002);
}

// Upstream bytes are never run as a page on the relay's origin.
TEST_F(HostileUpstreamTest, MediaTypesAreMediaOrOctetStreamAndNeverSniffed) {
    const struct {
        const char* upstream;
        const char* relayed;
    } cases[] = {
        {"video/mp2t", "video/mp2t"},
        {"video/MP4; codecs=\"avc1\"", "video/MP4; codecs=\"avc1\""},
        {"audio/aac", "audio/aac"},
        {"text/html", "application/octet-stream"},
        {"image/svg+xml", "application/octet-stream"},
        {"application/javascript", "application/octet-stream"},
        {"text/plain", "application/octet-stream"},
    };
    std::string playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        service.setMediaFile("t/" + std::to_string(i) + ".ts", "bytes", cases[i].upstream);
        playlist += "#EXTINF:2,\n" + std::to_string(i) + ".ts\n";
    }
    service.setMediaFile("t/index.m3u8", playlist, "text/html");
    service.setRoomAddress("400", service.baseUrl() + "/media/t/index.m3u8");
    startRelay();
    const auto answer = get("/live/400.m3u8");
    ASSERT_EQ(answer->status, 200);
    EXPECT_EQ(answer->get_header_value("X-Content-Type-Options"), "nosniff");
    const std::regex address("/live/400/m/[^\n]*");
    std::size_t i = 0;
    for (std::sregex_iterator it(answer->body.begin(), answer->body.end(), address), end; it != end;
         ++it, ++i) {
        SCOPED_TRACE(cases[i].upstream);
        const auto media = get(it->str());
        ASSERT_EQ(media->status, 200);
        EXPECT_EQ(media->get_header_value("Content-Type"), cases[i].relayed);
        EXPECT_EQ(media->get_header_value("X-Content-Type-Options"), "nosniff");
        EXPECT_EQ(media->get_header_value("Content-Security-Policy"), "sandbox");
    }
    EXPECT_EQ(i, std::size(cases));
}

// A megabyte of one-byte lines would come back as tens of megabytes of signed addresses:
// refused once, on the fetch's worker, and the one event loop serves meanwhile.
TEST_F(HostileUpstreamTest, APlaylistThatWouldMultiplyIsRefusedOnceAndOffTheLoop) {
    threads = 1;
    std::string lines = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n";
    while (lines.size() < (1u << 20) - 2) lines += "a\n";
    service.setRoomLive("500");
    service.setStreamAnswer("500", 200, lines);
    startRelay();
    std::atomic<int> refused{0};
    std::vector<std::thread> askers;
    for (int i = 0; i < 4; ++i) {
        askers.emplace_back([&] {
            for (int j = 0; j < 5; ++j) {
                const auto answer = get("/live/500.m3u8");
                if (answer && answer->status == 502 && answer->body.size() < 200) ++refused;
            }
        });
    }
    for (int i = 0; i < 20; ++i) EXPECT_EQ(get("/healthz")->status, 200);
    for (std::thread& asker : askers) asker.join();
    EXPECT_EQ(refused.load(), 20);
    EXPECT_EQ(status()["stream"]["playlistFetches"], 1);
}

// A large playlist is joined for a new base on a worker, then served from where it is kept.
TEST_F(HostileUpstreamTest, ALargePlaylistIsJoinedOffTheLoopAndServedWhole) {
    std::string playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n";
    for (int i = 0; playlist.size() < 300000; ++i) {
        playlist += "#EXTINF:2,\nseg" + std::to_string(i) + ".ts\n";
    }
    service.setRoomLive("600");
    service.setStreamAnswer("600", 200, playlist);
    startRelay();
    const auto first = get("/live/600.m3u8");
    ASSERT_EQ(first->status, 200);
    const auto again = get("/live/600.m3u8", {{"Host", "other.example:1"}});
    ASSERT_EQ(again->status, 200);
    const auto count = [](const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos;
             at = text.find(what, at + 1))
            ++n;
        return n;
    };
    const std::size_t segments = count(playlist, ".ts\n");
    EXPECT_EQ(count(first->body, "http://127.0.0.1:"), segments);
    EXPECT_EQ(count(again->body, "http://other.example:1/live/600/m/"), segments);
    EXPECT_EQ(get("/live/600.m3u8")->body, first->body);
}

// A request refused for its budget leaves the pages it claimed for the next one to pay for.
TEST_F(HostileUpstreamTest, ClaimsAreGivenBackWhenARequestIsRefused) {
    keepClientRate = true;
    RelayConfig config;
    config.clientRate = 0.01;
    config.clientBurst = 1;
    ServerLimits limits;
    limits.trustedProxies = {"127.0.0.1"};
    startRelay(config, limits);
    const httplib::Headers a{{"X-Forwarded-For", "10.0.0.1"}};
    const httplib::Headers b{{"X-Forwarded-For", "10.0.0.2"}};
    EXPECT_EQ(get("/dl/yy1.php?t=1", a)->status, 302);  // spends a's budget
    EXPECT_EQ(get("/playlist.m3u?pages=3", a)->status, 429);
    EXPECT_EQ(get("/dl/yy1.php?t=2", b)->status, 302);  // spends b's budget
    // Without the claim given back, page 3 would cost b nothing.
    EXPECT_EQ(get("/playlist.m3u?pages=3", b)->status, 429);
    EXPECT_EQ(get("/playlist.m3u?pages=3", {{"X-Forwarded-For", "10.0.0.3"}})->status, 200);
}

// Signed playlist addresses cost a fetch like any other fresh upstream work.
TEST_F(HostileUpstreamTest, SignedPlaylistFetchesAreCharged) {
    service.setMediaFile("p/a.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nx.ts\n",
                         "application/vnd.apple.mpegurl");
    service.setMediaFile("p/master.m3u8",
                         "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\na.m3u8\n#EXT-X-STREAM-INF:"
                         "BANDWIDTH=2\na.m3u8?2\n#EXT-X-STREAM-INF:BANDWIDTH=3\na.m3u8?3\n",
                         "application/vnd.apple.mpegurl");
    service.setRoomAddress("700", service.baseUrl() + "/media/p/master.m3u8");
    keepClientRate = true;
    RelayConfig config;
    config.clientRate = 0.01;
    config.clientBurst = 3;
    startRelay(config);
    const auto master = get("/live/700.m3u8");  // the room and its playlist: two
    ASSERT_EQ(master->status, 200);
    std::vector<std::string> variants;
    const std::regex address("/live/700/p/[^\n]*");
    for (std::sregex_iterator it(master->body.begin(), master->body.end(), address), end; it != end;
         ++it)
        variants.push_back(it->str());
    ASSERT_EQ(variants.size(), 3u);
    EXPECT_EQ(get(variants[0])->status, 200);
    EXPECT_EQ(get(variants[0])->status, 200);  // cached: free
    EXPECT_EQ(get(variants[1])->status, 429);
}

// Many clients wait on one slow fetch and hang up, round after round; each connection ends on
// its own loop whatever thread finished its work (ThreadSanitizer watches this one).
TEST_F(HostileUpstreamTest, ClientsSharingASlowFetchHangUpAndTheRelayGoesOn) {
    startRelay();
    for (int round = 0; round < 6; ++round) {
        const std::string room = std::to_string(800 + round);
        service.setRoomLive(room);
        service.setStreamAnswer(room, 200, "#EXTM3U\n#EXT-X-TARGETDURATION:2\n", 200);
        std::vector<std::unique_ptr<LoopbackSocket>> clients;
        for (int i = 0; i < 20; ++i) {
            clients.push_back(std::make_unique<LoopbackSocket>(server->port()));
            clients.back()->send("GET /live/" + room +
                                 ".m3u8 HTTP/1.1\r\nHost: r\r\nConnection: close\r\n\r\n");
        }
        // Half hang up at once, half read their answer and are closed by the relay.
        for (int i = 0; i < 20; i += 2) clients[i].reset();
        for (int i = 1; i < 20; i += 2) {
            EXPECT_NE(clients[i]->readUntil("\r\n\r\n", 10s).find("200 OK"), std::string::npos);
        }
        clients.clear();
    }
    EXPECT_EQ(get("/healthz")->status, 200);
    const auto until = Clock::now() + 10s;
    while (relay->stats().openConnections() > 0 && Clock::now() < until) {
        std::this_thread::yield();
    }
    EXPECT_EQ(relay->stats().openConnections(), 0);
}

// An https CDN whose certificate nobody vouches for is an outage, not an offline room, unless
// the relay was told --insecure.
TEST_F(HostileUpstreamTest, ASelfSignedCdnIsRefusedUnlessInsecure) {
    FakeService cdn(true);
    service.setRoomAddress("900", cdn.liveUrlOf("900"));
    const HttpLimits saved = httpLimits();
    setCertificateChecks(true);
    startRelay();
    const auto refused = get("/live/900.m3u8");
    EXPECT_EQ(refused->status, 502);
    EXPECT_NE(refused->body.find("tls"), std::string::npos) << refused->body;
    stopRelay();
    setCertificateChecks(false);
    startRelay();
    EXPECT_EQ(get("/live/900.m3u8")->status, 200);
    setHttpLimits(saved);
}

}  // namespace
