/*
 * Helpers for tests that need outside programs: shell commands with a time limit, HLS and
 * fragmented-MP4 streams made by ffmpeg through a project script, serving a folder from the fake
 * service, and XMLTV checking with tv_validate_file. The two test streams are built once per test
 * program and kept in function-local statics. Each helper reports a missing tool as false or an
 * empty result, so tests can skip themselves.
 */
#include "support/ExternalTools.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "support/FakeService.h"
#include "support/TempDir.h"

CommandRun runCommand(const std::string& command, int timeoutSeconds) {
    CommandRun run;
    // Coreutils timeout ends the command after timeoutSeconds. 2>&1 puts its errors into the same
    // output the pipe reads.
    const std::string bounded =
        "timeout " + std::to_string(timeoutSeconds) + " " + command + " 2>&1";
    FILE* pipe = ::popen(bounded.c_str(), "r");
    // When popen fails, the run has empty output and status -1.
    if (pipe == nullptr) return run;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
        run.output.append(buffer, n);
    }
    const int status = ::pclose(pipe);
    // A shell ended by a signal has no exit code, so it reports -1, like a popen failure.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

bool makeTestStream(const std::filesystem::path& dir, int seconds) {
    // Checked first, so a machine without ffmpeg gives false instead of a script failure.
    if (std::system("command -v ffmpeg >/dev/null") != 0) return false;
    return runCommand(std::string(TROVELIN_SOURCE_DIR) + "/scripts/make-test-stream " +
                      dir.string() + " " + std::to_string(seconds))
        .succeeded();
}

std::vector<std::string> streamSegments(const std::filesystem::path& dir) {
    std::vector<std::string> segments;
    // Reads v0.ts, v1.ts, … and stops at the first missing number, so a gap ends the list.
    for (int i = 0;; ++i) {
        std::ifstream in(dir / ("v" + std::to_string(i) + ".ts"), std::ios::binary);
        if (!in) return segments;
        segments.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
}

const std::vector<std::string>& liveTestSegments() {
    // The lambda runs once, on the first call. Later calls return the same vector, even an empty
    // one from a failed build.
    static const std::vector<std::string> made = [] {
        // Static, so the directory lives until the program ends, not only for this call.
        static TempDir dir;
        return makeTestStream(dir.path(), 8) ? streamSegments(dir.path())
                                             : std::vector<std::string>{};
    }();
    return made;
}

const FragmentedStream& fragmentedTestStream() {
    static const FragmentedStream made = [] {
        FragmentedStream stream;
        static TempDir dir;
        // Each early return leaves init empty and segments empty, which callers take to mean that
        // ffmpeg was unavailable.
        if (std::system("command -v ffmpeg >/dev/null") != 0) return stream;
        if (!runCommand(std::string(TROVELIN_SOURCE_DIR) + "/scripts/make-test-stream " +
                        dir.path().string() + " 8 320x180 fmp4")
                 .succeeded())
            return stream;
        const auto read = [](const std::filesystem::path& path) {
            std::ifstream in(path, std::ios::binary);
            // A file that cannot be opened reads as an empty string.
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        stream.init = read(dir.path() / "init.mp4");
        // Fragments are v0.m4s upward, up to the first missing number.
        for (int i = 0; std::filesystem::exists(dir.path() / ("v" + std::to_string(i) + ".m4s"));
             ++i)
            stream.segments.push_back(read(dir.path() / ("v" + std::to_string(i) + ".m4s")));
        return stream;
    }();
    return made;
}

void serveFolder(FakeService& service, const std::filesystem::path& dir,
                 const std::string& prefix) {
    // Only the folder's own entries are served; directory_iterator does not go into subfolders.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string name = entry.path().filename().string();
        service.setMediaFile(
            prefix + "/" + name, std::string(std::istreambuf_iterator<char>(in), {}),
            name.ends_with(".m3u8") ? "application/vnd.apple.mpegurl" : "video/mp2t");
    }
}

bool haveXmltvValidator() { return std::system("command -v tv_validate_file >/dev/null") == 0; }

bool xmltvValidates(const std::string& xml, std::string& report) {
    TempDir dir;
    dir.write("guide.xml", xml);
    // XMLTV_SUPPLEMENT points the validator at the installed DTD files.
    const CommandRun run = runCommand("env XMLTV_SUPPLEMENT=/usr/share/xmltv tv_validate_file " +
                                      (dir.path() / "guide.xml").string());
    // report is filled whether validation passes or fails, so a failing test can print why.
    report = run.output;
    return run.succeeded();
}
