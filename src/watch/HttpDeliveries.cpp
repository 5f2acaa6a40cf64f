#include "watch/HttpDeliveries.h"

#include <QByteArray>

#include "hls/UpstreamRequest.h"
#include "http/HttpTransfer.h"
#include "http/StatusLine.h"
#include "text/ControlBytes.h"

namespace {

constexpr long kDeliverySeconds = 15;

// Scheme and host alone: a webhook's path and query, and an ntfy topic, are secrets anyone
// who knows them can use, and every viewer of the status and events would see them.
std::string shown(const std::string& url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos) return "(address)";
    const std::size_t hostEnd = url.find_first_of("/?#", scheme + 3);
    std::string host = url.substr(
        scheme + 3, hostEnd == std::string::npos ? std::string::npos : hostEnd - scheme - 3);
    host = host.substr(host.rfind('@') == std::string::npos ? 0 : host.rfind('@') + 1);
    return url.substr(0, scheme + 3) + host;
}

// A receiver's answer: its status is what counts; its body is read up to a bound and let go.
class StatusOnly : public TransferSink {
  public:
    bool onHead(int status, const std::string&, const std::string&) override {
        status_ = status;
        return true;
    }
    bool onBody(const char*, std::size_t size) override {
        read_ += size;
        return read_ <= kMostBodyBytes;  // enough of it: the answer is known
    }
    int status() const { return status_; }

  private:
    static constexpr std::size_t kMostBodyBytes = 64 * 1024;
    int status_ = 0;
    std::size_t read_ = 0;
};

EventDelivery::Attempt post(const std::string& url, std::vector<std::string> headerLines,
                            std::string body) {
    EventDelivery::Attempt attempt;
    std::optional<WireRequest> request = upstreamRequest(url, headerLines);
    if (!request) {
        attempt.detail = "bad-address";
        return attempt;
    }
    const ByteBuffer bytes(std::move(body));
    request->method = HttpMethod::Post;
    request->body = &bytes;
    request->userAgent = "Trovelin";
    request->totalTimeoutSeconds = kDeliverySeconds;
    request->noRedirect = true;  // a POST is not sent on to another place
    StatusOnly answer;
    const HttpFailure failure = streamTransfer(*request, answer);
    const int status = answer.status();
    // Cut short by us, after the status came, is an answer all the same.
    if (failure != HttpFailure::None && !(failure == HttpFailure::Aborted && status > 0)) {
        attempt.detail = std::string(failureName(failure));
        attempt.worthRetrying = true;
    } else {
        attempt.detail = std::to_string(status);
        attempt.delivered = status >= 200 && status < 300;
        attempt.worthRetrying = status >= 500 || status == 429;
    }
    return attempt;
}

// A header value in ASCII: UTF-8 text as an RFC 2047 encoded word.
std::string headerText(const std::string& text) {
    const std::string line = oneLine(text);
    bool ascii = true;
    for (const char c : line) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) return line;
    const QByteArray encoded =
        QByteArray(line.data(), static_cast<qsizetype>(line.size())).toBase64();
    return "=?UTF-8?B?" + encoded.toStdString() + "?=";
}

}  // namespace

bool isDeliveryUrl(const std::string& url) { return upstreamRequest(url, {}).has_value(); }

std::string eventHeadline(const WatchEvent& event) {
    if (event.type == "test") return "Trovelin test notice";
    const std::string what = event.title.empty() ? "Room " + event.room : event.title;
    if (event.type == "recording-started") return "Recording " + what;
    if (event.type == "recording-finished") return "Recorded " + what;
    if (event.type == "recording-failed") return "Recording failed: " + what;
    return what + " is on in room " + event.room;
}

std::string WebhookDelivery::name() const { return "webhook " + shown(url_); }

EventDelivery::Attempt WebhookDelivery::deliver(const WatchEvent& event) {
    return post(url_,
                {"Content-Type: application/json", "Idempotency-Key: " + event.id,
                 "X-Trovelin-Event: " + event.type},
                watchEventJson(event));
}

std::string NtfyDelivery::name() const { return "ntfy " + shown(url_); }

EventDelivery::Attempt NtfyDelivery::deliver(const WatchEvent& event) {
    std::vector<std::string> headers{"Content-Type: text/plain; charset=utf-8",
                                     "Title: " + headerText(eventHeadline(event)), "Tags: tv"};
    if (!event.link.empty() && !holdsControlByte(event.link))
        headers.push_back("Click: " + event.link);
    std::string message = event.title.empty() ? eventHeadline(event) : event.title;
    if (!event.streamer.empty()) message += " (" + event.streamer + ")";
    return post(url_, std::move(headers), std::move(message));
}
