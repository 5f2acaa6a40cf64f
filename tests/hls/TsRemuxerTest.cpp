/*
 * Tests TsRemuxer, which turns fragmented MP4 pieces (an init section plus one media segment per
 * call) into MPEG transport stream packets. The sources come from fragmentedTestStream, and the
 * tests skip when ffmpeg cannot make one. The joined output is checked with ffprobe for codecs,
 * frame counts and steadily rising decode timestamps. One remuxer object carries state across
 * calls. Timestamps keep rising when the source starts again from zero or changes its tracks.
 * After a failed call, the next good pair still yields output that begins with the program tables.
 * The two helpers read raw 188-byte packets to check sync bytes and which PID comes first.
 */
#include "hls/TsRemuxer.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/ExternalTools.h"
#include "support/TempDir.h"

namespace {

// A transport packet is 188 bytes, and its PID is 13 bits: the low 5 bits of byte 1 followed by
// all of byte 2. For example, bytes 0x01 0x00 give 0x100.
int pidAt(std::string_view ts, std::size_t packet) {
    return (static_cast<unsigned char>(ts[packet * 188 + 1]) & 0x1f) << 8 |
           static_cast<unsigned char>(ts[packet * 188 + 2]);
}

// The program association table (PID 0) before any media: a reader may start here.
bool startsWithProgramTables(std::string_view ts) {
    // Only whole packets are scanned; a trailing partial packet is ignored.
    for (std::size_t packet = 0; packet < ts.size() / 188; ++packet) {
        // Every packet must start with the sync byte 0x47, or the data is not read as a stream.
        if (ts[packet * 188] != 0x47) return false;
        if (pidAt(ts, packet) == 0) return true;
        // Lower PIDs other than 0 are passed over, so other tables may come before the association
        // table.
        if (pidAt(ts, packet) >= 0x100) return false;  // media first
    }
    return false;
}

TEST(TsRemuxer, TellsTransportStreamsFromTheRest) {
    // Two 376-byte packets with only their sync bytes set pass the check. Clearing the second sync
    // byte makes it fail, so the check looks past the first packet.
    std::string ts(376, '\0');
    ts[0] = ts[188] = 0x47;
    std::string notTs = ts;
    notTs[188] = 0;
    EXPECT_TRUE(TsRemuxer::isTransportStream(ts));
    EXPECT_FALSE(TsRemuxer::isTransportStream(notTs));
    EXPECT_FALSE(TsRemuxer::isTransportStream(""));
    // The start of an MP4 ftyp box is not taken for a transport stream.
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
    // Both rounds share one remuxer, so the second round's timestamps, which start again from
    // zero, must be moved past the first round's.
    for (int round = 0; round < 2; ++round) {
        for (const std::string& segment : source.segments) {
            std::string out;
            ASSERT_TRUE(remuxer.remux(source.init, segment, out));
            // Every piece, not only the first, starts with the program tables, so a reader can
            // join at any segment.
            EXPECT_TRUE(startsWithProgramTables(out));
            // Each output is whole packets only.
            EXPECT_EQ(out.size() % 188, 0u);
            all += out;
        }
    }
    TempDir dir;
    dir.write("all.ts", all);
    const std::string file = (dir.path() / "all.ts").string();
    // ffprobe reads the whole file and must find h264 video, aac audio and the mpegts format.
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
    // Starting previous at -1 lets the first timestamp pass the strictly-rising check.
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
    // Across both rounds this is 2 × 8 × 25 = 400 video frames. A span of about 16 s from the
    // first to the last decode timestamp shows the second round was placed after the first, not
    // over it.
    EXPECT_EQ(frames, 2 * 8 * 25);
    EXPECT_NEAR(previous - first, 16.0, 0.2);
}

// The bad inputs are an empty segment, 5000 bytes of 'x', and the first third of a real segment,
// each with an empty init. Each call fails and leaves out exactly as it was.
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
    // The same remuxer that just failed three times still turns a good pair into a full piece.
    EXPECT_TRUE(remuxer.remux(source.init, source.segments[1], out));
    EXPECT_TRUE(startsWithProgramTables(out));
    out.clear();
    // The first 100 bytes of a segment fail without adding anything, and the next good segment
    // still succeeds.
    EXPECT_FALSE(remuxer.remux(source.init, segment.substr(0, 100), out));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(remuxer.remux(source.init, source.segments[2], out));
}

// Inits broken box by box: each gives TS or nothing, a half-made output is never kept (a
// trailer after a failed header crashed the relay when the tuner's viewer left), and the
// next good segment still comes out whole.
TEST(TsRemuxer, ABrokenInitIsThrownAwayWhole) {
    const FragmentedStream& source = fragmentedTestStream();
    if (source.segments.empty()) GTEST_SKIP() << "ffmpeg could not make a test stream";
    // Each name's first occurrence in the init is overwritten with "zzzz", so that box is no
    // longer found under its type.
    for (const char* box : {"trak", "mdia", "minf", "stsd", "avcC", "esds", "mp4a", "avc1", "hdlr",
                            "moov", "mvex", "tkhd", "mdhd"}) {
        SCOPED_TRACE(box);
        std::string broken = source.init;
        // ASSERT_NE makes sure each listed box name really occurs in the test init, so every case
        // damages something.
        const std::size_t at = broken.find(box);
        ASSERT_NE(at, std::string::npos);
        broken.replace(at, 4, "zzzz");
        // With goodAfter false, the remuxer is destroyed straight after the broken call. With
        // true, a good init and segment follow on the same object.
        for (const bool goodAfter : {false, true}) {
            TsRemuxer remuxer;
            std::string out;
            // Success is allowed, since a damaged box may be passed over. Failure, however, must
            // leave out empty, and either way only whole packets may be written.
            if (!remuxer.remux(broken, source.segments[0], out)) {
                EXPECT_TRUE(out.empty());
            }
            EXPECT_EQ(out.size() % 188, 0u);
            if (!goodAfter) continue;  // ends here: its end must be clean
            out.clear();
            EXPECT_TRUE(remuxer.remux(source.init, source.segments[1], out));
            EXPECT_TRUE(startsWithProgramTables(out));
        }
    }
}

// A source whose tracks change (audio dropped, then back) goes on as TS with each change;
// the clock never runs backwards across them.
TEST(TsRemuxer, ANewTrackSetStartsANewOutputAndTheStreamGoesOn) {
    const FragmentedStream& source = fragmentedTestStream();
    if (source.segments.empty()) GTEST_SKIP() << "ffmpeg could not make a test stream";
    TempDir dir;
    // The second source is video only: 4 s of test picture at 25 fps with a keyframe every 50
    // frames, cut into 2 s fMP4 segments. v0.m4s is its first segment.
    const CommandRun made = runCommand(
        "ffmpeg -v error -f lavfi -i testsrc=size=160x90:rate=25 -t 4 -c:v libx264 -preset "
        "ultrafast -pix_fmt yuv420p -g 50 -f hls -hls_time 2 -hls_list_size 0 "
        "-hls_segment_type fmp4 -hls_fmp4_init_filename init.mp4 -hls_segment_filename " +
        (dir.path() / "v%d.m4s").string() + " " + (dir.path() / "index.m3u8").string());
    ASSERT_TRUE(made.succeeded()) << made.output;
    const std::string videoInit = dir.read("init.mp4");
    const std::string videoSegment = dir.read("v0.m4s");

    TsRemuxer remuxer;
    std::string all;
    const auto take = [&](const std::string& init, const std::string& segment) {
        std::string out;
        EXPECT_TRUE(remuxer.remux(init, segment, out));
        EXPECT_TRUE(startsWithProgramTables(out));
        all += out;
    };
    // The track set changes from audio and video, to video only, and back again. Each call must
    // still start with program tables.
    take(source.init, source.segments[0]);
    take(videoInit, videoSegment);
    take(source.init, source.segments[1]);
    dir.write("all.ts", all);
    const CommandRun dts =
        runCommand("ffprobe -v error -select_streams v -show_entries packet=dts_time -of csv=p=0 " +
                   (dir.path() / "all.ts").string());
    ASSERT_TRUE(dts.succeeded()) << dts.output;
    std::istringstream lines(dts.output);
    // Starting at -1 lets the first timestamp pass the strictly-rising check.
    double previous = -1;
    int frames = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        EXPECT_GT(std::stod(line), previous) << "at frame " << frames;
        previous = std::stod(line);
        ++frames;
    }
    // The three calls together give 150 video frames, all in one rising clock.
    EXPECT_EQ(frames, 3 * 50);
}

}  // namespace
