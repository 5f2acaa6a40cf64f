#include "hls/TsRemuxer.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/ExternalTools.h"
#include "support/TempDir.h"

namespace {

int pidAt(std::string_view ts, std::size_t packet) {
    return (static_cast<unsigned char>(ts[packet * 188 + 1]) & 0x1f) << 8 |
           static_cast<unsigned char>(ts[packet * 188 + 2]);
}

// The program association table (PID 0) before any media: a reader may start here.
bool startsWithProgramTables(std::string_view ts) {
    for (std::size_t packet = 0; packet < ts.size() / 188; ++packet) {
        if (ts[packet * 188] != 0x47) return false;
        if (pidAt(ts, packet) == 0) return true;
        if (pidAt(ts, packet) >= 0x100) return false;  // media first
    }
    return false;
}

TEST(TsRemuxer, TellsTransportStreamsFromTheRest) {
    std::string ts(376, '\0');
    ts[0] = ts[188] = 0x47;
    std::string notTs = ts;
    notTs[188] = 0;
    EXPECT_TRUE(TsRemuxer::isTransportStream(ts));
    EXPECT_FALSE(TsRemuxer::isTransportStream(notTs));
    EXPECT_FALSE(TsRemuxer::isTransportStream(""));
    EXPECT_FALSE(
        TsRemuxer::isTransportStream("\0\0\0\x18"
                                     "ftypiso5"));
}

// Fragments taken twice over, the second time starting again from zero as a restarted source
// does, make one TS whose clock only goes forward, with both streams whole.
TEST(TsRemuxer, FragmentsBecomeOneContinuousTransportStream) {
    const FragmentedStream& source = fragmentedTestStream();
    if (source.segments.empty()) GTEST_SKIP() << "ffmpeg could not make a test stream";
    TsRemuxer remuxer;
    std::string all;
    for (int round = 0; round < 2; ++round) {
        for (const std::string& segment : source.segments) {
            std::string out;
            ASSERT_TRUE(remuxer.remux(source.init, segment, out));
            EXPECT_TRUE(startsWithProgramTables(out));
            EXPECT_EQ(out.size() % 188, 0u);
            all += out;
        }
    }
    TempDir dir;
    dir.write("all.ts", all);
    const std::string file = (dir.path() / "all.ts").string();
    const CommandRun streams = runCommand(
        "ffprobe -v error -show_entries stream=codec_name:format=format_name,duration -of csv " +
        file);
    EXPECT_NE(streams.output.find("h264"), std::string::npos) << streams.output;
    EXPECT_NE(streams.output.find("aac"), std::string::npos) << streams.output;
    EXPECT_NE(streams.output.find("mpegts"), std::string::npos) << streams.output;
    const CommandRun dts = runCommand(
        "ffprobe -v error -select_streams v -show_entries packet=dts_time -of csv=p=0 " + file);
    ASSERT_TRUE(dts.succeeded()) << dts.output;
    std::istringstream lines(dts.output);
    double previous = -1, first = -1;
    int frames = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        const double value = std::stod(line);
        EXPECT_GT(value, previous) << "at frame " << frames;
        if (first < 0) first = value;
        previous = value;
        ++frames;
    }
    EXPECT_EQ(frames, 2 * 8 * 25);
    EXPECT_NEAR(previous - first, 16.0, 0.2);
}

TEST(TsRemuxer, WhatItCannotReadAddsNothingAndTheStreamGoesOn) {
    const FragmentedStream& source = fragmentedTestStream();
    if (source.segments.empty()) GTEST_SKIP() << "ffmpeg could not make a test stream";
    TsRemuxer remuxer;
    std::string out = "kept";
    const std::string& segment = source.segments[0];
    for (const std::string& bad :
         {std::string(), std::string(5000, 'x'), segment.substr(0, segment.size() / 3)}) {
        EXPECT_FALSE(remuxer.remux("", bad, out));
        EXPECT_EQ(out, "kept");
    }
    // Neither garbage before it nor a cut-off fragment stops a good one.
    out.clear();
    EXPECT_TRUE(remuxer.remux(source.init, source.segments[1], out));
    EXPECT_TRUE(startsWithProgramTables(out));
    out.clear();
    EXPECT_FALSE(remuxer.remux(source.init, segment.substr(0, 100), out));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(remuxer.remux(source.init, source.segments[2], out));
}

}  // namespace
