#pragma once

#include <string>

#include "hls/HttpHlsSource.h"
#include "relay/stream/SegmentCache.h"

// A recording's bytes through the relay: segments from the same shared fetch its viewers
// read (a room recorded and watched is still one CDN fetch per segment), playlists straight
// from the CDN (a recording follows every reload, a viewer's cache would hold one back).
class SharedHlsSource : public HlsSource {
  public:
    SharedHlsSource(SegmentCache& segments, std::vector<std::string> headerLines);
    Answer fetch(const std::string& url, MediaKind kind,
                 const std::optional<ByteRange>& range) override;

  private:
    SegmentCache& segments_;
    HttpHlsSource direct_;
};
