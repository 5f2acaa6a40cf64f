// Recording a live room against the fake's sliding window, over real sockets: whole across
// many reloads, every miss named as a gap, retries, new addresses, programmes, the end of the
// stream and a full disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "files/FileBytes.h"
#include "hls/HttpHlsSource.h"
#include "http/HttpTransfer.h"
#include "record/RoomRecorder.h"
#include "record/ServiceAddress.h"
#include "service/LiveSourceResolver.h"
#include "support/ExternalTools.h"
#include "support/FakeService.h"
#include "support/TempDir.h"
#include "text/Charset.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class RecordingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (liveTestSegments().empty()) GTEST_SKIP() << "ffmpeg could not make a test stream";
        endpoints.hlsHost = service.hostPort();
        endpoints.pageHost = service.hostPort();
        options.folder = out.path();
    }
    // Segments every 300 ms under a target duration of 1 s: ten of them listed, so that a
    // follower reloading once a target duration never falls out of the window by itself.
    void live(int segmentMs = 300, int window = 10) {
        service.setLiveStream("1000", liveTestSegments(), segmentMs, window);
    }
    std::unique_ptr<RoomRecorder> recorder(DiskGuard& disk,
                                           FollowerConfig follower = {3, 100ms, 3, 300ms, 50ms}) {
        return std::make_unique<RoomRecorder>(
            "1000", options, disk, source,
            [this] {
                ++resolutions;
                return liveAddressOf(fetchLiveSource("1000", endpoints));
            },
            nullptr, follower);
    }
    // Waits until the fake's clock has passed `sequence`; false after 20 s.
    bool untilSequence(long long sequence) {
        const auto until = Clock::now() + 20s;
        while (service.liveSequence("1000") < sequence && Clock::now() < until) {
            std::this_thread::sleep_for(20ms);
        }
        return service.liveSequence("1000") >= sequence;
    }
    // Waits until the recording has taken segments up to `sequence`.
    bool untilRecorded(RoomRecorder& r, long long sequence) {
        const auto until = Clock::now() + 20s;
        while (Clock::now() < until) {
            const auto requests = service.liveSegmentRequests("1000");
            if (!requests.empty() && requests.rbegin()->first >= sequence) return true;
            if (r.done()) return false;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    // The bytes the fake serves for a sequence number.
    const std::string& bytesOf(long long sequence) const {
        return liveTestSegments()[static_cast<std::size_t>(sequence) % liveTestSegments().size()];
    }

    FakeService service;
    ServiceEndpoints endpoints;
    TempDir out;
    RecordOptions options;
    HttpHlsSource source;
    std::atomic<int> resolutions{0};
};

TEST_F(RecordingTest, ARecordingAcrossManyReloadsIsWholeAndHoldsExactlyTheSegments) {
    live();
    DiskGuard disk(out.path(), 0);
    auto r = recorder(disk);
    r->start();
    ASSERT_TRUE(untilSequence(service.liveSequence("1000") + 12));
    r->stop();
    const auto files = r->recording().closedFiles();
    ASSERT_EQ(files.size(), 1u);
    const RecordingSummary& summary = files[0];
    EXPECT_EQ(summary.endedBecause, "stopped");
    EXPECT_TRUE(summary.gaps.empty());
    EXPECT_GE(summary.segments, 10);
    EXPECT_EQ(summary.lastSequence - summary.firstSequence + 1, summary.segments);
    std::string expected;
    for (long long s = summary.firstSequence; s <= summary.lastSequence; ++s)
        expected += bytesOf(s);
    EXPECT_TRUE(out.read(summary.file) == expected) << "the file is not the segments in order";
    EXPECT_EQ(summary.bytes, expected.size());
    for (const auto& [sequence, count] : service.liveSegmentRequests("1000")) {
        EXPECT_EQ(count, 1) << "segment " << sequence << " fetched more than once";
    }
    RecordingSummary sidecar;
    ASSERT_TRUE(
        readSidecar(out.read(summary.file.substr(0, summary.file.size() - 3) + ".json"), sidecar));
    EXPECT_EQ(sidecar.segments, summary.segments);
    EXPECT_EQ(sidecar.endedBecause, "stopped");
    const CommandRun probe = runCommand(
        "ffprobe -v error -show_entries stream=codec_name -of csv "
        "'" +
        (out.path() / summary.file).string() + "'");
    EXPECT_NE(probe.output.find("h264"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("aac"), std::string::npos) << probe.output;
}

// An encoder that starts counting again from 5 is a new timeline, not old news: the
// recording goes on writing it, and the sidecar says where the numbers broke.
TEST_F(RecordingTest, ASequenceRestartIsFollowedAndTheBreakIsSaid) {
    live();
    DiskGuard disk(out.path(), 0);
    auto r = recorder(disk);
    r->start();
    const long long begin = service.liveSequence("1000");
    ASSERT_TRUE(untilRecorded(*r, begin + 3));
    service.restartLiveStream("1000", 5);
    const auto until = Clock::now() + 20s;
    bool after = false;
    while (!after && Clock::now() < until && !r->done()) {
        for (const auto& [sequence, count] : service.liveSegmentRequests("1000"))
            after = after || (sequence >= 8 && sequence < 100);
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(after) << "nothing of the new timeline was fetched";
    r->stop();
    const auto files = r->recording().closedFiles();
    ASSERT_EQ(files.size(), 1u);
    const RecordingSummary& summary = files[0];
    ASSERT_EQ(summary.restarts.size(), 1u);
    EXPECT_GE(summary.restarts[0].first, begin + 3);
    EXPECT_EQ(summary.restarts[0].second, 5);
    EXPECT_GE(summary.discontinuities, 1);
    EXPECT_LT(summary.lastSequence, 100);
    EXPECT_TRUE(summary.gaps.empty());
    RecordingSummary sidecar;
    ASSERT_TRUE(
        readSidecar(out.read(summary.file.substr(0, summary.file.size() - 3) + ".json"), sidecar));
    EXPECT_EQ(sidecar.restarts, summary.restarts);
}

// A room that sends fragmented MP4 is written as MPEG-TS: the .ts holds what it says.
TEST_F(RecordingTest, AFragmentedRoomIsRecordedAsTransportStream) {
    const FragmentedStream& fragmented = fragmentedTestStream();
    if (fragmented.segments.empty()) GTEST_SKIP() << "ffmpeg could not make a test stream";
    service.setLiveStream("1000", fragmented.segments, 300, 10);
    service.setLiveInit("1000", fragmented.init);
    DiskGuard disk(out.path(), 0);
    auto r = recorder(disk);
    r->start();
    ASSERT_TRUE(untilRecorded(*r, service.liveSequence("1000") + 4));
    r->stop();
    const auto files = r->recording().closedFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].gaps.empty());
    const std::string bytes = out.read(files[0].file);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes[0], 0x47);
    const CommandRun probe =
        runCommand("ffprobe -v error -show_entries format=format_name:stream=codec_name -of csv '" +
                   (out.path() / files[0].file).string() + "'");
    EXPECT_NE(probe.output.find("mpegts"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("h264"), std::string::npos) << probe.output;
}

// A playlist that stalls longer than its window loses segments: exactly one gap, naming
// exactly the numbers never fetched, and every other number recorded once.
TEST_F(RecordingTest, AStallLongerThanTheWindowIsOneGapOfExactlyTheMissedNumbers) {
    live();
    DiskGuard disk(out.path(), 0);
    auto r = recorder(disk);
    r->start();
    const long long begin = service.liveSequence("1000");
    ASSERT_TRUE(untilRecorded(*r, begin + 3));
    service.stallLiveStream("1000", 4500);  // fifteen segments pass, ten are listed
    ASSERT_TRUE(untilSequence(begin + 3 + 15 + 4));
    ASSERT_TRUE(untilRecorded(*r, service.liveSequence("1000")));
    r->stop();
    const auto files = r->recording().closedFiles();
    ASSERT_EQ(files.size(), 1u);
    const RecordingSummary& summary = files[0];
    std::string said;
    for (const auto& [from, to] : summary.gaps)
        said += std::to_string(from) + "-" + std::to_string(to) + " ";
    for (const auto& [s, n] : service.liveSegmentRequests("1000"))
        said += "[" + std::to_string(s) + "]";
    ASSERT_EQ(summary.gaps.size(), 1u) << said;
    std::set<long long> missed;
    for (long long s = summary.gaps[0].first; s <= summary.gaps[0].second; ++s) missed.insert(s);
    const auto requests = service.liveSegmentRequests("1000");
    for (long long s = summary.firstSequence; s <= summary.lastSequence; ++s) {
        EXPECT_EQ(requests.count(s) == 0, missed.count(s) == 1) << "sequence " << s;
    }
    EXPECT_EQ(summary.segments + static_cast<long long>(missed.size()),
              summary.lastSequence - summary.firstSequence + 1);
}

TEST_F(RecordingTest, AFailedSegmentIsRetriedAndAnExpiredAddressResolvedAgain) {
    live();
    DiskGuard disk(out.path(), 0);
    auto r = recorder(disk);
    r->start();
    const long long now = service.liveSequence("1000");
    service.failLiveSegmentOnce("1000", now + 2);
    ASSERT_TRUE(untilRecorded(*r, now + 3));
    service.expireLiveAddress("1000");
    ASSERT_TRUE(untilRecorded(*r, service.liveSequence("1000") + 4));
    r->stop();
    const auto files = r->recording().closedFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].gaps.empty());
    EXPECT_EQ(files[0].lastSequence - files[0].firstSequence + 1, files[0].segments);
    EXPECT_EQ(service.liveSegmentRequests("1000").at(now + 2), 2);  // failed once, then had
    EXPECT_GE(resolutions.load(), 2);
}

// Where the title changes the file changes, at a segment boundary: the two ranges meet.
TEST_F(RecordingTest, AProgrammeChangeGivesTwoFilesWhoseRangesMeet) {
    live();
    DiskGuard disk(out.path(), 0);
    auto r = recorder(disk);
    r->recording().setTitle("电影 一", "主播");
    r->start();
    ASSERT_TRUE(untilRecorded(*r, service.liveSequence("1000") + 3));
    r->recording().setTitle("电影/二", "主播");
    ASSERT_TRUE(untilRecorded(*r, service.liveSequence("1000") + 3));
    r->stop();
    const auto files = r->recording().closedFiles();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].endedBecause, "programme");
    EXPECT_EQ(files[0].title, "电影 一");
    EXPECT_EQ(files[1].title, "电影/二");
    EXPECT_EQ(files[0].lastSequence + 1, files[1].firstSequence);
    EXPECT_TRUE(files[1].file.starts_with("电影_二 1000 ")) << files[1].file;
    EXPECT_TRUE(std::filesystem::exists(out.path() / files[0].file));
}

// A title that comes after the first segments names the programme already on: the one file
// takes its name, as if it had been known from the start, and nothing keeps the stand-in.
TEST_F(RecordingTest, ATitleLearntLateNamesTheFileAlreadyBeingWritten) {
    live();
    DiskGuard disk(out.path(), 0);
    auto r = recorder(disk);
    r->start();
    ASSERT_TRUE(untilRecorded(*r, service.liveSequence("1000") + 2));
    r->recording().setTitle("电影 一", "主播");
    ASSERT_TRUE(untilRecorded(*r, service.liveSequence("1000") + 2));
    r->stop();
    const auto files = r->recording().closedFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].title, "电影 一");
    EXPECT_TRUE(files[0].file.starts_with("电影 一 1000 ")) << files[0].file;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(out.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    const std::string stem = files[0].file.substr(0, files[0].file.size() - 3);
    EXPECT_EQ(names, (std::vector<std::string>{stem + ".json", stem + ".ts"}));
    RecordingSummary sidecar;
    ASSERT_TRUE(readSidecar(out.read(stem + ".json"), sidecar));
    EXPECT_EQ(sidecar.file, files[0].file);
    EXPECT_EQ(std::filesystem::file_size(out.path() / files[0].file), files[0].bytes);
}

TEST_F(RecordingTest, TheStreamEndingEndsTheRecordingOffline) {
    live();
    DiskGuard disk(out.path(), 0);
    auto r = recorder(disk);
    r->start();
    ASSERT_TRUE(untilRecorded(*r, service.liveSequence("1000") + 2));
    service.endLiveStream("1000");
    const auto until = Clock::now() + 10s;
    while (!r->done() && Clock::now() < until) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(r->done());
    const auto files = r->recording().closedFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].endedBecause, "offline");
    EXPECT_EQ(files[0].lastSequence, service.liveSequence("1000"));
}

// A room whose stream server never answers ends its recording as an error that says why,
// instead of one that runs on and writes nothing.
TEST_F(RecordingTest, AStreamServerThatNeverAnswersEndsTheRecordingSayingWhy) {
    service.setRoomAddress("1000", "http://127.0.0.1:1/live/1000.m3u8");  // nothing listens
    DiskGuard disk(out.path(), 0);
    FollowerConfig follower{3, 100ms, 3, 100ms, 50ms};
    follower.unreachableBeforeFirst = 1s;
    auto r = recorder(disk, follower);
    r->start();
    const auto until = Clock::now() + 20s;
    while (!r->done() && Clock::now() < until) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(r->done());
    EXPECT_EQ(r->recording().endReason(), "error");
    EXPECT_NE(r->recording().endDetail().find("unreachable"), std::string::npos)
        << r->recording().endDetail();
    EXPECT_TRUE(r->recording().closedFiles().empty());  // nothing was written, nothing claims so
}

// Below the free-space floor the file is closed cleanly and no other is opened: nothing left
// as .part, nothing empty.
TEST_F(RecordingTest, TheDiskFloorClosesTheFileCleanly) {
    live();
    std::atomic<int> asked{0};
    DiskGuard disk(out.path(), 1000, [&](const std::filesystem::path&) -> std::uint64_t {
        return ++asked <= 3 ? 100u << 20 : 500;  // room for three segments
    });
    auto r = recorder(disk);
    r->start();
    const auto until = Clock::now() + 10s;
    while (!r->done() && Clock::now() < until) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(r->done());
    const auto files = r->recording().closedFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].endedBecause, "disk");
    EXPECT_EQ(files[0].segments, 3);
    EXPECT_TRUE(disk.tripped());
    for (const auto& entry : std::filesystem::directory_iterator(out.path())) {
        EXPECT_FALSE(entry.path().string().ends_with(".part")) << entry.path();
        EXPECT_GT(std::filesystem::file_size(entry.path()), 0u) << entry.path();
    }
}

TEST(RecordingNames, TemplatesAndServiceText) {
    const NameFields fields{"123", "a/b\x01 .c", "主播", std::chrono::system_clock::from_time_t(0),
                            2};
    EXPECT_EQ(expandNameTemplate("{room}-{part}-{streamer}-{nope}", fields), "123-2-主播-{nope}");
    EXPECT_EQ(expandNameTemplate("{title}", fields), "a_b_ .c");
    EXPECT_EQ(safeFileName(".hidden"), "_hidden");
    EXPECT_EQ(safeFileName(""), "recording");
    EXPECT_EQ(safeFileName(std::string("a\0b", 3)), "a_b");
    const std::string long_ = std::string(199, 'x') + "中文";
    const std::string cut = safeFileName(long_);
    EXPECT_EQ(cut, std::string(199, 'x'));  // not half a character
    EXPECT_LE(safeFileName(std::string(500, 'y')).size(), 200u);
}

TEST(RecordingNames, TwoFilesNeverGetOneName) {
    TempDir dir;
    RecordingSummary summary;
    RecordingFile first(dir.path(), "same", summary);
    RecordingFile second(dir.path(), "same", summary);
    int error = 0;
    ASSERT_TRUE(first.write("a", error));
    ASSERT_TRUE(second.write("b", error));
    EXPECT_EQ(first.close("stopped").file, "same.ts");
    EXPECT_EQ(second.close("stopped").file, "same (2).ts");
    EXPECT_EQ(dir.read("same.ts"), "a");
    EXPECT_EQ(dir.read("same (2).ts"), "b");
    RecordingFile unused(dir.path(), "never", summary);
    unused.close("stopped");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "never.ts"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "never.json"));
}

// What a crash leaves behind: the sidecar of the file being written already says which
// segments it holds, and closing it after the crash keeps that.
TEST(RecordingNames, ASidecarKeepsUpWithTheFileItDescribes) {
    TempDir dir;
    RecordingSummary summary;
    summary.room = "1000";
    summary.started = std::chrono::system_clock::now() - 1min;
    RecordingFile file(dir.path(), "live", summary, 0ms);
    int error = 0;
    ASSERT_TRUE(file.write("segment bytes", error));
    file.summary().firstSequence = 7;
    file.summary().lastSequence = 8;
    file.summary().segments = 2;
    file.keepSidecarCurrent();
    RecordingSummary written;
    ASSERT_TRUE(readSidecar(dir.read("live.json"), written));
    EXPECT_EQ(written.segments, 2);
    EXPECT_EQ(written.lastSequence, 8);
    EXPECT_EQ(written.endedBecause, "recording");
    EXPECT_GT(written.ended, written.started);

    TempDir after;  // the folder as a killed recorder left it
    std::filesystem::copy(dir.path() / "live.ts.part", after.path() / "live.ts.part");
    std::filesystem::copy(dir.path() / "live.json", after.path() / "live.json");
    ASSERT_EQ(recoverPartFiles(after.path()).size(), 1u);
    RecordingSummary recovered;
    ASSERT_TRUE(readSidecar(after.read("live.json"), recovered));
    EXPECT_EQ(recovered.file, "live.ts");
    EXPECT_EQ(recovered.endedBecause, "error");
    EXPECT_EQ(recovered.firstSequence, 7);
    EXPECT_EQ(recovered.segments, 2);
    EXPECT_EQ(recovered.bytes, 13u);
}

// A .part someone is still writing (a trovelin-cli record beside a relay starting on the same
// folder) is theirs: recovery leaves it, and takes it only once its writer is gone. A killed
// writer's tail past the last sidecar counts as the segment it was writing.
TEST(RecordingNames, RecoveryTakesOnlyWhatNoOneWritesAndCountsItsTail) {
    TempDir dir;
    RecordingSummary summary;
    summary.room = "1000";
    {
        RecordingFile live(dir.path(), "live", summary);
        int error = 0;
        ASSERT_TRUE(live.write("first", error));
        live.summary().firstSequence = live.summary().lastSequence = 7;
        live.summary().segments = 1;
        live.keepSidecarCurrent();
        EXPECT_TRUE(recoverPartFiles(dir.path()).empty());
        EXPECT_TRUE(std::filesystem::exists(dir.path() / "live.ts.part"));
        // Killed while writing its second segment: the sidecar knew one.
        std::filesystem::copy(dir.path() / "live.ts.part", dir.path() / "killed.ts.part");
        std::filesystem::copy(dir.path() / "live.json", dir.path() / "killed.json");
        std::ofstream(dir.path() / "killed.ts.part", std::ios::app) << "half of the next";
    }
    const std::vector<RecordingSummary> recovered = recoverPartFiles(dir.path());
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_EQ(recovered[0].file, "killed.ts");
    EXPECT_EQ(recovered[0].segments, 2);
    EXPECT_EQ(recovered[0].lastSequence, 8);
    EXPECT_EQ(recovered[0].bytes, std::string("firsthalf of the next").size());
}

TEST(RecordingSplit, OptionsRead) {
    RecordOptions options;
    EXPECT_TRUE(parseSplit("30m", options));
    EXPECT_EQ(options.splitDuration, std::chrono::seconds(1800));
    EXPECT_TRUE(parseSplit("2GB", options));
    EXPECT_EQ(options.splitBytes, 2000000000u);
    EXPECT_EQ(options.split, RecordOptions::Split::Size);
    EXPECT_TRUE(parseSplit("none", options));
    for (const char* bad : {"", "0m", "30", "2TB", "m", "-1m", "programmes"}) {
        EXPECT_FALSE(parseSplit(bad, options)) << bad;
    }
}

}  // namespace
