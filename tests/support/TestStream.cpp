/*
 * runCommand runs a shell line under `timeout` with stderr merged into stdout, and reads the pipe
 * to its end. makeTestStream checks that ffmpeg exists before encoding. serveFolder hands each
 * file of a folder to the fake service whole.
 */
#include "support/TestStream.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "support/FakeService.h"

CommandRun runCommand(const std::string& command, int timeoutSeconds) {
    CommandRun run;
    // A command that outlives the limit is killed, so pclose sees a non-zero status and succeeded
    // stays false.
    const std::string bounded =
        "timeout " + std::to_string(timeoutSeconds) + " " + command + " 2>&1";
    FILE* pipe = ::popen(bounded.c_str(), "r");
    // When popen fails, the result has empty output and succeeded false.
    if (pipe == nullptr) return run;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
        run.output.append(buffer, n);
    }
    // pclose gives the wait status, which is 0 only for a normal exit with code 0.
    run.succeeded = ::pclose(pipe) == 0;
    return run;
}

bool makeTestStream(const std::filesystem::path& dir, int seconds) {
    // When ffmpeg is missing this returns false before anything runs.
    if (std::system("command -v ffmpeg >/dev/null") != 0) return false;
    const std::string folder = dir.string();
    return runCommand(
               "ffmpeg -v error -f lavfi -i testsrc=size=320x180:rate=25 -f lavfi "
               "-i sine=frequency=440 -t " +
               std::to_string(seconds) +
               " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 50 -c:a aac -f hls "
               "-hls_time 2 -hls_list_size 0 -hls_segment_filename " +
               folder + "/v%d.ts " + folder + "/index.m3u8")
        .succeeded;
}

void serveFolder(FakeService& service, const std::filesystem::path& dir,
                 const std::string& prefix) {
    // Only the folder's direct entries are served; anything not ending in .m3u8 is typed as
    // video/mp2t.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string name = entry.path().filename().string();
        service.setMediaFile(
            prefix + "/" + name, std::string(std::istreambuf_iterator<char>(in), {}),
            name.ends_with(".m3u8") ? "application/vnd.apple.mpegurl" : "video/mp2t");
    }
}
