// Access keys over real sockets: nothing answered without a key but /healthz, wrong keys
// refused and then limited, every address written carrying the key, keys limited to rooms,
// revocation at once (and a running stream cut), the admin key for changes, and no key in the
// access log.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>

#include "files/RecordingSummary.h"
#include "relay/RelayFixture.h"
#include "relay/tuner/DiscoveryPacket.h"
#include "support/ChildProcess.h"
#include "support/ExternalTools.h"
#include "support/LoopbackSocket.h"
#include "support/TempDir.h"

namespace {

std::string page(const std::vector<std::string>& rooms) {
    std::string items;
    for (const std::string& room : rooms) {
        items += std::string(items.empty() ? "" : ",") + R"({"name":"主播","desc":"节目 )" + room +
                 R"(","sid":)" + room + "}";
    }
    return R"({"data":{"data":[)" + items + "]}}";
}

const std::string kAdmin = "admin-key-for-tests-0123456789";

class AccessKeyTest : public RelayTest {
  protected:
    void SetUp() override {
        if (liveTestSegments().empty()) GTEST_SKIP() << "ffmpeg could not make a test stream";
        for (const char* room : {"1000", "2000"})
            service.setLiveStream(room, liveTestSegments(), 300, 10);
        service.setAllRoomsLive(true);
        service.setPageAnswer(1, page({"1000", "2000"}));
        keys = std::make_unique<AccessKeys>(state.path() / "keys.json");
        std::string why;
        ViewerKey all;
        all.name = "tv";
        tv = *keys->add(all, false, why);
        ViewerKey limited;
        limited.name = "kid";
        limited.rooms = {"1000"};
        kid = *keys->add(limited, false, why);
        logFd = ::open((state.path() / "access.log").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        log = std::make_unique<AccessLog>(logFd);
        accessLog = log.get();
    }
    void TearDown() override {
        stopRelay();
        log.reset();
        if (logFd >= 0) ::close(logFd);
    }
    RelayConfig keyConfig() const {
        RelayConfig config;
        config.keysFile = state.path() / "keys.json";
        config.adminKey = kAdmin;
        config.stateFolder = state.path() / "state";
        config.desktopNotices = false;
        config.tunerPages = PageRange{1, 1};
        config.recording.folder = state.path() / "files";
        config.recording.stateFolder = state.path() / "state";
        config.recording.minFreeBytes = 0;
        std::filesystem::create_directories(config.recording.folder);
        return config;
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(server->port()); }
    std::string accessLogText() {
        stopRelay();
        log.reset();
        std::ifstream in(state.path() / "access.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    TempDir state;
    std::unique_ptr<AccessKeys> keys;
    std::string tv, kid;
    int logFd = -1;
    std::unique_ptr<AccessLog> log;
};

// Every path that serves media, lists rooms or changes state needs a key; /healthz and the
// pages' own files do not; a wrong key is 401, and the tenth within a minute makes it 429
// even for a good key.
TEST_F(AccessKeyTest, NothingAnswersWithoutAKeyAndWrongKeysAreLimited) {
    startRelay(keyConfig());
    for (const char* path :
         {"/playlist.m3u", "/epg.xml", "/dl/yy1.php?t=1000", "/live/1000.m3u8", "/watch/1000", "/",
          "/recordings.json", "/recordings", "/status.json", "/lineup.json", "/discover.json",
          "/auto/v1", "/ts/1000", "/watch-rules.json", "/events.json", "/device.xml"}) {
        EXPECT_EQ(get(path)->status, 401) << path;
    }
    EXPECT_EQ(client().Post("/record/1000", "", "text/plain")->status, 401);
    EXPECT_EQ(get("/healthz")->status, 200);
    EXPECT_EQ(get("/web/trovelin.css")->status, 200);
    EXPECT_EQ(get("/k/" + tv + "/playlist.m3u")->status, 200);

    for (int i = 0; i < 10; ++i) {
        const auto wrong = get("/k/wrong" + std::to_string(i) + "/playlist.m3u");
        EXPECT_EQ(wrong->status, 401);
        EXPECT_EQ(wrong->body.find("wrong"), std::string::npos) << "the key is never echoed";
    }
    const auto limited = get("/k/" + tv + "/playlist.m3u");
    EXPECT_EQ(limited->status, 429);
    EXPECT_TRUE(limited->has_header("Retry-After"));
    EXPECT_EQ(get("/healthz")->status, 200);
}

// Every address the relay writes for a key carries it, and plays.
TEST_F(AccessKeyTest, EveryAddressCarriesTheKeyAndPlays) {
    startRelay(keyConfig());
    const std::string prefix = base() + "/k/" + tv + "/";
    const auto playlist = get("/k/" + tv + "/playlist.m3u");
    ASSERT_EQ(playlist->status, 200);
    std::istringstream lines(playlist->body);
    int addresses = 0;
    for (std::string line; std::getline(lines, line);) {
        for (const std::string& address : {line, std::string()}) {
            const std::size_t http = address.find("http://");
            if (http == std::string::npos) continue;
            ++addresses;
            EXPECT_EQ(address.compare(http, prefix.size(), prefix), 0) << address;
        }
    }
    EXPECT_GE(addresses, 3);  // x-tvg-url and both rooms
    const auto hls = get("/k/" + tv + "/live/1000.m3u8");
    ASSERT_EQ(hls->status, 200) << hls->body;
    std::istringstream media(hls->body);
    int segments = 0;
    for (std::string line; std::getline(media, line);) {
        if (line.empty() || line[0] == '#') continue;
        ++segments;
        ASSERT_EQ(line.rfind(prefix + "live/1000/", 0), 0u) << line;
        EXPECT_EQ(get(line.substr(base().size()))->status, 200);
    }
    EXPECT_GT(segments, 0);
    const auto lineup = nlohmann::json::parse(get("/k/" + tv + "/lineup.json")->body);
    ASSERT_EQ(lineup.size(), 2u);
    EXPECT_EQ(lineup[0]["URL"].get<std::string>().rfind(prefix + "auto/v", 0), 0u) << lineup;
    const auto discover = nlohmann::json::parse(get("/k/" + tv + "/discover.json")->body);
    EXPECT_EQ(discover["BaseURL"], base() + "/k/" + tv);
    // The room browser's links, and its cookie for the page's own requests.
    const auto browser = get("/k/" + tv + "/");
    ASSERT_EQ(browser->status, 200);
    const std::string cookie = browser->get_header_value("Set-Cookie");
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
    EXPECT_NE(browser->body.find("href=\"/k/" + tv + "/watch/1000\""), std::string::npos);
    EXPECT_NE(get("/k/" + tv + "/watch/1000")->body.find("/k/" + tv + "/live/1000.m3u8"),
              std::string::npos);
    EXPECT_EQ(get("/recordings.json", {{"Cookie", cookie.substr(0, cookie.find(';'))}})->status,
              200);

    const CommandRun probe =
        runCommand("timeout 20 ffprobe -v error -show_entries stream=codec_name -of csv '" +
                   prefix + "live/1000.m3u8'");
    EXPECT_NE(probe.output.find("h264"), std::string::npos) << probe.output;
    if (system("command -v mpv > /dev/null") == 0) {
        const CommandRun play = runCommand(
            "mpv --no-config --vo=null --ao=null --frames=100 '" + prefix + "auto/v1'", 60);
        EXPECT_EQ(play.status, 0) << play.output;
    }
}

// A key limited to a room opens that room only and lists only it.
TEST_F(AccessKeyTest, ARoomLimitedKeySeesItsRoomsOnly) {
    startRelay(keyConfig());
    const std::string k = "/k/" + kid;
    EXPECT_EQ(get(k + "/live/1000.m3u8")->status, 200);
    for (const std::string& path :
         {k + "/live/2000.m3u8", k + "/dl/yy1.php?t=2000", k + "/watch/2000", k + "/ts/2000"}) {
        EXPECT_EQ(get(path)->status, 403) << path;
    }
    const std::string playlist = get(k + "/playlist.m3u")->body;
    EXPECT_NE(playlist.find("1000"), std::string::npos);
    EXPECT_EQ(playlist.find("2000"), std::string::npos) << playlist;
    EXPECT_EQ(nlohmann::json::parse(get(k + "/lineup.json")->body).size(), 1u);
    EXPECT_EQ(get(k + "/epg.xml")->body.find("2000"), std::string::npos);

    // Its rooms' recordings only, by what each file's sidecar says.
    for (const char* room : {"1000", "2000"}) {
        RecordingSummary summary;
        summary.room = room;
        summary.file = std::string("room ") + room + ".ts";
        summary.endedBecause = "stopped";
        state.write(std::string("files/room ") + room + ".json", sidecarJson(summary));
        state.write("files/" + summary.file, "ts bytes");
    }
    const std::string listed = get(k + "/recordings.json")->body;
    EXPECT_NE(listed.find("room 1000.ts"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("room 2000"), std::string::npos) << listed;
    EXPECT_EQ(get(k + "/recordings/room%201000.ts")->status, 200);
    EXPECT_EQ(get(k + "/recordings/room%202000.ts")->status, 404);
    EXPECT_EQ(get(k + "/recordings/room%202000.json")->status, 404);
    EXPECT_EQ(get("/k/" + tv + "/recordings/room%202000.ts")->status, 200);
}

// Revoked: its addresses are 401 at once, and a tuner stream of it ends within a segment.
TEST_F(AccessKeyTest, ARevokedKeyIsRefusedAtOnceAndItsStreamEnds) {
    startRelay(keyConfig());
    std::atomic<std::size_t> received{0};
    std::atomic<bool> ended{false};
    std::thread reader([&] {
        httplib::Client c("127.0.0.1", server->port());
        c.set_read_timeout(60, 0);
        c.Get(("/k/" + tv + "/ts/1000").c_str(), [&](const char*, std::size_t size) {
            received += size;
            return true;
        });
        ended = true;
    });
    const auto until = Clock::now() + 30s;
    while (received.load() == 0 && Clock::now() < until) std::this_thread::sleep_for(20ms);
    ASSERT_GT(received.load(), 0u);
    std::string why;
    ASSERT_TRUE(keys->revoke("tv", why));
    EXPECT_EQ(get("/k/" + tv + "/playlist.m3u")->status, 401);
    reader.join();  // returns once the relay cuts the stream
    EXPECT_TRUE(ended.load());
    EXPECT_EQ(get("/k/" + kid + "/live/1000.m3u8")->status, 200);  // the others still work
}

// A keys file with a typo keeps the keys read before in force and says where the typo is;
// nothing rewrites it, and the shell's commands fail with that line.
TEST_F(AccessKeyTest, ATypoKeepsTheLastGoodKeysAndIsNeverRewritten) {
    startRelay(keyConfig());
    ASSERT_EQ(get("/k/" + tv + "/playlist.m3u")->status, 200);
    std::string text = state.read("keys.json");
    const std::size_t comma = text.find("},");
    ASSERT_NE(comma, std::string::npos);
    text.erase(comma + 1, 1);
    state.write("keys.json", text);
    EXPECT_EQ(get("/k/" + tv + "/playlist.m3u")->status, 200);
    const nlohmann::json status =
        nlohmann::json::parse(get("/k/" + tv + "/status.json")->body, nullptr, false);
    const std::string problem = status["keys"]["problem"].is_string()
                                    ? status["keys"]["problem"].get<std::string>()
                                    : std::string();
    EXPECT_NE(problem.find("keys.json: line "), std::string::npos) << status.dump();

    const std::string relay = std::string(TROVELIN_RELAY_PATH) + " key ";
    const std::string file = " --keys '" + (state.path() / "keys.json").string() + "'";
    for (const char* command : {"list", "add phone", "revoke kid"}) {
        SCOPED_TRACE(command);
        const CommandRun run = runCommand(relay + std::string(command) + file);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find("keys.json: line "), std::string::npos) << run.output;
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
    }
    EXPECT_EQ(state.read("keys.json"), text);
}

// A revoke racing adds from other processes always holds: no write is lost.
TEST_F(AccessKeyTest, ParallelChangesLoseNothing) {
    const std::string relay = std::string(TROVELIN_RELAY_PATH) + " key ";
    const std::string file = " --keys '" + (state.path() / "keys.json").string() + "'";
    std::string all = relay + "revoke tv" + file + " >/dev/null & ";
    for (int i = 0; i < 12; ++i)
        all += relay + "add tv" + std::to_string(i) + file + " >/dev/null 2>&1 & ";
    ASSERT_TRUE(runCommand(all + "wait").succeeded());
    const CommandRun list = runCommand(relay + "list" + file);
    ASSERT_EQ(list.status, 0) << list.output;
    EXPECT_EQ(list.output.find("tv\t"), std::string::npos) << list.output;
    EXPECT_EQ(std::count(list.output.begin(), list.output.end(), '\n'), 13) << list.output;
}

// Changes need the admin key: a viewer key is refused, the admin key (a bearer, or the login
// form's cookie) works, and a form of another site is refused.
TEST_F(AccessKeyTest, ChangesNeedTheAdminKeyAndTheRelaysOwnPages) {
    startRelay(keyConfig());
    EXPECT_EQ(client().Post(("/k/" + tv + "/record/1000").c_str(), "", "text/plain")->status, 403);
    const httplib::Headers bearer{{"Authorization", "Bearer " + kAdmin}};
    EXPECT_EQ(client().Post("/record/1000", bearer, "", "text/plain")->status, 201);
    EXPECT_EQ(client().Delete("/record/1000", bearer)->status, 200);
    EXPECT_EQ(client()
                  .Post("/record/1000", {{"Authorization", "Bearer not-the-key"}}, "", "text/plain")
                  ->status,
              401);

    const auto login =
        client().Post("/login", "key=" + kAdmin, "application/x-www-form-urlencoded");
    ASSERT_EQ(login->status, 303);
    const std::string cookie = login->get_header_value("Set-Cookie");
    EXPECT_NE(cookie.find("trovelin_admin="), std::string::npos);
    const httplib::Headers session{{"Cookie", cookie.substr(0, cookie.find(';'))}};
    const std::string rule = R"({"name":"r","rooms":["1000"],"title":"x"})";
    EXPECT_EQ(client().Post("/watch-rules", session, rule, "application/json")->status, 201);
    httplib::Headers evil = session;
    evil.emplace("Origin", "http://evil.example");
    EXPECT_EQ(client().Post("/watch-rules", evil, rule, "application/json")->status, 403);
    EXPECT_EQ(client()
                  .Post("/login", {{"Origin", "http://evil.example"}}, "key=" + kAdmin,
                        "application/x-www-form-urlencoded")
                  ->status,
              403);
    EXPECT_EQ(client().Post("/login", "key=nope", "application/x-www-form-urlencoded")->status,
              401);

    // The rules and recordings pages offer changes to the admin only, and tell a viewer where
    // to log in.
    const auto offered = [&](const httplib::Result& answer) {
        EXPECT_EQ(answer->status, 200);
        const auto json = nlohmann::json::parse(answer->body);
        return std::pair{json["mayChange"].get<bool>(), json["login"].get<bool>()};
    };
    EXPECT_EQ(offered(get("/k/" + tv + "/watch-rules.json")), std::pair(false, true));
    EXPECT_EQ(offered(client().Get("/watch-rules.json", session)), std::pair(true, false));
    EXPECT_EQ(offered(get("/k/" + tv + "/recordings.json")), std::pair(false, true));
    EXPECT_EQ(offered(client().Get("/recordings.json", session)), std::pair(true, false));
}

// After all of it, the access log names keys, never shows one.
TEST_F(AccessKeyTest, TheAccessLogHoldsNoKey) {
    startRelay(keyConfig());
    get("/k/" + tv + "/playlist.m3u");
    get("/k/" + kid + "/live/2000.m3u8");
    get("/k/not-a-key/live/1000.m3u8");
    client().Post("/login", "key=" + kAdmin, "application/x-www-form-urlencoded");
    client().Post("/record/1000", {{"Authorization", "Bearer " + kAdmin}}, "", "text/plain");
    // Other spellings of the same target: repeated slashes, and the absolute form (RFC 9112,
    // 3.2.2) a proxy sends, which is answered as the origin form is.
    for (const std::string& target :
         {"//k/" + kid + "/live/1000.m3u8",
          "http://127.0.0.1:" + std::to_string(server->port()) + "/k/" + kid + "/live/1000.m3u8"}) {
        LoopbackSocket raw(server->port());
        raw.send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        EXPECT_NE(raw.readUntil("\r\n\r\n", 10s).find("200 OK"), std::string::npos) << target;
    }
    const std::string status = get("/k/" + tv + "/status.json")->body;
    const std::string text = accessLogText();
    for (const std::string& secret : {tv, kid, kAdmin, std::string("not-a-key")}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in\n" << text;
        EXPECT_EQ(status.find(secret), std::string::npos) << secret;
    }
    EXPECT_NE(text.find("/k/tv/playlist.m3u"), std::string::npos) << text;
    EXPECT_NE(text.find("/k/-/live/1000.m3u8"), std::string::npos) << text;
    EXPECT_NE(text.find("/k/kid/live/1000.m3u8"), std::string::npos) << text;
}

// --allow: clients beyond the networks (here told by a trusted proxy) get 403 on all but
// /healthz; those inside, and this machine, are answered.
using AccessNetworks = RelayTest;

TEST_F(AccessNetworks, OnlyTheNetworksAllowedAreAnswered) {
    RelayConfig config;
    config.allowNetworks = {"192.168.0.0/16"};
    ServerLimits limits;
    limits.trustedProxies = {"127.0.0.1"};
    startRelay(config, limits);
    const auto from = [&](const std::string& client, const std::string& path) {
        return get(path, {{"X-Forwarded-For", client}})->status;
    };
    EXPECT_EQ(from("10.1.2.3", "/playlist.m3u"), 403);
    EXPECT_EQ(from("10.1.2.3", "/status.json"), 403);
    EXPECT_EQ(from("10.1.2.3", "/healthz"), 200);
    EXPECT_EQ(from("192.168.7.8", "/status.json"), 200);
    EXPECT_EQ(get("/status.json")->status, 200);
}

// The relay as started from a shell: beyond loopback it wants keys, --allow or --open; with a
// tuner key its discovery gives a base address with that key, which hdhomerun_config finds.
TEST(AccessDefaults, TheRelayStartsOpenOnlyWhenToldAndItsTunerHasAPortOfItsOwn) {
    const CommandRun refused =
        runCommand(std::string(TROVELIN_RELAY_PATH) + " --listen 0.0.0.0:0 --discovery-port 0", 10);
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.output.find("--keys FILE"), std::string::npos) << refused.output;

    TempDir state;
    FakeService service;
    const std::string keysFile = (state.path() / "keys.json").string();
    const CommandRun added = runCommand(std::string(TROVELIN_RELAY_PATH) + " key add plex --keys " +
                                        keysFile + " --for-tuner 2>/dev/null");
    ASSERT_EQ(added.status, 0);
    // The key alone on the last line.
    std::string key = added.output.substr(0, added.output.size() - 1);
    key = key.substr(key.rfind('\n') + 1);
    ASSERT_EQ(key.size(), 22u);
    // A UDP port of its own for discovery: 65001 may be another test's just now.
    const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof any;
    ::bind(probe, reinterpret_cast<sockaddr*>(&any), sizeof any);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&any), &length);
    const int discoveryPort = ntohs(any.sin_port);
    ::close(probe);
    ChildProcess relay(
        TROVELIN_RELAY_PATH,
        {"--listen", "127.0.0.1:0", "--hls-host", service.hostPort(), "--page-host",
         service.hostPort(), "--keys", keysFile, "--tuner-key", "plex", "--state-dir",
         state.path().string(), "--discovery-port", std::to_string(discoveryPort)});
    const std::string said = relay.readErrorUntil("answers on port", 10s);
    EXPECT_NE(said.find("made the admin key"), std::string::npos) << said;
    // Secrets are the owner's alone from their first byte: the admin key and the keys file.
    for (const std::filesystem::path& secret :
         {state.path() / "admin-key", std::filesystem::path(keysFile)}) {
        SCOPED_TRACE(secret.string());
        const auto perms = std::filesystem::status(secret).permissions();
        EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
                  std::filesystem::perms::none);
    }
    // A discover request, as hdhomerun_config sends it: the reply's base address carries the key.
    const int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
    timeval wait{5, 0};
    ::setsockopt(udp, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(discoveryPort));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string request = discoverRequestPacket({kDeviceTypeTuner, kDeviceWildcard});
    std::string reply;
    for (int attempt = 0; attempt < 5 && reply.empty(); ++attempt) {
        ::sendto(udp, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to),
                 sizeof to);
        char answer[1500];
        const ssize_t got = ::recv(udp, answer, sizeof answer, 0);
        if (got > 0) reply.assign(answer, static_cast<std::size_t>(got));
    }
    ::close(udp);
    ASSERT_FALSE(reply.empty());
    // The base address fits libhdhomerun's 28 bytes: the tuner's own port, no key in it.
    const std::size_t start = reply.find("http://");
    ASSERT_NE(start, std::string::npos);
    ASSERT_GT(start, 0u);
    const std::string base = reply.substr(start, static_cast<unsigned char>(reply[start - 1]));
    EXPECT_LE(base.size(), 28u) << base;
    EXPECT_EQ(reply.find(key), std::string::npos);
    EXPECT_NE(said.find("the tuner (key plex) answers on port"), std::string::npos) << said;
    // That port answers the tuner's face with the key's rights, and nothing else.
    const std::string authority = base.substr(7);
    httplib::Client tuner("127.0.0.1", std::stoi(authority.substr(authority.find(':') + 1)));
    const auto discover = tuner.Get("/discover.json");
    ASSERT_TRUE(discover);
    EXPECT_EQ(discover->status, 200);
    EXPECT_EQ(discover->body.find(key), std::string::npos) << discover->body;
    EXPECT_NE(discover->body.find(base), std::string::npos) << discover->body;
    EXPECT_EQ(tuner.Get("/lineup.json")->status, 200);
    EXPECT_EQ(tuner.Get("/playlist.m3u")->status, 404);
    EXPECT_EQ(tuner.Get("/status.json")->status, 404);
}

}  // namespace
