#pragma once

// What one HLS answer may be, for every reader of one (the proxy, the recorder, the tuner):
// a CDN that announces or sends more is refused at the bound, never trusted.
inline constexpr long long kMaxPlaylistBytes = 1LL << 20;
// A 10 s segment at 50 Mbit/s is about 62 MB.
inline constexpr long long kMaxSegmentBytes = 64LL << 20;
