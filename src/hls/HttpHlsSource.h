#pragma once

#include <string>
#include <vector>

#include "hls/HlsBounds.h"
#include "hls/LiveFollower.h"

// A follower's bytes straight from the CDN, asked for as a player asks.
class HttpHlsSource : public HlsSource {
  public:
    // `headerLines` ("Name: value") go with every request. Playlists and media are refused
    // past their bounds.
    explicit HttpHlsSource(std::vector<std::string> headerLines = {},
                           long long maxPlaylistBytes = kMaxPlaylistBytes,
                           long long maxMediaBytes = kMaxSegmentBytes);
    Answer fetch(const std::string& url, MediaKind kind,
                 const std::optional<ByteRange>& range) override;

  private:
    const std::vector<std::string> headerLines_;
    const long long maxPlaylistBytes_;
    const long long maxMediaBytes_;
};
