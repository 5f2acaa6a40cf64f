// Playlists come back with every address mapped, resolved as RFC 3986 says, and bounded.
#include "hls/PlaylistRewriter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Marks each address with its kind, so that the table shows both.
std::string marked(const std::string& url, MediaKind kind) {
    // Playlists are wrapped in "P<…>" and media in "M<…>", so each expected row shows which kind
    // the rewriter passed to the callback.
    return (kind == MediaKind::Playlist ? "P<" : "M<") + url + ">";
}

TEST(PlaylistRewriter, EveryAddressIsMappedFromItsAbsoluteForm) {
    // The base's own query "?token=1" is not carried into addresses resolved from paths. The
    // query-only row shows that a bare "?x=2" keeps the base path and replaces its query.
    const std::string base = "http://cdn.test/live/a/index.m3u8?token=1";
    struct Row {
        const char* name;
        const char* in;
        const char* out;
    } rows[] = {
        {"relative segment", "#EXTINF:2,\nseg1.ts\n",
         "#EXTINF:2,\nM<http://cdn.test/live/a/seg1.ts>\n"},
        {"dot segments and root", "../b/s.ts\n/root.ts\n./c.ts\n",
         "M<http://cdn.test/live/b/s.ts>\nM<http://cdn.test/root.ts>\nM<http://cdn.test/live/a/"
         "c.ts>\n"},
        {"query only keeps the path", "?x=2\n", "M<http://cdn.test/live/a/index.m3u8?x=2>\n"},
        {"network-path reference", "//other.test/s.ts\n", "M<http://other.test/s.ts>\n"},
        {"absolute address stays whole", "https://x.test/p/s.ts?a=1&b=2\n",
         "M<https://x.test/p/s.ts?a=1&b=2>\n"},
        {"a fragment never goes upstream", "s.ts#frag\n", "M<http://cdn.test/live/a/s.ts>\n"},
        {"variant playlists of a master",
         "#EXT-X-STREAM-INF:BANDWIDTH=1,CODECS=\"a,b\"\nlow/index.m3u8\nseg.ts\n",
         "#EXT-X-STREAM-INF:BANDWIDTH=1,CODECS=\"a,b\"\nP<http://cdn.test/live/a/low/index.m3u8>\n"
         "M<http://cdn.test/live/a/seg.ts>\n"},
        {"key and init section",
         "#EXT-X-KEY:METHOD=AES-128,URI=\"k.bin\",IV=0x1\n#EXT-X-MAP:URI=\"init.mp4\",BYTERANGE="
         "\"9@0\"\n",
         "#EXT-X-KEY:METHOD=AES-128,URI=\"M<http://cdn.test/live/a/k.bin>\",IV=0x1\n"
         "#EXT-X-MAP:URI=\"M<http://cdn.test/live/a/init.mp4>\",BYTERANGE=\"9@0\"\n"},
        {"renditions are playlists, a quoted comma is no separator",
         "#EXT-X-MEDIA:TYPE=AUDIO,NAME=\"a,URI=x\",URI=\"aud/a.m3u8\"\n"
         "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=9,URI=\"if.m3u8\"\n",
         "#EXT-X-MEDIA:TYPE=AUDIO,NAME=\"a,URI=x\",URI=\"P<http://cdn.test/live/a/aud/a.m3u8>\"\n"
         "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=9,URI=\"P<http://cdn.test/live/a/if.m3u8>\"\n"},
        {"parts and hints",
         "#EXT-X-PART:DURATION=1,URI=\"p1.mp4\"\n#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"p2.mp4\"\n",
         "#EXT-X-PART:DURATION=1,URI=\"M<http://cdn.test/live/a/p1.mp4>\"\n"
         "#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"M<http://cdn.test/live/a/p2.mp4>\"\n"},
        {"other schemes stay", "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://key1\"\n",
         "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://key1\"\n"},
        {"CR LF, blanks and comments", "#EXTM3U\r\n# a comment\r\n\r\n  s.ts  \r\n",
         "#EXTM3U\n# a comment\n\nM<http://cdn.test/live/a/s.ts>\n"},
        {"a CR alone ends a line too", "#EXTINF:2\rs.ts\r",
         "#EXTINF:2\nM<http://cdn.test/live/a/s.ts>\n"},
        {"a line that is no address is left out", "http://\nhttp:///x\ns.ts\n",
         "M<http://cdn.test/live/a/s.ts>\n"},
        {"an unclosed quote ends the line", "#EXT-X-KEY:URI=\"k.bin\n",
         "#EXT-X-KEY:URI=\"M<http://cdn.test/live/a/k.bin>\n"},
        {"raw text is percent-encoded", "s\xC3\xA9 1.ts\n",
         "M<http://cdn.test/live/a/s%C3%A9%201.ts>\n"},
    };
    // The mapping callback gets each address only after it has been made absolute. Lines that are
    // not addresses (tags, comments, blanks) are copied through, and every output line ends with a
    // plain LF.
    for (const Row& row : rows) {
        // Each failure names its row, so one loop covers the whole table.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(rewritePlaylist(row.in, base, marked), row.out);
    }
}

TEST(PlaylistRewriter, RecognisesPlaylistsAndTheirTargetDuration) {
    // Recognition allows the leading bytes and line break shown in the second case before #EXTM3U,
    // but not other text such as HTML.
    EXPECT_TRUE(looksLikePlaylist("#EXTM3U\n"));
    EXPECT_TRUE(looksLikePlaylist("\xEF\xBB\xBF\r\n#EXTM3U"));
    EXPECT_FALSE(looksLikePlaylist("<html>#EXTM3U"));
    EXPECT_EQ(targetDurationOf("#EXTM3U\n#EXT-X-TARGETDURATION:6\r\n"), 6);
    // A value that is not a number, a negative value, and a missing tag all give 0. A caller
    // cannot tell these apart from a target duration of zero.
    EXPECT_EQ(targetDurationOf("#EXTM3U\n#EXT-X-TARGETDURATION:nan\n"), 0);
    EXPECT_EQ(targetDurationOf("#EXTM3U\n#EXT-X-TARGETDURATION:-4\n"), 0);
    EXPECT_EQ(targetDurationOf("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nx.m3u8\n"), 0);
}

// A playlist of one-byte lines would grow many times over: refused as soon as it passes the
// bound, with the base each address will carry counted in.
TEST(PlaylistRewriter, ABoundedRewriteStopsAtItsBound) {
    std::string lines = "#EXTM3U\n";
    for (int i = 0; i < 100000; ++i) lines += "a\n";
    const auto map = [](const std::string& url, MediaKind) { return url + "/signed"; };
    // Passing the bound yields an empty optional rather than a cut-off playlist.
    EXPECT_FALSE(rewritePlaylistBounded(lines, "http://cdn/x/", map, 1 << 20).has_value());
    const auto small = rewritePlaylistBounded("#EXTM3U\n#EXT-X-KEY:URI=\"k\"\na\n", "http://cdn/",
                                              map, 1 << 20, 10);
    ASSERT_TRUE(small.has_value());
    // addressAt records each mapped address, here two: the key's URI and the line "a".
    EXPECT_EQ(small->addressAt.size(), 2u);
    EXPECT_EQ(*small->withPrefix("B", 1 << 20),
              "#EXTM3U\n#EXT-X-KEY:URI=\"Bhttp://cdn/k/signed\"\nBhttp://cdn/a/signed\n");
    // The 100-byte prefix alone is over the 64-byte bound, so nothing is returned.
    EXPECT_FALSE(small->withPrefix(std::string(100, 'b'), 64).has_value());
}

}  // namespace
