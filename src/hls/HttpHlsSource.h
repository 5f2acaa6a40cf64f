#pragma once

#include <string>
#include <vector>

#include "hls/LiveFollower.h"

// A follower's bytes straight from the CDN, asked for as a player asks.
class HttpHlsSource : public HlsSource {
  public:
    // `headerLines` ("Name: value") go with every request.
    explicit HttpHlsSource(std::vector<std::string> headerLines = {},
                           long long maxBodyBytes = 256LL << 20);
    Answer fetch(const std::string& url, MediaKind kind,
                 const std::optional<ByteRange>& range) override;

  private:
    const std::vector<std::string> headerLines_;
    const long long maxBodyBytes_;
};
