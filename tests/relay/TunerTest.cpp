// The relay as a network tuner for media servers, over real sockets against the live fake.
#include <nlohmann/json.hpp>

#include <atomic>
#include <regex>
#include <thread>

#include "RelayFixture.h"
#include "relay/tuner/DiscoveryPacket.h"
#include "relay/tuner/SsdpResponder.h"
#include "relay/tuner/TunerDiscovery.h"
#include "support/ExternalTools.h"
#include "support/LoopbackSocket.h"
#include "support/TempDir.h"

namespace {

std::string page(const std::vector<std::string>& rooms) {
    std::string items;
    for (const std::string& room : rooms) {
        // Joins one JSON item per room, with a comma before every item but the first; room "301"
        // gives {"name":"n301","desc":"节目 301","sid":301}.
        items += std::string(items.empty() ? "" : ",") + R"({"name":"n)" + room +
                 R"(","desc":"节目 )" + room + R"(","sid":)" + room + "}";
    }
    // Wraps the items in data.data, so page({"301","302"}) is a page with two rooms and page({})
    // is a page with none.
    return R"({"data":{"data":[)" + items + "]}}";
}

// What ffprobe says of a stream's format and codecs, one csv line each.
std::string probed(const std::string& url) {
    // Runs ffprobe with a 20-second timeout and returns only its output, so a probe that fails or
    // hangs gives text without the expected names rather than failing the test here.
    return runCommand(
               "timeout 20 ffprobe -v error -show_entries stream=codec_name:format=format_name "
               "-of csv '" +
               url + "'")
        .output;
}

class TunerTest : public RelayTest {
  protected:
    void SetUp() override {
        // Every test in this fixture needs the generated live stream, so none of them runs without
        // it.
        if (liveTestSegments().empty()) GTEST_SKIP() << "ffmpeg could not make a test stream";
        for (const char* room : {"301", "302", "303"})
            service.setLiveStream(room, liveTestSegments(), 300, 10);
        // Three rooms over two pages, which matches the 1-2 page range that tunerConfig sets.
        service.setPageAnswer(1, page({"301", "302"}));
        service.setPageAnswer(2, page({"303"}));
    }
    // Every config shares the fixture's one state folder, so a relay that is stopped and started
    // again in the same test reads back what it saved.
    RelayConfig tunerConfig(int tuners = 4) const {
        RelayConfig config;
        config.stateFolder = state.path();
        config.tuners = tuners;
        config.tunerPages = PageRange{1, 2};
        return config;
    }
    nlohmann::json json(const std::string& path) { return nlohmann::json::parse(get(path)->body); }
    // GuideNumber by room, from the lineup.
    std::map<std::string, std::string> numbers() {
        std::map<std::string, std::string> found;
        for (const auto& entry : json("/lineup.json")) {
            const std::string url = entry["URL"];
            found[entry["GuideName"].get<std::string>().substr(7)] = entry["GuideNumber"];
        }
        return found;
    }

    TempDir state;
};

TEST_F(TunerTest, DiscoverAndLineupHaveTheFieldsAndTypesServersExpect) {
    startRelay(tunerConfig());
    const nlohmann::json discover = json("/discover.json");
    EXPECT_TRUE(discover["TunerCount"].is_number_integer());
    EXPECT_EQ(discover["TunerCount"], 4);
    for (const char* text : {"FriendlyName", "ModelNumber", "FirmwareName", "FirmwareVersion",
                             "DeviceID", "DeviceAuth", "BaseURL", "LineupURL"}) {
        EXPECT_TRUE(discover[text].is_string()) << text;
    }
    const std::string id = discover["DeviceID"];
    // This is an ASSERT so that stoul below never sees a malformed ID; eight upper-case hex digits
    // must also carry a valid check digit.
    ASSERT_TRUE(std::regex_match(id, std::regex("[0-9A-F]{8}"))) << id;
    EXPECT_TRUE(validDeviceId(static_cast<std::uint32_t>(std::stoul(id, nullptr, 16))));
    const std::string base = discover["BaseURL"];
    // BaseURL must name the loopback address and the port the test server really bound.
    EXPECT_EQ(base, "http://127.0.0.1:" + std::to_string(server->port()));
    EXPECT_EQ(discover["LineupURL"], base + "/lineup.json");

    const nlohmann::json lineup = json("/lineup.json?show=found");
    // Three entries, rooms 301 and 302 from page 1 and 303 from page 2.
    ASSERT_EQ(lineup.size(), 3u);
    const std::string playlist = get("/playlist.m3u?pages=1-2")->body;
    int previous = 0;
    for (const auto& entry : lineup) {
        EXPECT_TRUE(entry["GuideNumber"].is_string());
        EXPECT_EQ(entry["HD"], 1);
        const std::string number = entry["GuideNumber"];
        // GuideNumbers must rise strictly in lineup order, compared as integers and not as
        // strings.
        EXPECT_GT(std::stoi(number), previous);
        previous = std::stoi(number);
        const std::string url = entry["URL"];
        EXPECT_EQ(url, base + "/auto/v" + number);
        // Tuner URLs carry no query string; the channel is named by its number in the path alone.
        EXPECT_EQ(url.find('?'), std::string::npos);
        const std::string room = entry["GuideName"].get<std::string>().substr(7);
        // The M3U entry for the same room must carry the same number as tvg-chno, so the lineup
        // and the playlist agree on channel numbers.
        EXPECT_NE(playlist.find("tvg-id=\"" + room + ".yy\" tvg-name=\"节目 " + room +
                                "\" tvg-chno=\"" + number + "\""),
                  std::string::npos)
            << room << " " << number;
    }
    const nlohmann::json status = json("/lineup_status.json");
    EXPECT_EQ(status["ScanInProgress"], 0);
    EXPECT_EQ(status["ScanPossible"], 1);
    EXPECT_EQ(status["Source"], "Cable");
    // Asking for a scan is accepted even though the status above reports that none is in progress.
    EXPECT_EQ(client().Post("/lineup.post?scan=start", "", "text/plain")->status, 200);
    const std::string device = get("/device.xml")->body;
    EXPECT_NE(device.find("urn:schemas-upnp-org:device:MediaServer:1"), std::string::npos);
    EXPECT_NE(device.find("<UDN>uuid:"), std::string::npos);
    // /capability answers with exactly the body of /device.xml.
    EXPECT_EQ(get("/capability")->body, device);
}

// Numbers never move: not across a restart, not when the pages reorder.
TEST_F(TunerTest, TheDeviceAndEveryChannelKeepTheirNumbers) {
    startRelay(tunerConfig());
    const std::string id = json("/discover.json")["DeviceID"];
    const auto before = numbers();
    ASSERT_EQ(before.size(), 3u);
    stopRelay();
    // After the restart, room 304 is new and comes first on page 1, and the old rooms move to
    // other places and pages.
    service.setPageAnswer(1, page({"303", "304", "301"}));
    service.setPageAnswer(2, page({"302"}));
    startRelay(tunerConfig());
    EXPECT_EQ(json("/discover.json")["DeviceID"], id);
    const auto after = numbers();
    for (const auto& [room, number] : before) EXPECT_EQ(after.at(room), number) << room;
    // The three earlier rooms keep 1 to 3, so the newcomer gets 4 even though it is listed first.
    EXPECT_EQ(after.at("304"), "4");  // a new room takes the next number
}

TEST_F(TunerTest, AChannelIsOneContinuousMpegTsStream) {
    startRelay(tunerConfig());
    const auto lineup = json("/lineup.json");
    const std::string url = lineup[0]["URL"];
    const std::string probe = probed(url);
    for (const char* expected : {"mpegts", "h264", "aac"})
        EXPECT_NE(probe.find(expected), std::string::npos) << probe;
    // The client is already bound to the relay, so only the /auto/... path of the lineup URL is
    // sent.
    const auto head = client().Head(url.substr(url.find("/auto/")).c_str());
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->get_header_value("Content-Type"), "video/mp2t");
    // A continuous stream has no known length, so no Content-Length is sent.
    EXPECT_FALSE(head->has_header("Content-Length"));
    // A number with no channel and a name that is not a number are both 404.
    EXPECT_EQ(get("/auto/v999")->status, 404);
    EXPECT_EQ(get("/auto/vx")->status, 404);
    // Playing 500 frames in mpv with a 60-second limit is checked only where mpv is installed.
    if (system("command -v mpv > /dev/null") == 0) {
        const CommandRun play =
            runCommand("mpv --no-config --vo=null --ao=null --frames=500 '" + url + "'", 60);
        EXPECT_EQ(play.status, 0) << play.output;
    }
}

// A room whose source is fragmented MP4 still reaches a tuner as MPEG-TS, remuxed.
TEST_F(TunerTest, FragmentedSourcesAreRemuxedToMpegTs) {
    const FragmentedStream& source = fragmentedTestStream();
    if (source.segments.empty()) GTEST_SKIP() << "ffmpeg could not make a test stream";
    // Room 304 gets segments plus an init section, and the relay must turn that fragmented source
    // into MPEG-TS.
    service.setLiveStream("304", source.segments, 300, 10);
    service.setLiveInit("304", source.init);
    startRelay(tunerConfig());
    const std::string probe =
        probed("http://127.0.0.1:" + std::to_string(server->port()) + "/ts/304");
    for (const char* expected : {"mpegts", "h264", "aac"})
        EXPECT_NE(probe.find(expected), std::string::npos) << probe;
}

// Two tuners and a browser on one room: still one CDN fetch per segment; one tuner more than
// there are is 503.
TEST_F(TunerTest, TunersShareOneFetchAndTheirNumberIsBounded) {
    startRelay(tunerConfig(2));
    // Read only for its effect on the relay, ahead of the /auto/v1 requests; the result is
    // dropped.
    json("/lineup.json");
    std::atomic<bool> done{false};
    std::vector<std::unique_ptr<LoopbackSocket>> tuners;
    for (int i = 0; i < 2; ++i) {
        tuners.push_back(std::make_unique<LoopbackSocket>(server->port()));
        tuners.back()->send("GET /auto/v1 HTTP/1.1\r\nHost: r\r\n\r\n");
        // Each raw socket must get its 200 header before the next one opens, so both tuners are
        // held when the third request comes.
        ASSERT_NE(tuners.back()->readUntil("\r\n\r\n", 10s).find("200 OK"), std::string::npos);
    }
    // With both tuners held, a third tuner request is refused with 503 instead of waiting.
    EXPECT_EQ(get("/auto/v1")->status, 503);
    // Acts as a browser until the fake's live sequence has moved on eight segments, fetching each
    // segment the playlist names while the tuners also stream.
    const long long until = service.liveSequence("301") + 8;
    while (service.liveSequence("301") < until) {
        const auto playlist = get("/live/301.m3u8");
        ASSERT_EQ(playlist->status, 200);
        std::size_t at = 0;
        // Every "/live/301/m/" path up to its line end is fetched, and the search resumes at that
        // end.
        while ((at = playlist->body.find("/live/301/m/", at)) != std::string::npos) {
            const std::size_t end = playlist->body.find('\n', at);
            get(playlist->body.substr(at, end - at));
            at = end;
        }
        // "never" never arrives, so each call just drains up to 50 ms of data and keeps the tuner
        // sockets from filling.
        for (auto& tuner : tuners) tuner->readUntil("never", 50ms);  // keep them reading
    }
    // A count above one would mean the tuners and the browser each went to the fake for the same
    // segment.
    for (const auto& [sequence, count] : service.liveSegmentRequests("301")) {
        EXPECT_EQ(count, 1) << "segment " << sequence;
    }
    // Destroying the sockets closes them; the hub is then polled for up to 10 seconds until it has
    // no readers.
    tuners.clear();
    const auto deadline = Clock::now() + 10s;
    while (relay->hub().readers() > 0 && Clock::now() < deadline) std::this_thread::yield();
    EXPECT_EQ(relay->hub().readers(), 0);
    // With both slots free, a new tuner must be given 200 again.
    LoopbackSocket again(server->port());  // a tuner is free again
    again.send("GET /auto/v1 HTTP/1.1\r\nHost: r\r\n\r\n");
    EXPECT_NE(again.readUntil("\r\n\r\n", 10s).find("200 OK"), std::string::npos);
}

// A client that opens a channel and hangs up (a player probing it) frees its tuner at once,
// not when the next segment's write fails: the real request right after gets the tuner.
TEST_F(TunerTest, AHungUpClientFreesItsTunerAtOnce) {
    service.setLiveStream("301", liveTestSegments(), 4000, 3);  // the next write is seconds away
    startRelay(tunerConfig(1));
    json("/lineup.json");
    // Only one tuner exists, so a round whose tuner was not freed would make the next round's
    // ASSERT on "200 OK" fail.
    for (int probe = 0; probe < 3; ++probe) {
        SCOPED_TRACE(probe);
        {
            LoopbackSocket tuner(server->port());
            tuner.send("GET /auto/v1 HTTP/1.1\r\nHost: r\r\n\r\n");
            const std::string head = tuner.readUntil("\r\n\r\n", 10s);
            ASSERT_NE(head.find("200 OK"), std::string::npos) << head;
            tuner.readUntil("never", 100ms);  // the first segment, then its wait for the next
        }
        // One second is far shorter than the wait for the next write, so the reader count can only
        // drop through the hang-up being noticed.
        const auto until = Clock::now() + 1s;
        while (relay->hub().readers() > 0 && Clock::now() < until) std::this_thread::yield();
        EXPECT_EQ(relay->hub().readers(), 0);
    }
}

TEST(TunerDiscoveryPacket, RequestsRepliesAndDeviceIds) {
    // A request for any tuner must survive a build and parse round trip with its type and ID
    // intact.
    const std::string request = discoverRequestPacket({kDeviceTypeTuner, kDeviceWildcard});
    const auto parsed = parseDiscoverRequest(request);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->deviceType, kDeviceTypeTuner);
    EXPECT_EQ(parsed->deviceId, kDeviceWildcard);
    std::string corrupt = request;
    // Flipping one bit of the packet must be enough to make it rejected.
    corrupt[6] ^= 1;
    EXPECT_FALSE(parseDiscoverRequest(corrupt));
    // A packet one byte short is rejected too.
    EXPECT_FALSE(parseDiscoverRequest(request.substr(0, request.size() - 1)));
    // A reply packet is never accepted as a request.
    EXPECT_FALSE(parseDiscoverRequest(discoverReplyPacket({0x12345678, 2, "b", "l", "a"})));
    // The CRC is the Ethernet one: "123456789" gives CBF43926.
    EXPECT_EQ(ethernetCrc32("123456789"), 0xCBF43926u);
    for (std::uint32_t id : {0x10100000u, 0x1012ABCDu, 0x19CD7654u}) {
        const std::uint32_t valid = withValidCheckDigit(id);
        EXPECT_TRUE(validDeviceId(valid));
        // withValidCheckDigit changes only the low four bits, so 0x1012ABCD keeps 0x1012ABC0 and
        // gets a new last digit.
        EXPECT_EQ(valid & 0xFFFFFFF0, id & 0xFFFFFFF0);
        // Changing that last digit by one makes the ID invalid again.
        EXPECT_FALSE(validDeviceId(valid ^ 0x1));
    }
}

// hdhomerun_config, SiliconDust's own client, finds the device on port 65001.
TEST(TunerDiscoveryProtocol, HdhomerunConfigFindsTheDevice) {
    if (system("command -v hdhomerun_config > /dev/null") != 0) {
        GTEST_SKIP() << "hdhomerun_config is not installed (hdhomerun-config)";
    }
    // The low digit is left to the check digit, which is why the expected output below names only
    // the first seven hex digits.
    const std::uint32_t id = withValidCheckDigit(0x1234ABC0);
    // The reply is built per request from the host that was asked, so BaseURL and LineupURL name
    // the address the client used.
    TunerDiscovery discovery("127.0.0.1", 65001, id, [id](const std::string& host) {
        return DiscoverReply{id, 4, "http://" + host + ":1", "http://" + host + ":1/lineup.json",
                             "a"};
    });
    // A port that someone else already holds skips the test instead of failing it.
    if (!discovery.listening()) GTEST_SKIP() << "port 65001 is taken: " << discovery.error();
    const CommandRun found = runCommand("hdhomerun_config discover 127.0.0.1", 20);
    EXPECT_NE(found.output.find("hdhomerun device 1234ABC"), std::string::npos) << found.output;
}

}  // namespace

namespace {

TEST(TunerSsdp, MSearchesForTheDeviceAreAnswered) {
    const std::string location = "http://192.0.2.1:8866/device.xml";
    const auto search = [](const std::string& target,
                           const std::string& man = "\"ssdp:discover\"") {
        return "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: " + man +
               "\r\nMX: 1\r\nST: " + target + "\r\n\r\n";
    };
    for (const char* target :
         {"ssdp:all", "upnp:rootdevice", "urn:schemas-upnp-org:device:MediaServer:1", "uuid:u-1"}) {
        SCOPED_TRACE(target);
        // Each of these four targets must get a 200 reply that names the device description and
        // the device's own uuid.
        const std::string answer = ssdpAnswer(search(target), location, "u-1");
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
        EXPECT_NE(answer.find("\r\nLOCATION: " + location + "\r\n"), std::string::npos);
        EXPECT_NE(answer.find("\r\nUSN: uuid:u-1"), std::string::npos);
    }
    // An empty string means no reply: a different device type is ignored.
    EXPECT_EQ(ssdpAnswer(search("urn:schemas-upnp-org:device:Printer:1"), location, "u-1"), "");
    // A MAN value without its quotes is not a discover request, so it gets no reply.
    EXPECT_EQ(ssdpAnswer(search("ssdp:all", "ssdp:discover"), location, "u-1"), "");
    // A NOTIFY is not a search and gets no reply.
    EXPECT_EQ(ssdpAnswer("NOTIFY * HTTP/1.1\r\n\r\n", location, "u-1"), "");
}

// Real multicast, inside a network namespace of the test's own: an M-SEARCH on the group
// finds the relay's device description.
TEST(TunerSsdp, ARelayOnTheLanAnswersOnTheGroup) {
    if (system("command -v ip > /dev/null && command -v python3 > /dev/null") != 0) {
        GTEST_SKIP() << "ip (iproute2) and python3 are needed to set up the namespace";
    }
    if (system("unshare --net true 2> /dev/null") != 0) {
        GTEST_SKIP() << "no network namespace can be made here (unshare --net needs privileges)";
    }
    // Inside the namespace the script brings loopback up with multicast and routes the group to
    // it, starts the relay in the background with its pid saved, sends the M-SEARCH up to 40 times
    // until a reply is printed, and then kills the relay.
    const std::string script =
        "ip link set lo up && ip link set lo multicast on && "
        "ip route add 239.0.0.0/8 dev lo && "
        "(" TROVELIN_RELAY_PATH
        " --listen 0.0.0.0:18866 --open --state-dir \"$TMPDIR_SSDP\" "
        "--discovery-port 0 2> /dev/null & echo $! > \"$TMPDIR_SSDP/pid\") && "
        "python3 - <<'PY'\n"
        "import socket, time\n"
        "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
        "s.settimeout(0.5)\n"
        "msg = b'M-SEARCH * HTTP/1.1\\r\\nHOST: 239.255.255.250:1900\\r\\nMAN: "
        "\"ssdp:discover\"\\r\\n"
        "MX: 1\\r\\nST: urn:schemas-upnp-org:device:MediaServer:1\\r\\n\\r\\n'\n"
        "for _ in range(40):\n"
        "    s.sendto(msg, ('239.255.255.250', 1900))\n"
        "    try:\n"
        "        print(s.recv(2048).decode()); break\n"
        "    except OSError:\n"
        "        time.sleep(0.1)\n"
        "PY\n"
        "kill $(cat \"$TMPDIR_SSDP/pid\")";
    TempDir dir;
    const CommandRun run =
        runCommand("env TMPDIR_SSDP='" + dir.path().string() + "' unshare --net sh -c '" +
                       std::regex_replace(script, std::regex("'"), "'\\''") + "'",
                   60);
    EXPECT_NE(run.output.find("LOCATION: http://127.0.0.1:18866/device.xml"), std::string::npos)
        << run.output;
}

}  // namespace

namespace {

// A LAN of namespaces: a client on the relay's subnet finds it by broadcast though the relay
// listens on one address; a client off the subnet is not answered unless --allow names it;
// and a flood of requests gets a few answers, not one each.
TEST(TunerDiscoveryLan, BroadcastsFromTheSubnetOrAllowedAreAnsweredAndBounded) {
    if (system("command -v hdhomerun_config > /dev/null && command -v ip > /dev/null && "
               "command -v nsenter > /dev/null") != 0) {
        GTEST_SKIP() << "hdhomerun_config, ip and nsenter are needed";
    }
    if (system("unshare --net true 2> /dev/null") != 0) {
        GTEST_SKIP() << "no network namespace can be made here (unshare --net needs privileges)";
    }
    // Each row gives the client's address, extra relay arguments, and whether the client should
    // find the relay.
    struct Row {
        const char* name;
        const char* client;
        const char* relayArgs;
        bool found;
    };
    for (const Row& row : {Row{"on the subnet", "192.0.2.2/24", "", true},
                           Row{"off the subnet", "198.51.100.2/24", "", false},
                           Row{"allowed", "198.51.100.2/24", "--allow 198.51.100.0/24", true}}) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        // The relay path, its arguments, the client address and a scratch folder reach the LAN
        // script as environment variables, and the script runs in its own network namespace.
        const CommandRun run =
            runCommand(std::string("env RELAY='") + TROVELIN_RELAY_PATH + "' RELAY_ARGS='" +
                           row.relayArgs + "' CLIENT_ADDR='" + row.client + "' LAN_DIR='" +
                           dir.path().string() + "' unshare --net sh " TROVELIN_TUNER_LAN,
                       60);
        EXPECT_EQ(run.output.find("found at 192.0.2.1") != std::string::npos, row.found)
            << run.output;
        const std::size_t at = run.output.find("replies ");
        ASSERT_NE(at, std::string::npos) << run.output;
        // The script must always print a reply count; at + 8 skips the eight characters of
        // "replies ".
        const int replies = std::stoi(run.output.substr(at + 8));
        // A found relay gets from one to five replies to the flood, and an unanswered client gets
        // none.
        if (row.found) {
            EXPECT_GE(replies, 1) << run.output;
            EXPECT_LE(replies, 5) << run.output;
        } else {
            EXPECT_EQ(replies, 0) << run.output;
        }
    }
}

}  // namespace
