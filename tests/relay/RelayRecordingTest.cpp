// The relay records rooms on request, from the fetch its viewers share, and keeps its
// recordings across a restart.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <thread>

#include "RelayFixture.h"
#include "files/RecordingSummary.h"
#include "support/ExternalTools.h"
#include "support/TempDir.h"

namespace {

class RelayRecordingTest : public RelayTest {
  protected:
    void SetUp() override {
        if (liveTestSegments().empty()) GTEST_SKIP() << "ffmpeg could not make a test stream";
        service.setLiveStream("1000", liveTestSegments(), 300, 10);
    }
    RelayConfig recordingConfig() const {
        RelayConfig config;
        config.recording.folder = out.path() / "files";
        config.recording.stateFolder = out.path() / "state";
        config.recording.minFreeBytes = 0;
        std::filesystem::create_directories(config.recording.folder);
        return config;
    }
    httplib::Result post(const std::string& path, const httplib::Headers& headers = {}) {
        return client().Post(path.c_str(), headers, "", "text/plain");
    }
    httplib::Result remove(const std::string& path) { return client().Delete(path.c_str()); }
    nlohmann::json list() { return nlohmann::json::parse(get("/recordings.json")->body); }
    // Plays the room through the relay once: its playlist and every segment listed.
    void watchOnce() {
        const auto playlist = get("/live/1000.m3u8");
        ASSERT_EQ(playlist->status, 200);
        std::size_t at = 0;
        while ((at = playlist->body.find("/live/1000/m/", at)) != std::string::npos) {
            const std::size_t end = playlist->body.find('\n', at);
            EXPECT_EQ(get(playlist->body.substr(at, end - at))->status, 200);
            at = end;
        }
    }

    TempDir out;
};

TEST_F(RelayRecordingTest, WithoutAFolderRecordingIsNotThere) {
    const RelayConfig plain;  // named: GCC 12 at -O3 misjudges a temporary's string as unset
    startRelay(plain);
    EXPECT_EQ(post("/record/1000")->status, 404);
    EXPECT_EQ(get("/recordings.json")->status, 404);
}

// Recorded and watched by two at once, the room still costs one CDN fetch per segment.
TEST_F(RelayRecordingTest, ARecordingSharesTheViewersFetchAndEndsClosed) {
    startRelay(recordingConfig());
    const auto started = post("/record/1000");
    ASSERT_EQ(started->status, 201) << started->body;
    EXPECT_EQ(post("/record/1000")->status, 200);
    ASSERT_EQ(list()["running"].size(), 1u);
    const long long until = service.liveSequence("1000") + 10;
    std::thread second([&] {
        while (service.liveSequence("1000") < until) watchOnce();
    });
    while (service.liveSequence("1000") < until) watchOnce();
    second.join();
    const auto stopped = remove("/record/1000");
    ASSERT_EQ(stopped->status, 200) << stopped->body;
    const nlohmann::json files = nlohmann::json::parse(stopped->body)["files"];
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files[0]["file"];
    EXPECT_TRUE(std::filesystem::exists(out.path() / "files" / name)) << name;
    EXPECT_FALSE(std::filesystem::exists(out.path() / "files" / (name + ".part")));
    EXPECT_EQ(files[0]["gaps"].size(), 0u);
    EXPECT_GE(files[0]["segments"].get<int>(), 5);
    for (const auto& [sequence, count] : service.liveSegmentRequests("1000")) {
        EXPECT_EQ(count, 1) << "segment " << sequence << " fetched " << count << " times";
    }
    EXPECT_EQ(remove("/record/1000")->status, 404);
    EXPECT_EQ(list()["finished"].size(), 1u);
    // Served with ranges, for a browser to seek in.
    const auto part = get("/recordings/" + name, {{"Range", "bytes=10-19"}});
    ASSERT_EQ(part->status, 206);
    EXPECT_EQ(part->body, out.read("files/" + name).substr(10, 10));
    EXPECT_EQ(get("/recordings/..%2Fstate%2Frecordings.json")->status, 404);
}

TEST_F(RelayRecordingTest, OnlyThisMachineOrAllowedNetworksMayRecord) {
    RelayConfig config = recordingConfig();
    config.recordingNetworks = {"10.1.0.0/16"};
    ServerLimits limits;
    limits.trustedProxies = {"127.0.0.1"};
    startRelay(config, limits);
    EXPECT_EQ(post("/record/1000", {{"X-Forwarded-For", "192.168.1.5"}})->status, 403);
    EXPECT_EQ(post("/record/1000", {{"X-Forwarded-For", "10.2.0.1"}})->status, 403);
    EXPECT_EQ(post("/record/1000", {{"X-Forwarded-For", "10.1.3.4"}})->status, 201);
    EXPECT_EQ(get("/record/1000")->status, 405);
    // A page of another site, in a browser on an allowed machine, is refused.
    EXPECT_EQ(post("/record/1001", {{"Origin", "http://evil.example"}})->status, 403);
    const std::string own = "http://127.0.0.1:" + std::to_string(server->port());
    EXPECT_EQ(post("/record/1001", {{"Origin", own}})->status, 201);
}

// Recordings run on after a restart, and a file a crash left half-written is closed.
TEST_F(RelayRecordingTest, RecordingsSurviveARestart) {
    const RelayConfig config = recordingConfig();
    std::ofstream(config.recording.folder / "crashed.ts.part") << "some bytes";
    startRelay(config);
    ASSERT_TRUE(std::filesystem::exists(config.recording.folder / "crashed.ts"));
    EXPECT_FALSE(std::filesystem::exists(config.recording.folder / "crashed.ts.part"));
    RecordingSummary crashed;
    ASSERT_TRUE(readSidecar(out.read("files/crashed.json"), crashed));
    EXPECT_EQ(crashed.endedBecause, "error");
    ASSERT_EQ(post("/record/1000")->status, 201);
    stopRelay();
    startRelay(config);
    const nlohmann::json running = list()["running"];
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0]["room"], "1000");
}

// A recording that cannot start says so at once, with the status that fits, and stays in
// the list and the events with its reason: never 201 for a recording that writes nothing.
TEST_F(RelayRecordingTest, ARecordingThatCannotStartIsRefusedAndTold) {
    RelayConfig config = recordingConfig();
    config.stateFolder = out.path() / "state";
    config.recording.minFreeBytes = 1ull << 62;  // more than any disk has free
    startRelay(config);
    const auto full = post("/record/1000");
    EXPECT_EQ(full->status, 507);
    expectOneLine(full->body);
    EXPECT_NE(full->body.find("free"), std::string::npos) << full->body;
    stopRelay();

    config.recording.minFreeBytes = 0;
    service.setRoomAnswer("2000", "jsonp3({\"code\":1})");
    startRelay(config);
    const auto offline = post("/record/2000");
    EXPECT_EQ(offline->status, 404);
    expectOneLine(offline->body);
    EXPECT_NE(offline->body.find("not live"), std::string::npos) << offline->body;
    const nlohmann::json now = list();
    EXPECT_TRUE(now["running"].empty());
    ASSERT_FALSE(now["failed"].empty());
    EXPECT_EQ(now["failed"][0]["room"], "2000");
    EXPECT_EQ(now["failed"][0]["endedBecause"], "offline");
    const std::string events = get("/events.json")->body;
    EXPECT_NE(events.find("recording-failed"), std::string::npos) << events;
    EXPECT_NE(events.find("2000"), std::string::npos) << events;
}

// A recording that ends the relay at each start (a crash, a kill) is resumed a few times,
// then left alone and named in the list, instead of ending every start for good.
TEST_F(RelayRecordingTest, ACrashLoopIsNotResumedForEver) {
    const RelayConfig config = recordingConfig();
    std::filesystem::create_directories(config.recording.stateFolder);
    const auto runningList = [&] {
        return nlohmann::json::parse(out.read("state/recordings.json"), nullptr, false);
    };
    out.write("state/recordings.json", R"([{"room": "1000", "resumes": 1}])");
    startRelay(config);
    ASSERT_EQ(list()["running"].size(), 1u);
    // Counted before its first segment: a crash now would count.
    EXPECT_EQ(runningList()[0]["resumes"], 2);
    stopRelay();

    out.write("state/recordings.json", R"([{"room": "1000", "resumes": 3}])");
    startRelay(config);
    const nlohmann::json now = list();
    EXPECT_TRUE(now["running"].empty());
    ASSERT_EQ(now["failed"].size(), 1u);
    EXPECT_NE(now["failed"][0]["reason"].get<std::string>().find("not resumed"), std::string::npos);
    EXPECT_TRUE(runningList().empty());
}

// A remux to mkv runs after the file is closed, off the recording's lock: while one is held up
// the next file is written, and the list and health answer at once.
TEST_F(RelayRecordingTest, ASlowRemuxHoldsNothingUp) {
    TempDir bin;
    // An ffmpeg that remuxes only when the test lets it, by copying.
    bin.write("ffmpeg", "#!/bin/sh\ntouch '" + (bin.path() / "started").string() +
                            "'\nwhile [ ! -e '" + (bin.path() / "release").string() +
                            "' ]; do sleep 0.02; done\nfor a; do out=$a; done\n"
                            "while [ \"$1\" != -i ]; do shift; done\ncp \"$2\" \"$out\"\n");
    std::filesystem::permissions(bin.path() / "ffmpeg", std::filesystem::perms::owner_all);
    const std::string path = std::getenv("PATH");
    setenv("PATH", (bin.path().string() + ":" + path).c_str(), 1);
    struct RestorePath {
        std::string path;
        ~RestorePath() { setenv("PATH", path.c_str(), 1); }
    } restore{path};

    RelayConfig config = recordingConfig();
    config.recording.options.format = "mkv";
    ASSERT_TRUE(parseSplit("1s", config.recording.options));
    startRelay(config);
    ASSERT_EQ(post("/record/1000")->status, 201);
    const auto until = Clock::now() + 20s;
    while (!std::filesystem::exists(bin.path() / "started") && Clock::now() < until)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(std::filesystem::exists(bin.path() / "started")) << "no remux began";

    const auto timed = [&](const std::string& target) {
        const auto start = Clock::now();
        const auto answer = get(target);
        EXPECT_EQ(answer->status, 200) << target;
        return Clock::now() - start;
    };
    EXPECT_LT(timed("/recordings.json"), 1s);
    EXPECT_LT(timed("/healthz"), 1s);
    // The next file fills while the first waits for its remux.
    const long long before = list()["running"][0]["bytes"];
    while (list()["running"][0]["bytes"].get<long long>() <= before && Clock::now() < until)
        std::this_thread::sleep_for(20ms);
    EXPECT_GT(list()["running"][0]["bytes"].get<long long>(), before);

    std::ofstream(bin.path() / "release").put('\n');
    const auto stopped = remove("/record/1000");
    ASSERT_EQ(stopped->status, 200) << stopped->body;
    const nlohmann::json files = nlohmann::json::parse(stopped->body)["files"];
    ASSERT_GE(files.size(), 2u);
    for (const auto& file : files) {
        EXPECT_TRUE(file["file"].get<std::string>().ends_with(".mkv")) << file.dump();
        EXPECT_TRUE(file["gaps"].empty()) << file.dump();
    }
}

// A site whose name was rebound to this machine sends its own name as Host and Origin: it
// reads no private list and changes nothing. Only media, playlists and the guide may be read
// by any page.
TEST_F(RelayRecordingTest, ARebindingNameGetsNothingPrivate) {
    RelayConfig config = recordingConfig();
    config.stateFolder = out.path() / "state";
    startRelay(config);
    const std::string evil = "evil.example:" + std::to_string(server->port());
    const httplib::Headers rebound{{"Host", evil}, {"Origin", "http://" + evil}};
    EXPECT_EQ(post("/record/1000", rebound)->status, 403);
    for (const char* path :
         {"/recordings.json", "/watch-rules.json", "/events.json", "/status.json"}) {
        const auto answer = get(path, {{"Host", evil}});
        EXPECT_EQ(answer->status, 403) << path;
        const auto own = get(path);
        EXPECT_EQ(own->status, 200) << path;
        EXPECT_FALSE(own->has_header("Access-Control-Allow-Origin")) << path;
    }
    EXPECT_TRUE(list()["running"].empty());
    for (const char* path : {"/playlist.m3u", "/epg.xml", "/live/1000.m3u8"}) {
        const auto answer = get(path);
        EXPECT_EQ(answer->get_header_value("Access-Control-Allow-Origin"), "*") << path;
    }
    // Its own names still work: localhost and the address it listens on.
    EXPECT_EQ(get("/recordings.json", {{"Host", "localhost:1"}})->status, 200);
}

}  // namespace
