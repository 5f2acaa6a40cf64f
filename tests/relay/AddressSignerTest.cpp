// Relay addresses of a room's stream: signed, and taken back only when this relay signed them.
#include "relay/stream/AddressSigner.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The signed path binds room, kind and upstream address together, so changing any one of them, or
// signing with another key, must make verify refuse it.
TEST(AddressSigner, TakesBackOnlyWhatItSigned) {
    const AddressSigner signer("key one");
    const std::string url = "https://cdn.test/a/seg-1.ts?wsSecret=x&t=2";
    const std::string path = signer.path("123", MediaKind::Media, url);
    EXPECT_TRUE(path.starts_with("/live/123/m/")) << path;
    EXPECT_TRUE(path.ends_with("/seg-1.ts")) << path;  // players that go by the extension
    const auto target = signer.verify(path);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->room, "123");
    EXPECT_EQ(target->kind, MediaKind::Media);
    EXPECT_EQ(target->url, url);
    // A playlist's path ends in .m3u8 even when the upstream address has a query and no extension.
    EXPECT_TRUE(signer.path("1", MediaKind::Playlist, "http://c.test/x?y").ends_with("/x.m3u8"));
    EXPECT_TRUE(AddressSigner("key one").verify(path)) << "the same key on another relay";

    const std::string other = signer.path("123", MediaKind::Media, "http://evil.test/");
    // "/live/123/m/" takes twelve characters, so index 15 falls inside the MAC and the next slash
    // ends it; the encoded address starts one past that slash.
    const std::size_t addressAt = path.find('/', 15) + 1;  // after /live/123/m/MAC/
    const struct {
        const char* name;
        std::string path;
    } forged[] = {
        {"another key", AddressSigner("key two").path("123", MediaKind::Media, url)},
        {"another room", "/live/124" + path.substr(9)},
        {"another kind", "/live/123/p" + path.substr(11)},
        {"another address", path.substr(0, addressAt) + other.substr(other.find('/', 15) + 1)},
        {"a MAC changed", path.substr(0, 12) + (path[12] == 'A' ? 'B' : 'A') + path.substr(13)},
        {"no name", path.substr(0, path.rfind('/'))},
        {"a deeper name", path + "/x"},
        {"bad base64", path.substr(0, addressAt) + "!!" + path.substr(addressAt + 2)},
        {"room too long", "/live/123456789012345678901/m/x/y/z"},
        {"empty", ""},
        {"another prefix", "/dead" + path.substr(5)},
    };
    // SCOPED_TRACE puts the row's name into any failure message, since every row is checked by the
    // same expectation.
    for (const auto& row : forged) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(signer.verify(row.path));
    }
}

// Only digits between "/live/" and ".m3u8" name a room; an empty room, a letter, a shorter
// extension or a nested path yields nothing.
TEST(AddressSigner, RoomsOfLivePaths) {
    EXPECT_EQ(roomOfLivePath("/live/42.m3u8"), "42");
    EXPECT_FALSE(roomOfLivePath("/live/.m3u8"));
    EXPECT_FALSE(roomOfLivePath("/live/4a.m3u8"));
    EXPECT_FALSE(roomOfLivePath("/live/42.m3u"));
    EXPECT_FALSE(roomOfLivePath("/live/1/2.m3u8"));
}

}  // namespace
