// Playlists read into values: sequence numbers, discontinuities, ranges, keys, init sections
// and variants, every address absolute.
#include "hls/MediaPlaylist.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The text mixes a CR LF ending with plain LF lines, and its last address has no #EXTINF before
// it, so it makes no segment: three segments come out, not four. Tags apply from where they stand.
// The MAP line comes before the first segment, the AES-128 key line sits between the first and
// second segments, and the METHOD=NONE key line comes before the third.
TEST(MediaPlaylist, ALivePlaylistsSegmentsAndTheirNumbers) {
    const ParsedPlaylist parsed = parsePlaylist(
        "#EXTM3U\r\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:4\n#EXT-X-MEDIA-SEQUENCE:140\n"
        "#EXT-X-DISCONTINUITY-SEQUENCE:3\n#EXT-X-MAP:URI=\"init.mp4\",BYTERANGE=\"800@0\"\n"
        "#EXTINF:4.004,title\nseg140.m4s\n"
        "#EXT-X-KEY:METHOD=AES-128,URI=\"/k/1\",IV=0x1\n#EXT-X-BYTERANGE:1000@50\n"
        "#EXTINF:3.5,\nhttp://other.example/seg141.m4s?t=1\n"
        "#EXT-X-DISCONTINUITY\n#EXT-X-KEY:METHOD=NONE\n#EXT-X-BYTERANGE:200\n#EXTINF:4,\n"
        "http://other.example/seg141.m4s?t=1\nno-extinf-so-no-segment.m4s\n",
        "http://cdn.example/live/a/index.m3u8");
    // parsePlaylist yields one of three alternatives: a MediaPlaylist, a MasterPlaylist, or a
    // std::string for text that is no playlist. get_if gives null unless the media alternative was
    // chosen.
    const auto* media = std::get_if<MediaPlaylist>(&parsed);
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(media->targetDuration, 4);
    // The first segment takes this number and each later one adds one: 140, 141, 142.
    EXPECT_EQ(media->mediaSequence, 140);
    // The text has no #EXT-X-ENDLIST, so the list counts as live.
    EXPECT_FALSE(media->ended);
    ASSERT_EQ(media->segments.size(), 3u);
    const MediaSegment& first = media->segments[0];
    EXPECT_EQ(first.sequence, 140);
    // The relative name replaces the last path step of the playlist's address:
    // .../live/a/index.m3u8 with seg140.m4s gives .../live/a/seg140.m4s.
    EXPECT_EQ(first.url, "http://cdn.example/live/a/seg140.m4s");
    EXPECT_DOUBLE_EQ(first.duration, 4.004);
    EXPECT_EQ(first.initUrl, "http://cdn.example/live/a/init.mp4");
    ASSERT_TRUE(first.initRange);
    EXPECT_EQ(first.initRange->length, 800);
    // The key tag follows this segment's address, so it does not apply here, and the method reads
    // "NONE" without any key tag before it.
    EXPECT_EQ(first.keyMethod, "NONE");
    // The count starts at 3 from the tag, and the #EXT-X-DISCONTINUITY before the third segment
    // raises it to 4.
    EXPECT_EQ(first.discontinuitySequence, 3);
    const MediaSegment& second = media->segments[1];
    EXPECT_EQ(second.sequence, 141);
    EXPECT_EQ(second.keyMethod, "AES-128");
    // A reference starting with "/" keeps only the scheme and host of the base.
    EXPECT_EQ(second.keyUrl, "http://cdn.example/k/1");
    ASSERT_TRUE(second.byteRange);
    EXPECT_EQ(second.byteRange->offset, 50);
    const MediaSegment& third = media->segments[2];
    EXPECT_EQ(third.sequence, 142);
    EXPECT_TRUE(third.discontinuity);
    EXPECT_EQ(third.discontinuitySequence, 4);
    EXPECT_EQ(third.keyMethod, "NONE");
    ASSERT_TRUE(third.byteRange);
    // "200" has no @offset, so the range starts where the previous one ended: 50 + 1000 = 1050.
    EXPECT_EQ(third.byteRange->offset, 1050);  // follows the previous range
    EXPECT_EQ(third.byteRange->length, 200);
}

// The two variants carry their attributes in different orders, and the first has a comma inside a
// quoted CODECS value. The second variant, with the larger BANDWIDTH, is the one expected from
// bestVariant.
TEST(MediaPlaylist, MastersEndingsAndWhatIsNoPlaylist) {
    const ParsedPlaylist master = parsePlaylist(
        "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=800000,CODECS=\"a,b\"\nlow/index.m3u8\n"
        "#EXT-X-STREAM-INF:RESOLUTION=1x1,BANDWIDTH=2400000\nhigh/index.m3u8\n",
        "http://cdn/m/master.m3u8");
    const auto* variants = std::get_if<MasterPlaylist>(&master);
    ASSERT_NE(variants, nullptr);
    ASSERT_EQ(variants->variants.size(), 2u);
    EXPECT_EQ(bestVariant(*variants)->url, "http://cdn/m/high/index.m3u8");

    // Without #EXT-X-MEDIA-SEQUENCE the first segment is numbered 0, and #EXT-X-ENDLIST marks the
    // list as ended.
    const ParsedPlaylist ended = parsePlaylist(
        "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\na.ts\n#EXT-X-ENDLIST\n", "http://c/");
    ASSERT_TRUE(std::holds_alternative<MediaPlaylist>(ended));
    EXPECT_TRUE(std::get<MediaPlaylist>(ended).ended);
    EXPECT_EQ(std::get<MediaPlaylist>(ended).segments.at(0).sequence, 0);

    // Empty text, HTML, a header alone and a header with only a version all come back as the
    // string alternative. None of them holds a segment or a variant.
    for (const char* text : {"", "<html>", "#EXTM3U\n", "#EXTM3U\n#EXT-X-VERSION:3\n"}) {
        EXPECT_TRUE(std::holds_alternative<std::string>(parsePlaylist(text, "http://c/"))) << text;
    }
}

TEST(MediaPlaylist, AHostileListKeepsItsNewestSegmentsOnly) {
    std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:-5\n";
    for (int i = 0; i < 1000; ++i) text += "#EXTINF:1,\ns" + std::to_string(i) + ".ts\n";
    // The third argument caps the segments kept, and the oldest are dropped. The sequence starts
    // at 0, so the segments are numbered 0 to 999, and the ten kept are 990 to 999.
    const ParsedPlaylist parsed = parsePlaylist(text, "http://c/", 10);
    const auto& media = std::get<MediaPlaylist>(parsed);
    ASSERT_EQ(media.segments.size(), 10u);
    EXPECT_EQ(media.segments.front().sequence, 990);  // a negative sequence counts as 0
    EXPECT_EQ(media.segments.back().url, "http://c/s999.ts");
}

}  // namespace
