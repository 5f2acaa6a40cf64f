#include "hls/HttpHlsSource.h"

#include "hls/UpstreamRequest.h"
#include "http/HttpTransfer.h"
#include "http/StatusLine.h"

HttpHlsSource::HttpHlsSource(std::vector<std::string> headerLines, long long maxBodyBytes)
    : headerLines_(std::move(headerLines)), maxBodyBytes_(maxBodyBytes) {}

HlsSource::Answer HttpHlsSource::fetch(const std::string& url, MediaKind,
                                       const std::optional<ByteRange>& range) {
    Answer answer;
    std::optional<WireRequest> request = upstreamRequest(url, headerLines_);
    if (!request) {
        answer.failure = HttpFailure::BadAddress;
        return answer;
    }
    if (range) {
        request->headerLines.push_back("Range: bytes=" + std::to_string(range->offset) + "-" +
                                       std::to_string(range->offset + range->length - 1));
    }
    request->maxBodyBytes = maxBodyBytes_;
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
