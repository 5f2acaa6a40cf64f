/*
 * Builds playlist text in GBK: the fixed parts are converted from UTF-8 once, on first use, and
 * are joined around the caller's GBK text with CR LF line ends.
 */
#include "files/Export.h"

#include "service/Utf8Playlist.h"
#include "text/Charset.h"

const GbkText& playlistPrefix() {
    static const GbkText prefix = utf8ToGbk(kEntryPrefix);
    return prefix;
}

GbkText playlistEntry(const GbkText& title, const GbkText& room, const GbkText& address) {
    static const GbkText open = utf8ToGbk(kRoomOpen);
    static const GbkText close = utf8ToGbk(kRoomClose) + "\r\n";
    return playlistPrefix() + title + open + room + close + address + "\r\n";
}
