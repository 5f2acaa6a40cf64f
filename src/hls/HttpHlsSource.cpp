/*
 * Fetches one playlist, segment or byte range for a follower over HTTP. Each request carries the
 * configured header lines, a Range header when one is asked for, and a body bound chosen by kind;
 * the reply reports failure, status, body and final address.
 */
#include "hls/HttpHlsSource.h"

#include "hls/UpstreamRequest.h"
#include "http/HttpTransfer.h"
#include "http/StatusLine.h"

HttpHlsSource::HttpHlsSource(std::vector<std::string> headerLines, long long maxPlaylistBytes,
                             long long maxMediaBytes)
    : headerLines_(std::move(headerLines)),
      maxPlaylistBytes_(maxPlaylistBytes),
      maxMediaBytes_(maxMediaBytes) {}

HlsSource::Answer HttpHlsSource::fetch(const std::string& url, MediaKind kind,
                                       const std::optional<ByteRange>& range) {
    Answer answer;
    std::optional<WireRequest> request = upstreamRequest(url, headerLines_);
    if (!request) {
        // An address that upstreamRequest cannot turn into a request is answered without any
        // transfer.
        answer.failure = HttpFailure::BadAddress;
        return answer;
    }
    if (range) {
        // The range end is inclusive: offset 1000 and length 500 give bytes=1000-1499.
        request->headerLines.push_back("Range: bytes=" + std::to_string(range->offset) + "-" +
                                       std::to_string(range->offset + range->length - 1));
    }
    request->maxBodyBytes = kind == MediaKind::Playlist ? maxPlaylistBytes_ : maxMediaBytes_;
    WireResponse response;
    // Each follower runs on a thread of its own: its reloads and segments share connections.
    thread_local TransferSession session;
    performTransfer(*request, response, &session);
    answer.failure = response.failure;
    answer.status = statusCodeOf(response.rawHeaders);
    answer.body = std::move(response.body.bytes());
    answer.finalUrl = response.finalUrl;
    return answer;
}
