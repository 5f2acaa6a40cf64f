// The fake service as a program, for trying the tools by hand and for the load benchmarks:
//   build/tests/support/trovelin-fake-service &   (prints its host:port, runs until killed)
//   build/src/cli/trovelin-cli resolve --hls-host 127.0.0.1:PORT 123
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/FakeService.h"

namespace {
// Set by the signal handler and polled by main's loop; volatile sig_atomic_t is the type a handler
// may write to.
volatile std::sig_atomic_t stop = 0;
void onSignal(int) { stop = 1; }

// A page of `rooms` ordinary rooms.
std::string pageOf(int page, int rooms) {
    // Room ids are page*1000+i, e.g. page 2's sixth room is 2005, so pages get distinct ids while
    // rooms per page stay under 1000.
    std::string body = "{\"code\":0,\"data\":{\"data\":[";
    for (int i = 0; i < rooms; ++i) {
        const int room = page * 1000 + i;
        if (i > 0) body += ',';
        body += "{\"name\":\"\xE4\xB8\xBB\xE6\x92\xAD" + std::to_string(i) +
                "\",\"desc\":\"\xE9\x99\xAA\xE4\xBD\xA0\xE7\x9C\x8B " + std::to_string(room) +
                "\",\"sid\":" + std::to_string(room) + "}";
    }
    return body + "]}}";
}

// Answers that try to hang a page load or eat memory.
std::string hostilePage(const std::string& kind) {
    // Hostile pages are script text, not JSON: a function that builds 100 copies of ITEM into
    // data.data and returns them.
    const std::string rooms =
        "(function () { var hold = []; var a = []; for (var i = 0; i < 100;"
        " i++) { a.push(ITEM); } return {data: {data: a}}; })()";
    auto with = [&](const std::string& item) {
        std::string page = rooms;
        // The 4 replaces exactly the length of "ITEM", the first one found.
        page.replace(page.find("ITEM"), 4, item);
        return page;
    };
    // An array of 4294967295 empty slots, small as text.
    if (kind == "sparse") return "{\"data\":{\"data\":new Array(4294967295)}}";
    if (kind == "allocating") {
        // Each name getter pushes a 4,000,000-element array onto `hold`, so reading all 100 names
        // keeps 400 million elements alive.
        return with(
            "{get name() { hold.push(new Array(4000000).fill(i)); return 'x'; },"
            " desc: 'd', sid: i}");
    }
    if (kind == "looping") return with("{get name() { while (true) {} }, desc: 'd', sid: i}");
    if (kind == "rows") {
        return "(function () { var a = []; for (var i = 0; i < 1000000; i++) a.push({name: 'n',"
               " desc: 'd', sid: i}); return {data: {data: a}}; })()";
    }
    // An unknown kind gives an empty string, and that is still what page 1 is set to.
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"The fake YY service on 127.0.0.1, for trying the tools by hand"};
    int delayMs = 0;
    int pages = 0;
    int roomsPerPage = 100;
    bool allLive = false;
    int liveDelayMs = 0;
    std::string hostile;
    int hugeRooms = 0;
    // 60 MiB unless given.
    long long hugeBytes = 60LL << 20;
    app.add_option("--delay-ms", delayMs, "Answer every request after this long");
    app.add_option("--pages", pages,
                   "Serve pages 1..N of ordinary rooms (default: a small page 1)");
    app.add_option("--rooms-per-page", roomsPerPage, "Rooms on each of those pages");
    app.add_flag("--live", allLive, "Every room's live address is a playlist on this fake");
    app.add_option("--live-delay-ms", liveDelayMs, "Live playlists answer after this long");
    app.add_option("--hostile", hostile, "Page 1 is hostile: sparse, allocating, looping, rows");
    app.add_option("--huge-rooms", hugeRooms,
                   "Rooms 1..N answer the HLS interface with --huge-bytes of junk, streamed");
    app.add_option("--huge-bytes", hugeBytes, "Size of those answers");
    std::string mediaDir;
    std::string stream;
    bool mediaCors = false;
    int pieceDelayMs = 0;
    app.add_option("--media-dir", mediaDir, "Serve the files under this folder at /media/");
    app.add_option("--stream", stream,
                   "Every room's live address is /hop/1/PATH on this fake, a redirect to "
                   "/media/PATH (e.g. index.m3u8 of an ffmpeg-made --media-dir)");
    std::string roomAddress;
    app.add_option("--room-address", roomAddress, "Every room's live address is this URL");
    app.add_flag("--media-cors", mediaCors, "Media answers carry Access-Control-Allow-Origin");
    app.add_option("--media-piece-delay-ms", pieceDelayMs,
                   "Send media 16 KiB at a time, this far apart");
    std::string liveDir;
    std::vector<std::string> liveRooms;
    int liveSegmentMs = 1000;
    app.add_option("--live-dir", liveDir,
                   "Rooms given with --live-room stream live, a sliding window over vN.ts here "
                   "(or init.mp4 and vN.m4s: fragmented MP4)");
    app.add_option("--live-room", liveRooms, "A room that streams live from --live-dir");
    app.add_option("--live-segment-ms", liveSegmentMs, "How often a new live segment comes");
    // On a parse error or --help this returns from main before anything starts.
    CLI11_PARSE(app, argc, argv);

    // With these handlers, Ctrl-C or kill ends the loop below, so main returns and the service's
    // destructor runs.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    FakeService service;
    service.setAnswerDelayMs(delayMs);
    service.setAllRoomsLive(allLive);
    service.setLiveDelayMs(liveDelayMs);
    // The second room's sid is a string, so one page has both kinds of sid.
    service.setPageAnswer(1,
                          "{\"data\":{\"data\":[{\"name\":\"\xE4\xB8\xBB\xE6\x92\xAD\","
                          "\"desc\":\"\xE9\x99\xAA\xE4\xBD\xA0\xE7\x9C\x8B\",\"sid\":123},"
                          "{\"name\":\"b\",\"desc\":\"title\",\"sid\":\"456\"}]}}");
    // --pages replaces this page 1, and --hostile, applied after, replaces it again.
    for (int page = 1; page <= pages; ++page)
        service.setPageAnswer(page, pageOf(page, roomsPerPage));
    if (!hostile.empty()) service.setPageAnswer(1, hostilePage(hostile));
    for (int room = 1; room <= hugeRooms; ++room) {
        service.setHugeRoomAnswer(std::to_string(room), static_cast<std::size_t>(hugeBytes));
    }
    if (!mediaDir.empty()) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(mediaDir)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            // Each file is served under its path relative to the folder, e.g. DIR/a/v0.ts as
            // a/v0.ts; anything not .m3u8 is labelled video/mp2t.
            const std::string name = entry.path().lexically_relative(mediaDir).string();
            service.setMediaFile(
                name, std::string(std::istreambuf_iterator<char>(in), {}),
                name.ends_with(".m3u8") ? "application/vnd.apple.mpegurl" : "video/mp2t");
        }
    }
    if (!stream.empty()) service.setAllRoomsAddress(service.baseUrl() + "/hop/1/" + stream);
    // When both --stream and --room-address are given, --room-address is set last and wins.
    if (!roomAddress.empty()) service.setAllRoomsAddress(roomAddress);
    service.setMediaCors(mediaCors);
    service.setMediaPieceDelayMs(pieceDelayMs);
    if (!liveDir.empty()) {
        const std::filesystem::path dir(liveDir);
        // An init.mp4 in the folder switches the segment names from vN.ts to vN.m4s.
        const bool fragmented = std::filesystem::exists(dir / "init.mp4");
        const auto read = [](const std::filesystem::path& path) {
            std::ifstream in(path, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        std::vector<std::string> segments;
        // Numbering stops at the first gap: v0, v1 and v3 give two segments.
        for (int i = 0;; ++i) {
            const auto path = dir / ("v" + std::to_string(i) + (fragmented ? ".m4s" : ".ts"));
            if (!std::filesystem::exists(path)) break;
            segments.push_back(read(path));
        }
        for (const std::string& room : liveRooms) {
            service.setLiveStream(room, segments, liveSegmentMs);
            if (fragmented) service.setLiveInit(room, read(dir / "init.mp4"));
        }
    }
    // The address is flushed at once so a parent reading the pipe gets it before the loop, which
    // checks for a signal every 100 ms.
    std::printf("%s\n", service.hostPort().c_str());
    std::fflush(stdout);
    while (!stop) ::usleep(100000);
    return 0;
}
