// A recording against a CDN that lies about lengths, never ends a segment, or lists a
// playlist of tens of megabytes: each costs the recording a few segments, never the relay,
// and what the relay reads stays within one segment's or one playlist's bound.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

#include "RelayFixture.h"
#include "hls/HlsBounds.h"
#include "support/ExternalTools.h"
#include "support/HostileCdn.h"
#include "support/TempDir.h"

namespace {

class HostileCdnTest : public RelayTest {
  protected:
    void SetUp() override {
        if (liveTestSegments().empty()) GTEST_SKIP() << "ffmpeg could not make a test stream";
        cdn = std::make_unique<HostileCdn>(liveTestSegments(), 300);
        service.setRoomAddress("1000", cdn->playlistUrl());
        RelayConfig config;
        config.recording.folder = out.path() / "files";
        config.recording.stateFolder = out.path() / "state";
        config.recording.minFreeBytes = 0;
        std::filesystem::create_directories(config.recording.folder);
        startRelay(config);
    }
    nlohmann::json running() {
        const auto list = get("/recordings.json");
        if (!list || list->status != 200) return nlohmann::json();
        const nlohmann::json json = nlohmann::json::parse(list->body, nullptr, false);
        return json.is_object() && !json["running"].empty() ? json["running"][0] : nlohmann::json();
    }
    // Waits, up to 30 s, until the condition holds.
    template <typename Condition>
    bool until(Condition condition) {
        const auto deadline = Clock::now() + 30s;
        while (!condition()) {
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }
    long long recordedBytes() {
        const nlohmann::json r = running();
        return r.is_object() ? r["bytes"].get<long long>() : -1;
    }

    TempDir out;
    std::unique_ptr<HostileCdn> cdn;
};

TEST_F(HostileCdnTest, LiesCostSegmentsNotTheRelay) {
    ASSERT_EQ(client().Post("/record/1000", "", "text/plain")->status, 201);
    ASSERT_TRUE(until([&] { return recordedBytes() > 0; }));

    cdn->turn(HostileCdn::Mode::LyingLength);
    ASSERT_TRUE(until([&] { return cdn->hostileRequests() >= 3; }));
    const int lies = cdn->hostileRequests();

    cdn->turn(HostileCdn::Mode::EndlessChunks);
    ASSERT_TRUE(until([&] { return cdn->hostileRequests() >= lies + 3; }));
    // Each endless answer is read to one segment's bound (and what the sockets hold), no more.
    const int endless = cdn->hostileRequests() - lies;
    EXPECT_LE(cdn->hostileBytesSent(), endless * (kMaxSegmentBytes + (16LL << 20)));

    cdn->turn(HostileCdn::Mode::HugePlaylist);
    const int playlists = cdn->playlistRequests();
    ASSERT_TRUE(until([&] { return cdn->playlistRequests() >= playlists + 2; }));

    cdn->turn(HostileCdn::Mode::Honest);
    const long long before = recordedBytes();
    ASSERT_TRUE(until([&] { return recordedBytes() > before; }))
        << "the recording did not go on once the CDN told the truth again";
    EXPECT_EQ(get("/healthz")->status, 200);
    const nlohmann::json r = running();
    EXPECT_GT(r["missedSegments"].get<long long>(), 0) << r.dump();
}

}  // namespace
