// trovelin-cli record as a user runs it, against the fake's live stream.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include "files/RecordingSummary.h"
#include "support/ChildProcess.h"
#include "support/ExternalTools.h"
#include "support/FakeService.h"
#include "support/LoopbackSocket.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;

class CliRecordTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Every test needs real segments to serve, so the whole fixture is skipped when none could
        // be made.
        if (liveTestSegments().empty()) GTEST_SKIP() << "ffmpeg could not make a test stream";
        service.setLiveStream("1000", liveTestSegments(), 500, 10);
        service.setPageAnswer(1,
                              R"({"data":{"data":[{"name":"主播","desc":"电影 一","sid":1000}]}})");
    }
    std::vector<std::string> hosts() const {
        // The host flags as separate argument entries, for ChildProcess, which takes an argument
        // vector rather than a shell command.
        return {"--hls-host", service.hostPort(), "--page-host", service.hostPort()};
    }
    std::vector<std::filesystem::path> filesEndingIn(const std::string& ending) const {
        // Scans only the top level of the output directory and matches on the whole path's ending.
        // ".ts" therefore does not match a ".ts.part" file, which ends in ".part".
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(out.path())) {
            if (entry.path().string().ends_with(ending)) found.push_back(entry.path());
        }
        return found;
    }

    FakeService service;
    TempDir out;
};

TEST_F(CliRecordTest, ARoomRecordedForItsTimeIsWholeAndPlayable) {
    // The output path is quoted because the command goes through a shell.
    const CommandRun run = runCommand(
        std::string(TROVELIN_CLI_PATH) + " record 1000 --for 4 --out '" + out.path().string() +
        "' --hls-host " + service.hostPort() + " --page-host " + service.hostPort());
    EXPECT_EQ(run.status, 0) << run.output;
    const auto sidecars = filesEndingIn(".json");
    ASSERT_EQ(sidecars.size(), 1u);
    RecordingSummary summary;
    ASSERT_TRUE(readSidecar(out.read(sidecars[0].filename().string()), summary));
    EXPECT_EQ(summary.room, "1000");
    EXPECT_EQ(summary.title, "电影 一");
    EXPECT_EQ(summary.streamer, "主播");
    // A recording that ran its full time without a missed segment has no gaps and ended as
    // "stopped".
    EXPECT_TRUE(summary.gaps.empty());
    EXPECT_EQ(summary.endedBecause, "stopped");
    EXPECT_GE(summary.segments, 6);
    // The file name starts with the title, then the room, then a space.
    EXPECT_TRUE(summary.file.starts_with("电影 一 1000 ")) << summary.file;
    const CommandRun probe =
        runCommand("ffprobe -v error -show_entries format=format_name -of csv '" +
                   (out.path() / summary.file).string() + "'");
    EXPECT_NE(probe.output.find("mpegts"), std::string::npos) << probe.output;
}

TEST_F(CliRecordTest, MkvIsRemuxedAndTheTsGoes) {
    const CommandRun run =
        runCommand(std::string(TROVELIN_CLI_PATH) + " record 1000 --for 2 --format mkv --out '" +
                   out.path().string() + "' --hls-host " + service.hostPort() + " --page-host " +
                   service.hostPort());
    EXPECT_EQ(run.status, 0) << run.output;
    ASSERT_EQ(filesEndingIn(".mkv").size(), 1u);
    // After remuxing, the transport stream file is removed, leaving only the Matroska file.
    EXPECT_TRUE(filesEndingIn(".ts").empty());
    const CommandRun probe =
        runCommand("ffprobe -v error -show_entries format=format_name -of csv '" +
                   filesEndingIn(".mkv")[0].string() + "'");
    EXPECT_NE(probe.output.find("matroska"), std::string::npos) << probe.output;
}

TEST_F(CliRecordTest, SigintClosesTheFilesPromptlyAndSigkillLeavesAPlayablePart) {
    std::vector<std::string> args = {"record", "1000", "--out", out.path().string()};
    for (const std::string& h : hosts()) args.push_back(h);
    {
        ChildProcess recorder(TROVELIN_CLI_PATH, args);
        // A few segments in.
        const auto until = std::chrono::steady_clock::now() + 20s;
        // Waits up to 20 s for the part file to pass 100,000 bytes. The short-circuit means
        // file_size is asked only once a part file exists.
        while (std::chrono::steady_clock::now() < until &&
               (filesEndingIn(".ts.part").empty() ||
                std::filesystem::file_size(filesEndingIn(".ts.part")[0]) < 100000)) {
            std::this_thread::sleep_for(50ms);
        }
        ASSERT_EQ(filesEndingIn(".ts.part").size(), 1u);
        const auto asked = std::chrono::steady_clock::now();
        // On SIGINT the recorder must exit 0 within 2 s of the signal, with the part file renamed
        // to its final ".ts" name.
        recorder.signal(SIGINT);
        EXPECT_EQ(recorder.waitFor(5s), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
        EXPECT_TRUE(filesEndingIn(".ts.part").empty());
        EXPECT_EQ(filesEndingIn(".ts").size(), 1u);
    }
    TempDir killed;
    // Index 3 is the value after "--out", so the second run writes into a fresh directory.
    args[3] = killed.path().string();
    ChildProcess recorder(TROVELIN_CLI_PATH, args);
    std::filesystem::path part;
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until) {
        for (const auto& entry : std::filesystem::directory_iterator(killed.path())) {
            // Takes a part file only once it exceeds 100,000 bytes, so some segments have been
            // written before the kill.
            if (entry.path().string().ends_with(".ts.part") && entry.file_size() > 100000)
                part = entry.path();
        }
        if (!part.empty()) break;
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_FALSE(part.empty());
    // SIGKILL allows no cleanup, so the part file is probed as it was left, and it must still show
    // an h264 stream.
    recorder.signal(SIGKILL);
    recorder.waitFor(5s);
    const CommandRun probe = runCommand(
        "ffprobe -v error -show_entries stream=codec_name -of csv '" + part.string() + "'");
    EXPECT_NE(probe.output.find("h264"), std::string::npos) << probe.output;
}

// A recording that records nothing says why on standard error, in one line each, and exits 1.
TEST_F(CliRecordTest, ARecordingThatRecordsNothingSaysWhy) {
    // Room 2000's answer has code 1 and no address, so the room counts as offline.
    service.setRoomAnswer("2000", "jsonp3({\"code\":1})");
    const std::string cli = std::string(TROVELIN_CLI_PATH) + " record --out '" +
                            out.path().string() + "' --page-host " + service.hostPort();
    struct Row {
        const char* name;
        std::string arguments;
        std::vector<std::string> said;
    };
    // A loopback address that the tests expect nothing to answer on, used as the HLS host for the
    // "no service" case.
    const std::string closed = "127.0.0.1:" + std::to_string(closedLoopbackPort());
    // Each case must exit 1 and print every listed phrase. In the floor case, the free-space
    // figure between the two phrases varies, so it is matched around.
    for (const Row& row : {Row{"offline",
                               "2000 --hls-host " + service.hostPort(),
                               {"room 2000: nothing was recorded (offline: the room is not live)"}},
                           Row{"below the floor",
                               "1000 --min-free-mb 99999999 --hls-host " + service.hostPort(),
                               {"nothing is recorded: only ", "below the floor of 99999999 MB"}},
                           Row{"no service",
                               "1000 --for 2 --hls-host " + closed,
                               {"the service at " + closed + " could not be reached: unreachable",
                                "room 1000: nothing was recorded"}}}) {
        SCOPED_TRACE(row.name);
        const CommandRun run = runCommand(cli + " " + row.arguments, 60);
        EXPECT_EQ(run.status, 1) << run.output;
        for (const std::string& words : row.said)
            EXPECT_NE(run.output.find(words), std::string::npos) << run.output;
    }
    // None of the cases left a transport stream file behind.
    EXPECT_TRUE(filesEndingIn(".ts").empty());
}

TEST_F(CliRecordTest, UsageErrorsExitTwo) {
    const std::string cli = TROVELIN_CLI_PATH;
    // Usage errors exit 2: an output directory that cannot be used, a refused --split value, a
    // room that is not a number, and no room at all.
    EXPECT_EQ(runCommand(cli + " record --out /proc/forbidden 1000").status, 2);
    EXPECT_EQ(runCommand(cli + " record --split 3 1000").status, 2);
    EXPECT_EQ(runCommand(cli + " record abc").status, 2);
    EXPECT_EQ(runCommand(cli + " record").status, 2);
}

}  // namespace
