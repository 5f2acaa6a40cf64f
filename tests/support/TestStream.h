#pragma once

#include <filesystem>
#include <string>

class FakeService;

// Real HLS made by ffmpeg at test time: `seconds` of a test picture with a tone, in 2 s
// segments, as DIR/index.m3u8 and DIR/vN.ts. False when ffmpeg is missing or fails.
bool makeTestStream(const std::filesystem::path& dir, int seconds);

// Serves every file of the folder at /media/PREFIX/NAME on the fake.
void serveFolder(FakeService& service, const std::filesystem::path& dir, const std::string& prefix);

// Runs a shell command with a time limit; its standard output and error, and whether it
// exited with 0.
struct CommandRun {
    std::string output;
    bool succeeded = false;
};
CommandRun runCommand(const std::string& command, int timeoutSeconds = 120);
