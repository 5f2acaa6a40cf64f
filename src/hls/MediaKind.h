#pragma once

// What an address in a playlist names: another playlist (a variant or rendition), or media
// (segments, keys, init sections).
enum class MediaKind { Playlist, Media };
