#pragma once

#include <filesystem>
#include <string>
#include <vector>

class FakeService;

// Runs a shell command with a time limit: its standard output and error together, and its
// exit status (-1 when it did not exit by itself).
struct CommandRun {
    std::string output;
    int status = -1;
    bool succeeded() const { return status == 0; }
};
CommandRun runCommand(const std::string& command, int timeoutSeconds = 120);

// Real HLS made by ffmpeg (scripts/make-test-stream): `seconds` of a test picture with a tone,
// in 2 s segments, as DIR/index.m3u8 and DIR/vN.ts. False when ffmpeg is missing or fails.
bool makeTestStream(const std::filesystem::path& dir, int seconds);

// The segments of a stream made by makeTestStream, v0.ts first.
std::vector<std::string> streamSegments(const std::filesystem::path& dir);
// Eight seconds of segments made once per test program for live streams; empty when ffmpeg
// could not make them.
const std::vector<std::string>& liveTestSegments();

// The same as fragmented MP4: an init section and 2 s fragments; empty when ffmpeg could not
// make them.
struct FragmentedStream {
    std::string init;
    std::vector<std::string> segments;
};
const FragmentedStream& fragmentedTestStream();

// Serves every file of the folder at /media/PREFIX/NAME on the fake.
void serveFolder(FakeService& service, const std::filesystem::path& dir, const std::string& prefix);

// Whether xmltv-util's tv_validate_file is installed.
bool haveXmltvValidator();
// Whether tv_validate_file takes the document, offline against the installed DTD; `report`
// holds what it said.
bool xmltvValidates(const std::string& xml, std::string& report);
