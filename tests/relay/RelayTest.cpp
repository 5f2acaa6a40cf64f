// The relay over real sockets, against the fake service.
#include <future>
#include <vector>

#include "relay/RelayFixture.h"

namespace {

// Room 123 needs no setup and resolves to the fake service's address for it. Room 404 is given an
// answer with code 1 and no address, and the relay turns that into a 404. Every refusal here must
// have a body of one line.
TEST_F(RelayTest, PermanentAddressRedirectsToTheLiveOne) {
    startRelay();
    const auto found = get("/dl/yy1.php?t=123");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->status, 302);
    EXPECT_EQ(found->get_header_value("Location"), FakeService::addressOf("123"));
    service.setRoomAnswer("404", "jsonp3({\"code\":1})");
    const auto missing = get("/dl/yy1.php?t=404");
    EXPECT_EQ(missing->status, 404);
    expectOneLine(missing->body);

    // HEAD gets the same status and Location as GET with no body, while Content-Length still
    // reports 6.
    const auto head = client().Head("/dl/yy1.php?t=123");
    EXPECT_EQ(head->status, 302);
    EXPECT_EQ(head->get_header_value("Location"), FakeService::addressOf("123"));
    EXPECT_TRUE(head->body.empty());
    EXPECT_EQ(head->get_header_value("Content-Length"), "6");

    // The redirect route takes only reads, so a POST is refused with 405 and the route's method
    // list in Allow. A path no route matches is 404.
    const auto posted = client().Post("/dl/yy1.php?t=123", "x", "text/plain");
    EXPECT_EQ(posted->status, 405);
    EXPECT_EQ(posted->get_header_value("Allow"), "GET, HEAD, OPTIONS");
    expectOneLine(posted->body);
    const auto unknown = get("/nothing/here");
    EXPECT_EQ(unknown->status, 404);
    expectOneLine(unknown->body);
}

TEST_F(RelayTest, BadRoomQueriesAreRefused) {
    startRelay();
    // Each of these is refused before anything goes upstream: no query, t without a value or with
    // an empty one, non-digits, a minus sign, a percent-escaped digit, t given twice, 21 digits,
    // and a parameter other than t.
    for (const char* query : {"", "?t", "?t=", "?t=12a", "?t=-1", "?t=%31", "?t=1&t=2",
                              "?t=123456789012345678901", "?x=1"}) {
        SCOPED_TRACE(query);
        const auto refused = get(std::string("/dl/yy1.php") + query);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 400);
        expectOneLine(refused->body);
    }
    // Twenty digits is the longest number accepted, and the total of one upstream request shows
    // that none of the refusals above reached the service.
    EXPECT_EQ(get("/dl/yy1.php?t=12345678901234567890")->status, 302);  // 20 digits
    EXPECT_EQ(upstreamRequestsFor("12345678901234567890"), 1);
    EXPECT_EQ(service.requests().size(), 1u);  // nothing else went upstream
}

// An address from the service goes into Location only if it is usable. An address holding CR LF
// and a header line, one with a space, and one with a non-http scheme all become 502, with neither
// the Set-Cookie line nor a Location in the answer.
TEST_F(RelayTest, UnusableAddressesAreNeverPutIntoAHeader) {
    startRelay();
    // In these JSON answers a backslash-slash is an escaped slash, and the CR LF are JSON escapes,
    // so they become real bytes only once the relay decodes the string.
    service.setRoomAnswer("1",
                          "jsonp3({\"hls\":\"http:\\/\\/x\\/a\\r\\nSet-Cookie: evil=1\",\"c\":0})");
    service.setRoomAnswer("2", "jsonp3({\"hls\":\"http:\\/\\/x\\/a b.m3u8\",\"c\":0})");
    service.setRoomAnswer("3", "jsonp3({\"hls\":\"javascript:alert(1)\",\"c\":0})");
    for (const char* room : {"1", "2", "3"}) {
        SCOPED_TRACE(room);
        const auto answer = get(std::string("/dl/yy1.php?t=") + room);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 502);
        EXPECT_FALSE(answer->has_header("Set-Cookie"));
        EXPECT_FALSE(answer->has_header("Location"));
        expectOneLine(answer->body);
    }
}

TEST_F(RelayTest, AddressesAreCachedForTheirLifetime) {
    RelayConfig config;
    config.cacheLifetime = 1500ms;  // long enough for two requests on a busy machine
    startRelay(config);
    EXPECT_EQ(get("/dl/yy1.php?t=5")->status, 302);
    // The second request is answered from the cache, so room 5 costs the service one request.
    EXPECT_EQ(get("/dl/yy1.php?t=5")->status, 302);
    EXPECT_EQ(upstreamRequestsFor("5"), 1);
    EXPECT_TRUE(askUntilResolvedAgain("5", 1));  // expired, resolved anew

    // With a zero lifetime nothing is held and each request goes upstream. The relay is stopped
    // and the record cleared first, so the count of two covers only this relay's requests.
    RelayConfig off;
    off.cacheLifetime = 0ms;
    stopRelay();
    service.clearRequests();
    startRelay(off);
    get("/dl/yy1.php?t=5");
    get("/dl/yy1.php?t=5");
    EXPECT_EQ(upstreamRequestsFor("5"), 2);
}

// An answer with no address is a failure, cached for failureLifetime instead of the 60 s address
// lifetime, so the second 404 comes from that entry.
TEST_F(RelayTest, FailedResolutionsAreCachedOnlyBriefly) {
    RelayConfig config;
    config.cacheLifetime = 60s;
    config.failureLifetime = 1500ms;
    startRelay(config);
    service.setRoomAnswer("9", "no address");
    EXPECT_EQ(get("/dl/yy1.php?t=9")->status, 404);
    EXPECT_EQ(get("/dl/yy1.php?t=9")->status, 404);
    EXPECT_EQ(upstreamRequestsFor("9"), 1);
    // Once the room is live and the failure entry has lapsed, the room is resolved again. The
    // following 302 then comes from the cache, so the service saw room 9 twice in all.
    service.setRoomLive("9");
    ASSERT_TRUE(askUntilResolvedAgain("9", 1));
    EXPECT_EQ(get("/dl/yy1.php?t=9")->status, 302);  // and now it holds the address
    EXPECT_EQ(upstreamRequestsFor("9"), 2);
}

// The 500 ms delay keeps the first upstream request open while the other nineteen arrive, so all
// twenty overlap, and each must get 302 from the one shared request.
TEST_F(RelayTest, ConcurrentRequestsForOneRoomShareOneUpstreamRequest) {
    startRelay();
    service.setAnswerDelayMs(500);
    std::vector<std::future<int>> answers;
    for (int i = 0; i < 20; ++i) {
        answers.push_back(std::async(std::launch::async, [this] {
            const auto answer = get("/dl/yy1.php?t=77");
            return answer ? answer->status : -1;
        }));
    }
    for (auto& answer : answers) EXPECT_EQ(answer.get(), 302);
    EXPECT_EQ(upstreamRequestsFor("77"), 1);
}

// Five rooms, two upstream slots, 1500 ms per answer and a 300 ms wait for a slot: two requests
// take the slots and end in 302, and the other three give up long before a slot frees and answer
// 503.
TEST_F(RelayTest, UpstreamIsBoundedAndWaitersGiveUp) {
    RelayConfig config;
    config.maxUpstream = 2;
    config.upstreamWait = 300ms;
    startRelay(config);
    service.setAnswerDelayMs(1500);
    std::vector<std::future<int>> answers;
    for (int room = 1; room <= 5; ++room) {
        answers.push_back(std::async(std::launch::async, [this, room] {
            const auto answer = get("/dl/yy1.php?t=" + std::to_string(room));
            return answer ? answer->status : -1;
        }));
    }
    int redirected = 0;
    int unavailable = 0;
    for (auto& answer : answers) {
        const int status = answer.get();
        redirected += status == 302;
        unavailable += status == 503;
    }
    EXPECT_EQ(redirected, 2);
    EXPECT_EQ(unavailable, 3);
    EXPECT_LE(service.maxConcurrentRequests(), 2);
}

// A cache of 50 is fed 120 rooms in order. Room 120, asked last, is still held, while room 1,
// asked first, was evicted and costs a second upstream request.
TEST_F(RelayTest, CacheKeepsOnlyTheMostRecentRooms) {
    RelayConfig config;
    config.cacheCapacity = 50;
    startRelay(config);
    for (int room = 1; room <= 120; ++room) get("/dl/yy1.php?t=" + std::to_string(room));
    EXPECT_LE(relay->cache().entries(), 50u);
    get("/dl/yy1.php?t=120");
    EXPECT_EQ(upstreamRequestsFor("120"), 1);  // still cached
    get("/dl/yy1.php?t=1");
    EXPECT_EQ(upstreamRequestsFor("1"), 2);  // long gone
}

// Three entries on one page: a plain one, one whose desc carries CR LF and an EXTINF line, and one
// whose sid is a string, which the playlist leaves out.
const char* const kPageOne =
    R"({"data":{"data":[{"name":"a","desc":"陪你看","sid":11},)"
    R"({"name":"b","desc":"x\r\n#EXTINF:-1,evil\r\nhttp://evil/","sid":22},)"
    R"({"name":"c","desc":"no room","sid":"abc"}]}})";

TEST_F(RelayTest, PlaylistOfPagesUsesTheAskedHost) {
    startRelay();
    service.setPageAnswer(1, kPageOne);
    service.setPageAnswer(2, R"({"data":{"data":[{"name":"d","desc":"D","sid":33}]}})");
    const auto playlist = get("/playlist.m3u?pages=1-2", {{"Host", "tv.lan:8866"}});
    ASSERT_TRUE(playlist);
    EXPECT_EQ(playlist->status, 200);
    EXPECT_EQ(playlist->get_header_value("Content-Type"), "audio/x-mpegurl; charset=utf-8");
    const std::string group = " group-title=\"YY影视轮播\",";
    // Addresses use the asked Host, and channel numbers run on across pages, so page 2's room 33
    // is channel 3. In the second entry CR and LF each become a space and the comma becomes a
    // full-width comma, so the desc stays inside one EXTINF line.
    EXPECT_EQ(playlist->body,
              "#EXTM3U x-tvg-url=\"http://tv.lan:8866/epg.xml?pages=1-2\"\n"
              "#EXTINF:-1 tvg-id=\"11.yy\" tvg-name=\"陪你看\" tvg-chno=\"1\"" +
                  group + "陪你看【11】\nhttp://tv.lan:8866/dl/yy1.php?t=11\n" +
                  "#EXTINF:-1 tvg-id=\"22.yy\" tvg-name=\"x  #EXTINF:-1，evil  http://evil/\" "
                  "tvg-chno=\"2\"" +
                  group +
                  "x  #EXTINF:-1，evil  http://evil/【22】\n"
                  "http://tv.lan:8866/dl/yy1.php?t=22\n" +
                  "#EXTINF:-1 tvg-id=\"33.yy\" tvg-name=\"D\" tvg-chno=\"3\"" + group +
                  "D【33】\nhttp://tv.lan:8866/dl/yy1.php?t=33\n");
    // A Host that could carry anything into the playlist is not used.
    const auto odd = get("/playlist.m3u?pages=2", {{"Host", "evil.test/x?"}});
    // A Host with a slash and a question mark is not taken, and the addresses fall back to
    // relay.fallback:8866.
    EXPECT_NE(odd->body.find("\nhttp://relay.fallback:8866/dl/yy1.php?t=33\n"), std::string::npos);
    // Each page was fetched once for all three playlists.
    int pageRequests = 0;
    for (const RecordedRequest& request : service.requests()) {
        pageRequests += request.target.find("/mobyy/") == 0;
    }
    EXPECT_EQ(pageRequests, 2);
    // The refused ranges are one starting at 0, one running backwards, one past page 64, a
    // non-number, and a second pages parameter. 1-64 below is the widest range accepted.
    for (const char* pages : {"0-2", "2-1", "1-65", "x", "1-2&pages=3"}) {
        SCOPED_TRACE(pages);
        const auto refused = get(std::string("/playlist.m3u?pages=") + pages);
        EXPECT_EQ(refused->status, 400);
        expectOneLine(refused->body);
    }
    EXPECT_EQ(get("/playlist.m3u?pages=1-64")->status, 200);
}

// publicUrl wins over the asked Host, so both the playlist's addresses and its EPG link use the
// configured base. Without pages the range still starts at page 1.
TEST_F(RelayTest, PublicUrlAndHomePage) {
    RelayConfig config;
    config.publicUrl = "http://tv.example:9000";
    startRelay(config);
    service.setPageAnswer(1, kPageOne);
    const auto playlist = get("/playlist.m3u", {{"Host", "other:1"}});
    EXPECT_NE(playlist->body.find("\nhttp://tv.example:9000/dl/yy1.php?t=11\n"), std::string::npos);
    EXPECT_NE(playlist->body.find("x-tvg-url=\"http://tv.example:9000/epg.xml?pages=1-"),
              std::string::npos);
    // The home page links the playlist under publicUrl and lists each room by its desc, with a
    // watch link by sid.
    const auto home = get("/");
    EXPECT_EQ(home->status, 200);
    EXPECT_EQ(home->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(home->body.find("<a href=\"http://tv.example:9000/playlist.m3u\">"),
              std::string::npos);
    EXPECT_NE(home->body.find("<span class=\"title\">陪你看</span>"), std::string::npos);
    EXPECT_NE(home->body.find("<a href=\"/watch/11\">"), std::string::npos);
}

// Room 1 is a miss and then a hit, both 302, and t=x is a 400, so the cache holds one entry after
// one upstream request.
TEST_F(RelayTest, StatusCountsAnswersCacheAndUpstream) {
    startRelay();
    get("/dl/yy1.php?t=1");
    get("/dl/yy1.php?t=1");
    get("/dl/yy1.php?t=x");
    // The worker that answered may not have counted itself idle yet.
    auto status = get("/status.json");
    // Asks again for up to five seconds until inFlight reads 0, so that the checks below do not
    // race the worker.
    for (const auto until = Clock::now() + 5s;
         status->body.find("\"inFlight\":0") == std::string::npos && Clock::now() < until;) {
        status = get("/status.json");
    }
    ASSERT_EQ(status->status, 200);
    EXPECT_EQ(status->get_header_value("Content-Type"), "application/json");
    const std::string& json = status->body;
    for (const char* part :
         {"\"302\":2,\"400\":1}", "\"entries\":1", "\"hits\":1", "\"misses\":1", "\"inFlight\":0",
          "\"requests\":1,\"latencyMs\":{", "\"uptimeSeconds\":"}) {
        EXPECT_NE(json.find(part), std::string::npos) << part << " in " << json;
    }
}

TEST_F(RelayTest, StopsWhileUpstreamRequestsAreInFlight) {
    startRelay();
    service.setAnswerDelayMs(20000);
    std::vector<std::future<bool>> answers;
    for (int room = 1; room <= 3; ++room) {
        answers.push_back(std::async(std::launch::async, [this, room] {
            return static_cast<bool>(get("/dl/yy1.php?t=" + std::to_string(room)));
        }));
    }
    while (service.requests().size() < 3) std::this_thread::sleep_for(5ms);
    const auto started = Clock::now();
    setRequestsAborted(true);
    stopRelay();
    EXPECT_LT(Clock::now() - started, 5s);  // far below the service's 20 s
    // Every client call must then end within ten seconds, either with an answer or with a failed
    // result.
    for (auto& answer : answers) {
        ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
        answer.get();  // answered or cut off, but over
    }
}

}  // namespace

namespace {

// A page of another origin can read every answer, once each header, and its preflight is
// answered; hls.js breaks on a doubled Access-Control-Allow-Origin.
TEST_F(RelayTest, EveryAnswerMayBeReadByAPageOfAnyOrigin) {
    startRelay();
    service.setRoomAnswer("404", "jsonp3({\"code\":1})");
    // Each row is a different route or outcome. Each must carry Access-Control-Allow-Origin
    // exactly once as *, plus Access-Control-Expose-Headers.
    const httplib::Headers origin{{"Origin", "http://player.example"}};
    struct Row {
        const char* path;
        int status;
    };
    for (const Row& row :
         {Row{"/dl/yy1.php?t=1", 302}, Row{"/dl/yy1.php?t=404", 404}, Row{"/dl/yy1.php?t=x", 400},
          Row{"/nowhere", 404}, Row{"/playlist.m3u?pages=1", 200}, Row{"/healthz", 200}}) {
        SCOPED_TRACE(row.path);
        const auto answer = get(row.path, origin);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, row.status);
        EXPECT_EQ(answer->get_header_value_count("Access-Control-Allow-Origin"), 1u);
        EXPECT_EQ(answer->get_header_value("Access-Control-Allow-Origin"), "*");
        EXPECT_EQ(answer->get_header_value("Access-Control-Expose-Headers"),
                  "Content-Length, Content-Range");
    }
    const auto posted = client().Post("/dl/yy1.php?t=1", origin, "x", "text/plain");
    EXPECT_EQ(posted->status, 405);
    EXPECT_EQ(posted->get_header_value_count("Access-Control-Allow-Origin"), 1u);

    // A preflight to the redirect route is answered 204 with no body, the route's methods, and a
    // non-empty Max-Age. The asked header comes back as Range although it was sent lowercase.
    httplib::Request preflight;
    preflight.method = "OPTIONS";
    preflight.path = "/dl/yy1.php?t=1";
    preflight.headers = {{"Origin", "http://player.example"},
                         {"Access-Control-Request-Method", "GET"},
                         {"Access-Control-Request-Headers", "range"}};
    const auto allowed = client().send(preflight);
    ASSERT_TRUE(allowed);
    EXPECT_EQ(allowed->status, 204);
    EXPECT_EQ(allowed->get_header_value("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(allowed->get_header_value("Access-Control-Allow-Methods"), "GET, HEAD, OPTIONS");
    EXPECT_EQ(allowed->get_header_value("Access-Control-Allow-Headers"), "Range");
    EXPECT_FALSE(allowed->get_header_value("Access-Control-Max-Age").empty());
    EXPECT_TRUE(allowed->body.empty());
    // A preflight to a path no route knows is 404, not 204.
    preflight.path = "/nowhere";
    EXPECT_EQ(client().send(preflight)->status, 404);
    EXPECT_EQ(upstreamRequestsFor("1"), 1);  // a preflight resolves nothing
}

// What a path takes comes from one table: the preflight's methods, a 405's Allow, and a 404
// for what is nothing of the relay's, for every kind of path.
TEST_F(RelayTest, EveryPathsMethodsComeFromTheRouteTable) {
    RelayConfig config;
    config.recording.folder = ::testing::TempDir() + "route-table-recordings";
    startRelay(config);
    struct Case {
        const char* method;
        const char* path;
        int status;
        const char* allow;  // Allow (405) or Access-Control-Allow-Methods (204)
    };
    // The rows cover each kind of path. An OPTIONS is 204 with the route's methods in
    // Access-Control-Allow-Methods, and a method the route lacks is 405 with the same list in
    // Allow. POST /lineup.post is taken with 200, and a path no route knows is 404 even for
    // OPTIONS.
    for (const Case& c : {
             Case{"OPTIONS", "/record/1", 204, "POST, DELETE, OPTIONS"},
             Case{"GET", "/record/1", 405, "POST, DELETE, OPTIONS"},
             Case{"PUT", "/record/1", 405, "POST, DELETE, OPTIONS"},
             Case{"OPTIONS", "/watch-rules", 204, "GET, HEAD, POST, OPTIONS"},
             Case{"OPTIONS", "/watch-rules/test", 204, "POST, DELETE, OPTIONS"},
             Case{"DELETE", "/playlist.m3u", 405, "GET, HEAD, OPTIONS"},
             Case{"POST", "/recordings.json", 405, "GET, HEAD, OPTIONS"},
             Case{"POST", "/lineup.post", 200, ""},
             Case{"OPTIONS", "/live/1.m3u8", 204, "GET, HEAD, OPTIONS"},
             Case{"PATCH", "/nothing/here", 404, ""},
             Case{"OPTIONS", "/nothing/here", 404, ""},
         }) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        httplib::Request request;
        request.method = c.method;
        request.path = c.path;
        const auto answer = client().send(request);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status);
        // Only the 405 and 204 rows carry a list, so for 200 and 404 the empty allow is not
        // checked.
        if (c.status == 405) {
            EXPECT_EQ(answer->get_header_value("Allow"), c.allow);
            expectOneLine(answer->body);
        }
        if (c.status == 204) {
            EXPECT_EQ(answer->get_header_value("Access-Control-Allow-Methods"), c.allow);
        }
    }
    // Not even the 200 and 204 answers, such as the preflight on /live/1.m3u8, reached the
    // service.
    EXPECT_TRUE(service.requests().empty());  // no refusal cost an upstream request
}

}  // namespace
