// A room's HLS stream through the relay, over real sockets against a stand-in CDN.
#include <sys/socket.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "RelayFixture.h"
#include "support/ExternalTools.h"
#include "support/LoopbackSocket.h"
#include "support/TempDir.h"

namespace {

// Bytes no two files share, so that a wrong answer never passes for a right one.
std::string patternBytes(const std::string& seed, std::size_t size) {
    // Each byte comes from a linear congruential step seeded from the string's hash, keeping the
    // state's top eight bits. The 32-bit product wraps, which is defined for unsigned types. The
    // same seed gives the same bytes within one build, so files and what the service serves match.
    std::string bytes(size, '\0');
    std::uint32_t state = static_cast<std::uint32_t>(std::hash<std::string>()(seed));
    for (char& c : bytes) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

// Every address a playlist names: URI lines and URI="..." attributes.
std::vector<std::string> addressesIn(const std::string& playlist) {
    // Lines are split on LF only. A line not starting with # is an address, and a tag line yields
    // each URI="..." value. Order follows the playlist, so for s/index.m3u8 the list runs key.bin,
    // init.mp4, then seg0 to seg3: index 2 is seg0 and back() is seg3.
    std::vector<std::string> found;
    static const std::regex attribute(R"(URI="([^"]*)\")");
    std::size_t at = 0;
    while (at < playlist.size()) {
        const std::size_t end = playlist.find('\n', at);
        const std::string line =
            playlist.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? playlist.size() : end + 1;
        if (line.empty()) continue;
        if (line[0] != '#') {
            found.push_back(line);
            continue;
        }
        for (std::sregex_iterator it(line.begin(), line.end(), attribute), stop; it != stop; ++it) {
            found.push_back((*it)[1]);
        }
    }
    return found;
}

// httplib keeps headers in a multimap, so this counts repeats, which is how a doubled CORS header
// is caught.
std::size_t countHeader(const httplib::Result& result, const std::string& name) {
    return result->headers.count(name);
}

class StreamProxyTest : public RelayTest {
  protected:
    // A stream whose media playlist lists relative, root-relative and absolute addresses, a
    // key and an init section, and a master playlist over it and an audio rendition.
    void SetUp() override {
        // The fake service doubles as the CDN, with media under /media/ at baseUrl.
        const std::string cdn = service.baseUrl();
        files["s/seg0.ts"] = patternBytes("seg0", 300 * 1024);
        files["s/seg1.ts"] = patternBytes("seg1", 70 * 1024);
        files["s/sub/seg2.ts"] = patternBytes("seg2", 1000);
        files["abs/seg3.ts"] = patternBytes("seg3", 5000);
        files["s/key.bin"] = patternBytes("key", 16);
        files["s/init.mp4"] = patternBytes("init", 800);
        files["a/aud0.aac"] = patternBytes("aud0", 4000);
        // Only these non-playlist files are kept in files. The playlists below are served but
        // never compared as bytes.
        for (const auto& [path, bytes] : files) setMedia(path, bytes);
        // The key and init section are relative, seg1 carries a query, seg2 sits in a subfolder,
        // and seg3 is absolute on the CDN.
        setMedia("s/index.m3u8",
                 "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:0\n"
                 "#EXT-X-KEY:METHOD=AES-128,URI=\"key.bin\",IV=0x0\n"
                 "#EXT-X-MAP:URI=\"init.mp4\"\n"
                 "#EXTINF:2.0,\nseg0.ts\n#EXTINF:2.0,\nseg1.ts?v=1\n"
                 "#EXTINF:2.0,\nsub/seg2.ts\n#EXTINF:2.0,\n" +
                     cdn + "/media/abs/seg3.ts\n#EXT-X-ENDLIST\n");
        setMedia("a/audio.m3u8",
                 "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:2,\n/media/a/aud0.aac\n"
                 "#EXT-X-ENDLIST\n");
        // The ../ references climb out of m/, so once resolved against /media/m/ they give
        // /media/a/audio.m3u8 and /media/s/index.m3u8.
        setMedia("m/master.m3u8",
                 "#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"main\",URI=\"../a/"
                 "audio.m3u8\"\n#EXT-X-STREAM-INF:BANDWIDTH=800000,AUDIO=\"a\"\n../s/index.m3u8\n");
        // The CDN sends the player on twice before it answers: relative addresses are
        // resolved against where the playlist finally came from.
        service.setRoomAddress("100", cdn + "/hop/2/s/index.m3u8");
        service.setRoomAddress("200", cdn + "/hop/1/m/master.m3u8");
        // This entry is added after the serving loop, so it is never served as its own file. It
        // stands for seg1 as the playlist lists it, with its query, and the test below drops one
        // of the two equal copies from the expected set.
        files["s/seg1.ts?v=1"] = files["s/seg1.ts"];
    }

    // The type is picked by extension, so anything not .m3u8, the key, init section and AAC audio
    // included, goes out as video/mp2t.
    void setMedia(const std::string& path, const std::string& bytes) {
        service.setMediaFile(
            path, bytes, path.ends_with(".m3u8") ? "application/vnd.apple.mpegurl" : "video/mp2t");
    }

    std::string relayBase() const { return "http://127.0.0.1:" + std::to_string(server->port()); }

    // The path of a relay address written in a playlist.
    std::string pathOf(const std::string& address) const {
        // Each address the relay writes must be absolute under its own base and /live/. The base
        // is cut off to leave a path for get.
        EXPECT_TRUE(address.starts_with(relayBase() + "/live/")) << address;
        return address.substr(relayBase().size());
    }

    // Fetches every address of the playlist, playlists within it too; the media answers by
    // the upstream path they came from.
    void fetchAll(const std::string& playlist, std::map<std::string, std::string>& media,
                  int depth = 0) {
        // A master, then a media playlist, then media is depth 2, so a playlist listing itself
        // fails here instead of recursing forever.
        ASSERT_LT(depth, 3);
        for (const std::string& address : addressesIn(playlist)) {
            const auto result = get(pathOf(address));
            ASSERT_TRUE(result);
            ASSERT_EQ(result->status, 200) << address << ": " << result->body;
            // The kind is told by the relay address's ending, so relay addresses must keep .m3u8.
            // Media is keyed by that relay address.
            if (address.ends_with(".m3u8")) {
                EXPECT_EQ(result->get_header_value("Content-Type"),
                          "application/vnd.apple.mpegurl");
                fetchAll(result->body, media, depth + 1);
            } else {
                media[address] = result->body;
            }
        }
    }

    std::map<std::string, std::string> files;
};

TEST_F(StreamProxyTest, EveryAddressIsTheRelaysAndGivesTheUpstreamBytes) {
    startRelay();
    for (const std::string room : {"100", "200"}) {
        SCOPED_TRACE(room);
        const auto playlist = get("/live/" + room + ".m3u8");
        ASSERT_TRUE(playlist);
        ASSERT_EQ(playlist->status, 200) << playlist->body;
        EXPECT_EQ(playlist->get_header_value("Content-Type"), "application/vnd.apple.mpegurl");
        // No upstream address may show in the relay's playlist.
        EXPECT_EQ(playlist->body.find(service.baseUrl()), std::string::npos) << playlist->body;
        std::map<std::string, std::string> media;
        fetchAll(playlist->body, media);
        // Bytes are compared as multisets since relay addresses cannot be predicted. Room 100, a
        // media playlist, expects 6 answers: the 8 entries of files less the audio and one seg1
        // copy. Room 200, a master, expects 7.
        std::multiset<std::string> got;
        for (const auto& [address, bytes] : media) got.insert(bytes);
        std::multiset<std::string> expected;
        for (const auto& [path, bytes] : files) {
            const bool inMaster = path.starts_with("a/");
            if (room == "200" || !inMaster) expected.insert(bytes);
        }
        expected.erase(expected.find(files["s/seg1.ts"]));  // listed once, under its query
        EXPECT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected) << "some answer differs from the upstream bytes";
    }
    // Resolved against the address after the redirects, never the one before them.
    EXPECT_EQ(service.requestsFor("/hop/2/s/seg0.ts"), 0);
    // Both rooms list seg0, yet the service was asked for it once, so the second room's answer
    // came from the first fetch.
    EXPECT_EQ(service.requestsFor("/media/s/seg0.ts"), 1);
    for (const RecordedRequest& request : service.requests()) {
        if (!request.target.starts_with("/media/")) continue;
        // Without configured header lines, the relay sends this User-Agent on media requests.
        EXPECT_EQ(request.header("User-Agent"), "VLC/3.0.18 LibVLC/3.0.18") << request.target;
    }
}

TEST_F(StreamProxyTest, ForgedAndForeignAddressesAreRefused) {
    startRelay();
    const auto playlist = get("/live/100.m3u8");
    ASSERT_TRUE(playlist);
    // The last address of room 100's playlist is seg3's relay path.
    const std::string segment = pathOf(addressesIn(playlist->body).back());
    ASSERT_EQ(get(segment)->status, 200);
    // The address signed for room 100 is not room 200's, and no other address is taken.
    std::string otherRoom = segment;
    // "/live/100" is nine characters, so only the room number changes and the signed rest is kept.
    otherRoom.replace(0, 9, "/live/200");
    // This path is shaped like a relay address, but its parts were never issued by the relay.
    const std::string foreign =
        "/live/100/m/AAAAAAAAAAAAAAAAAAAAAA/" + std::string("aHR0cDovL2V4YW1wbGUuY29tLw") + "/x.ts";
    for (const std::string& path : {otherRoom, foreign, std::string("/live/100/m/x/y/z.ts"),
                                    std::string("/live/100/index.m3u8"), std::string("/live/")}) {
        SCOPED_TRACE(path);
        const auto result = get(path);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 403);
        EXPECT_EQ(countHeader(result, "Access-Control-Allow-Origin"), 1u);
    }
    // A relay with another key does not take this one's addresses either.
    stopRelay();
    // After a restart without a configured secret, the earlier address is refused. With hls.secret
    // set for both starts, it is taken.
    startRelay();
    EXPECT_EQ(get(segment)->status, 403);
    stopRelay();
    RelayConfig shared;
    shared.hls.secret = "fleet";
    startRelay(shared);
    const std::string signedOnce = pathOf(addressesIn(get("/live/100.m3u8")->body).back());
    stopRelay();
    startRelay(shared);
    EXPECT_EQ(get(signedOnce)->status, 200) << "a shared secret outlives a restart";
}

TEST_F(StreamProxyTest, CorsOnEveryAnswerOnceAndPreflights) {
    service.setMediaCors(true);  // the CDN's own header must not come through doubled
    startRelay();
    const auto playlist = get("/live/100.m3u8");
    const std::string segment = pathOf(addressesIn(playlist->body).back());
    // Playlist, segment, redirect route, an unknown room with an empty query, an unknown path and
    // a malformed live path: each answer carries the header exactly once.
    for (const std::string& path :
         {std::string("/live/100.m3u8"), segment, std::string("/dl/yy1.php?t=100"),
          std::string("/live/999.m3u8?"), std::string("/nowhere"),
          std::string("/live/1/m/a/b/c")}) {
        SCOPED_TRACE(path);
        const auto result = get(path);
        ASSERT_TRUE(result);
        EXPECT_EQ(countHeader(result, "Access-Control-Allow-Origin"), 1u);
        EXPECT_EQ(result->get_header_value("Access-Control-Allow-Origin"), "*");
    }
    httplib::Client c = client();
    // A preflight asking for a lowercase range header gets it back as Range, with the read methods
    // and a non-empty Max-Age.
    const auto preflight =
        c.Options("/live/100.m3u8",
                  {{"Origin", "http://page.test"}, {"Access-Control-Request-Headers", "range"}});
    ASSERT_TRUE(preflight);
    EXPECT_EQ(preflight->status, 204);
    EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Methods"), "GET, HEAD, OPTIONS");
    EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Headers"), "Range");
    EXPECT_FALSE(preflight->get_header_value("Access-Control-Max-Age").empty());
    // A bare OPTIONS on a segment, with no Origin, is still 204.
    EXPECT_EQ(c.Options(segment.c_str())->status, 204);
}

TEST_F(StreamProxyTest, RangesArePassedOnAndHeadAnswersWithoutABody) {
    startRelay();
    const std::string segment = pathOf(addressesIn(get("/live/100.m3u8")->body)[2]);  // seg0
    // A Range is passed upstream and the part passed back: 206 with Content-Range bytes
    // 1000-1999/307200, as seg0 is 300 × 1024 bytes.
    const auto part = get(segment, {{"Range", "bytes=1000-1999"}});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->get_header_value("Content-Range"),
              "bytes 1000-1999/" + std::to_string(files["s/seg0.ts"].size()));
    EXPECT_EQ(part->body, files["s/seg0.ts"].substr(1000, 1000));
    // What ffmpeg-based players ask for every segment is answered whole, from one shared fetch.
    for (int i = 0; i < 2; ++i) {
        const auto whole = get(segment, {{"Range", "bytes=0-"}});
        EXPECT_EQ(whole->status, 200);
        EXPECT_EQ(whole->body, files["s/seg0.ts"]);
    }
    EXPECT_EQ(service.requestsFor("/media/s/seg0.ts"), 2) << "the range, and one whole fetch";

    httplib::Client c = client();
    // HEAD on the playlist and on a segment gives 200 and a Content-Type but no body.
    for (const std::string& path : {std::string("/live/100.m3u8"), segment}) {
        const auto head = c.Head(path.c_str());
        ASSERT_TRUE(head);
        EXPECT_EQ(head->status, 200) << path;
        EXPECT_TRUE(head->body.empty());
        EXPECT_NE(head->get_header_value("Content-Type"), "");
    }
    EXPECT_EQ(get(segment)->body, files["s/seg0.ts"]) << "the connection is still good";
}

// Room 300's playlist is missing upstream, 301 points at a closed port, 302 at a 500, and 303 at a
// segment instead of a playlist. 305 has no address, and 304's playlist exists but names a segment
// the CDN lacks.
TEST_F(StreamProxyTest, UpstreamFailuresBecomeTheirAnswers) {
    service.setRoomAddress("300", service.baseUrl() + "/media/none.m3u8");
    service.setRoomAddress("301",
                           "http://127.0.0.1:" + std::to_string(closedLoopbackPort()) + "/a.m3u8");
    service.setRoomAddress("302", service.baseUrl() + "/status/500");
    service.setRoomAddress("303", service.baseUrl() + "/media/s/seg1.ts");
    setMedia("gone/index.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nmissing.ts\n");
    service.setRoomAddress("304", service.baseUrl() + "/media/gone/index.m3u8");
    service.setRoomAnswer("305", "jsonp3({\"hls\":\"\",\"code\":1})");
    startRelay();
    EXPECT_EQ(get("/live/300.m3u8")->status, 404);
    // A refused connection and an upstream 500 both become 502.
    EXPECT_EQ(get("/live/301.m3u8")->status, 502);
    EXPECT_EQ(get("/live/302.m3u8")->status, 502);
    EXPECT_EQ(get("/live/303.m3u8")->status, 502) << "not a playlist";
    EXPECT_EQ(get("/live/305.m3u8")->status, 404) << "no live address";
    const auto gone = get("/live/304.m3u8");
    ASSERT_EQ(gone->status, 200);
    const auto missing = get(pathOf(addressesIn(gone->body).front()));
    EXPECT_EQ(missing->status, 404) << "the segment's own status";
    expectOneLine(missing->body);
}

TEST_F(StreamProxyTest, UpstreamHeadersGoWithEveryRequest) {
    RelayConfig config;
    // Each line is a Name: value header sent on every upstream media request, in place of the
    // default User-Agent.
    config.hls.headerLines = {"Referer: https://www.yy.com/", "User-Agent: TV/1.0"};
    startRelay(config);
    const auto playlist = get("/live/100.m3u8");
    get(pathOf(addressesIn(playlist->body).back()));
    int seen = 0;
    for (const RecordedRequest& request : service.requests()) {
        if (!request.target.starts_with("/media/")) continue;
        ++seen;
        EXPECT_EQ(request.header("Referer"), "https://www.yy.com/");
        EXPECT_EQ(request.header("User-Agent"), "TV/1.0");
    }
    // The two media requests are the playlist and seg3.
    EXPECT_EQ(seen, 2);
}

TEST_F(StreamProxyTest, EightViewersCostTheUpstreamOneFetchPerAddress) {
    service.setMediaPieceDelayMs(2);  // the fetches overlap, as they do for real viewers
    startRelay();
    std::vector<std::map<std::string, std::string>> seen(8);
    std::vector<std::thread> viewers;
    for (int i = 0; i < 8; ++i) {
        viewers.emplace_back([&, i] {
            const auto playlist = get("/live/200.m3u8");
            if (playlist && playlist->status == 200) fetchAll(playlist->body, seen[i]);
        });
    }
    for (std::thread& viewer : viewers) viewer.join();
    // Comparing whole maps checks the relay addresses too, so every viewer was given the same
    // addresses and the same bytes under each.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(seen[i], seen[0]) << "viewer " << i;
    EXPECT_EQ(seen[0].size(), 7u);
    // Each of the ten upstream paths, the three playlists included, was fetched once for all eight
    // viewers.
    for (const std::string path :
         {"/media/s/index.m3u8", "/media/m/master.m3u8", "/media/a/audio.m3u8", "/media/s/seg0.ts",
          "/media/s/seg1.ts", "/media/s/sub/seg2.ts", "/media/abs/seg3.ts", "/media/s/key.bin",
          "/media/s/init.mp4", "/media/a/aud0.aac"}) {
        EXPECT_EQ(service.requestsFor(path), 1) << path;
    }
}

TEST_F(StreamProxyTest, AViewerHangingUpEndsTheUpstreamFetch) {
    // 4 << 20 is 4,194,304 bytes, sent in delayed pieces so that the transfer outlasts the viewer.
    const std::string big = patternBytes("big", 4 << 20);
    setMedia("big/seg.ts", big);
    setMedia("big/index.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nseg.ts\n");
    service.setRoomAddress("400", service.baseUrl() + "/media/big/index.m3u8");
    service.setMediaPieceDelayMs(5);
    startRelay();
    const std::string segment = pathOf(addressesIn(get("/live/400.m3u8")->body).front());
    {
        // A raw socket reads only the header block and closes when the scope ends, without reading
        // the body.
        LoopbackSocket socket(server->port());
        ASSERT_TRUE(socket.send("GET " + segment + " HTTP/1.1\r\nHost: x\r\n\r\n"));
        // The first bytes come as the upstream sends them, long before the whole segment.
        const std::string head = socket.readUntil("\r\n\r\n", 10s);
        ASSERT_NE(head.find("200 OK"), std::string::npos) << head;
        // Content-Length gives the whole segment's size before its bytes have arrived.
        EXPECT_NE(head.find("Content-Length: " + std::to_string(big.size())), std::string::npos);
    }
    // Waits up to ten seconds for the service to stop sending. By then it must have sent under
    // half the segment, about 2 MiB.
    const auto until = Clock::now() + 10s;
    while (service.mediaSending() > 0 && Clock::now() < until) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(service.mediaSending(), 0) << "the upstream fetch goes on without a viewer";
    EXPECT_LT(service.mediaBytesSent(), big.size() / 2);
}

TEST_F(StreamProxyTest, PlaylistsPointAtTheProxyWhenAsked) {
    service.setPageAnswer(1, R"({"data":{"data":[{"name":"A","desc":"t","sid":100}]}})");
    startRelay();
    // mode=proxy lists each room as the relay's /live/<sid>.m3u8, mode=redirect keeps the redirect
    // route, and any other mode is 400.
    const auto proxied = get("/playlist.m3u?pages=1&mode=proxy");
    ASSERT_EQ(proxied->status, 200) << proxied->body;
    EXPECT_NE(proxied->body.find(relayBase() + "/live/100.m3u8\n"), std::string::npos)
        << proxied->body;
    EXPECT_NE(get("/playlist.m3u?pages=1&mode=redirect")->body.find("/dl/yy1.php?t=100"),
              std::string::npos);
    EXPECT_EQ(get("/playlist.m3u?pages=1&mode=tv")->status, 400);
}

// Real media, made by ffmpeg, read end to end by ffprobe through the relay.
TEST_F(StreamProxyTest, FfprobeReadsTheProxiedStream) {
    // command -v checks both tools through the shell, and the test is skipped if either is
    // missing.
    if (std::system("command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null") != 0) {
        GTEST_SKIP() << "ffmpeg is not installed (scripts/install-deps media)";
    }
    TempDir dir;
    ASSERT_TRUE(makeTestStream(dir.path(), 6));
    // The generated folder is served under real, and room 500 reaches it through one hop.
    serveFolder(service, dir.path(), "real");
    service.setRoomAddress("500", service.baseUrl() + "/hop/1/real/index.m3u8");
    startRelay();
    const CommandRun probe = runCommand(
        "ffprobe -v error -count_packets -show_entries stream=codec_type,nb_read_packets -of "
        "csv=p=0 " +
        relayBase() + "/live/500.m3u8");
    const std::string& output = probe.output;
    EXPECT_TRUE(probe.succeeded()) << output;
    // Six seconds at 25 frames a second, every one of them read.
    EXPECT_NE(output.find("video,150"), std::string::npos) << output;
    EXPECT_NE(output.find("audio,"), std::string::npos) << output;
    // Searching for rror matches Error and error alike.
    EXPECT_EQ(output.find("rror"), std::string::npos) << output;
}

}  // namespace
