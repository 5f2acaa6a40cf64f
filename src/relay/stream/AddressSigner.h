#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "hls/MediaKind.h"

// A relay address of a room's stream stands for a playlist the relay rewrites, or media it
// streams through.
struct SignedTarget {
    std::string room;
    MediaKind kind = MediaKind::Media;
    std::string url;  // the upstream address, absolute http(s)
};

// Relay addresses for the upstream addresses a room's playlists list:
//   /live/ROOM/p/MAC/ADDRESS/NAME  (a playlist)     /live/ROOM/m/MAC/ADDRESS/NAME  (media)
// ADDRESS is the upstream address in base64url, MAC an HMAC-SHA256 of kind, room and address
// under the relay's key, and NAME the upstream file name, kept for players that decide by
// extension. The relay follows no address it did not sign, so it is never an open proxy, and
// needs no memory of what it signed: a restart with the same key, or another relay of a fleet
// sharing it, still takes the addresses.
class AddressSigner {
  public:
    // An empty key takes 32 random bytes.
    explicit AddressSigner(std::string key = {});

    std::string path(const std::string& room, MediaKind kind, const std::string& url) const;
    // The target of a path `path()` made with this key; nothing for any other path.
    std::optional<SignedTarget> verify(std::string_view path) const;

  private:
    std::string mac(std::string_view room, MediaKind kind, std::string_view url) const;

    std::string key_;
};

// The path of a room's own stream: /live/ROOM.m3u8 gives ROOM.
std::optional<std::string> roomOfLivePath(std::string_view path);
