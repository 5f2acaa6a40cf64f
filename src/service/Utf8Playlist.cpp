#include "service/Utf8Playlist.h"

std::string m3uPlaylist(const std::vector<PlaylistItem>& items) {
    std::string text = "#EXTM3U\n";
    for (const PlaylistItem& item : items) {
        text += kEntryPrefix;
        text += oneLine(item.title);
        text += kRoomOpen;
        text += oneLine(item.room);
        text += kRoomClose;
        text += '\n';
        text += oneLine(item.address);
        text += '\n';
    }
    return text;
}
