#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "text/ControlBytes.h"

// The fixed pieces of every playlist entry, in UTF-8: the prefix, the title, the room
// between the two brackets, a line break and the address.
inline constexpr std::string_view kEntryPrefix = "#EXTINF:-1 group-title=\"YY影视轮播\",";
inline constexpr std::string_view kRoomOpen = "【";
inline constexpr std::string_view kRoomClose = "】";

// One entry of a UTF-8 playlist for IPTV apps.
struct PlaylistItem {
    std::string title;  // UTF-8
    std::string room;
    std::string address;
};

// "#EXTM3U", then per item `#EXTINF:-1 group-title="YY影视轮播",TITLE【ROOM】` and its address,
// each line ended by LF and held on one line.
std::string m3uPlaylist(const std::vector<PlaylistItem>& items);
