/*
 * Runs blocking HTTP(S) exchanges through the libcurl functions that curlLibrary() supplies,
 * either collecting the whole answer in memory (performTransfer) or handing it piece by piece to a
 * TransferSink (streamTransfer). Both paths prepare an easy handle with configure(), which keeps
 * the texts libcurl points at in an EasySetup, then install their own write and header callbacks
 * with per-exchange state. runUntilDone() drives the handle on a session's multi handle or a fresh
 * one and checks the process-wide abort flag between steps. While the loop runs, the multi handle
 * sits in a shared registry that wakeAllTransfers() uses to cut the poll short. Limits live under
 * a mutex, and each exchange takes one copy of them at its start.
 */
#include "http/HttpTransfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "http/CurlLibrary.h"
#include "http/ResponseHeader.h"
#include "http/StatusLine.h"
#include "text/TextPrimitives.h"

namespace {

// Checked when an exchange starts and before every perform step; it stays set until
// setRequestsAborted(false) clears it.
std::atomic<bool> abortFlag{false};

std::mutex limitsMutex;
// Read only as a copy through httpLimits(), so a change made mid-transfer leaves running exchanges
// on the values they started with.
HttpLimits currentLimits;

// Multi handles in flight, so that the abort switch can wake their polls at once.
std::mutex activeMutex;
// Holds a multi handle only while runUntilDone's loop runs, through ActiveTransfer.
std::set<CURLM*> activeTransfers;

struct EasyDeleter {
    void operator()(CURL* easy) const { curlLibrary()->easyCleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curlLibrary()->multiCleanup(multi); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curlLibrary()->slistFreeAll(list); }
};

// One object serves as both WRITEDATA and HEADERDATA, so either callback can set `overflow` and
// end the transfer.
struct Collector {
    std::string body;
    std::string headers;
    long long maxBody = 0;
    long long maxHeaders = 0;
    long long announced = -1;  // the final answer's Content-Length, when it gave one
    bool overflow = false;
};

// The length a Content-Length line announces, -1 for any other line. Only a hint for the
// body's reservation, which the body limit caps anyway.
long long announcedLength(std::string_view line) {
    constexpr std::string_view kName = "content-length:";
    if (!startsWithText(line, kName, true)) return -1;
    return contentLengthOf(line.substr(kName.size()));
}

size_t collectBody(char* data, size_t size, size_t count, void* user) {
    auto* collector = static_cast<Collector*>(user);
    const size_t length = size * count;
    // The check comes before appending, so the kept body never exceeds the limit: with 60 bytes
    // held, a 10-byte chunk and a limit of 64, 70 > 64 marks the overflow and nothing is added.
    if (static_cast<long long>(collector->body.size() + length) > collector->maxBody) {
        collector->overflow = true;
        return 0;  // makes libcurl end the transfer
    }
    // Room for the whole announced body at once: growing by doubling would hold up to twice
    // the answer while it arrives.
    if (collector->body.empty() && collector->announced > 0 &&
        collector->announced <= collector->maxBody) {
        collector->body.reserve(static_cast<std::size_t>(collector->announced));
    }
    collector->body.append(data, length);
    return length;
}

size_t collectHeader(char* data, size_t size, size_t count, void* user) {
    auto* collector = static_cast<Collector*>(user);
    const size_t length = size * count;
    const std::string_view line(data, length);
    // Each status line starts a new response (redirects, interim answers, proxy tunnels);
    // only the last block is kept.
    if (line.starts_with("HTTP/")) {
        collector->headers.clear();
        collector->announced = -1;
    }
    const long long announced = announcedLength(line);
    if (announced >= 0) collector->announced = announced;
    // Because each status line clears `headers`, the limit applies to the current block alone, not
    // to all redirect hops added together.
    if (static_cast<long long>(collector->headers.size() + length) > collector->maxHeaders) {
        collector->overflow = true;
        return 0;
    }
    collector->headers.append(line);
    return length;
}

// Compares the trimmed text before the first colon, ignoring letter case; lines without a colon
// never match.
bool hasHeaderNamed(const std::vector<std::string>& lines, std::string_view name) {
    for (const std::string& line : lines) {
        const size_t colon = line.find(':');
        if (colon != std::string::npos && equalsText(trimText(line.substr(0, colon)), name, true)) {
            return true;
        }
    }
    return false;
}

// The header lines for libcurl: the caller's lines in order, then empty entries that switch
// off what libcurl would otherwise add on its own.
std::unique_ptr<curl_slist, ListDeleter> buildHeaderList(const WireRequest& request) {
    curl_slist* list = nullptr;
    auto append = [&](const std::string& line) {
        // If an append fails, the line is dropped and the list built so far stays valid and owned.
        curl_slist* grown = curlLibrary()->slistAppend(list, line.c_str());
        if (grown != nullptr) list = grown;
    };
    for (const std::string& line : request.headerLines) append(line);
    // A header name with nothing after its colon makes libcurl leave out a header it would
    // otherwise add itself; these entries come only when the caller has not named that header.
    if (!hasHeaderNamed(request.headerLines, "Accept")) append("Accept:");
    // Without this, libcurl may send "Expect: 100-continue" with larger bodies and wait for an
    // interim answer.
    if (!hasHeaderNamed(request.headerLines, "Expect")) append("Expect:");
    if (!request.proxy.empty() && !hasHeaderNamed(request.headerLines, "Proxy-Connection")) {
        append("Proxy-Connection:");
    }
    // A body set through POSTFIELDS would otherwise get libcurl's own form Content-Type.
    if (request.body != nullptr && !hasHeaderNamed(request.headerLines, "Content-Type")) {
        append("Content-Type:");
    }
    return std::unique_ptr<curl_slist, ListDeleter>(list);
}

void setMethodAndBody(CURL* easy, const WireRequest& request) {
    const CurlLibrary* curl = curlLibrary();
    // The body is set before the verb is chosen, so custom verbs such as PUT also carry it.
    const bool hasBody = request.body != nullptr;
    if (hasBody) {
        curl->easySetopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body->size()));
        curl->easySetopt(easy, CURLOPT_POSTFIELDS, request.body->data());
    }
    switch (request.method) {
        case HttpMethod::Get:
            curl->easySetopt(easy, CURLOPT_HTTPGET, 1L);
            break;
        case HttpMethod::Post:
            // A POST with no body still goes out as a POST, with a zero-length body.
            if (!hasBody) {
                curl->easySetopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
                curl->easySetopt(easy, CURLOPT_POSTFIELDS, "");
            }
            break;
        case HttpMethod::Head:
            // A HEAD answer carries no body, and libcurl must be told not to wait for one.
            curl->easySetopt(easy, CURLOPT_NOBODY, 1L);
            break;
        default:
            // libcurl copies string options, so the temporary may end right after the call.
            curl->easySetopt(easy, CURLOPT_CUSTOMREQUEST,
                             std::string(methodVerb(request.method)).c_str());
            break;
    }
}

// The registration lasts exactly as long as the drive loop. The destructor needs activeMutex, so a
// multi handle cannot leave the set, and then be cleaned up, while wakeAllTransfers is waking it.
class ActiveTransfer {
  public:
    explicit ActiveTransfer(CURLM* multi) : multi_(multi) {
        std::lock_guard lock(activeMutex);
        activeTransfers.insert(multi_);
    }
    ~ActiveTransfer() {
        std::lock_guard lock(activeMutex);
        activeTransfers.erase(multi_);
    }
    ActiveTransfer(const ActiveTransfer&) = delete;
    ActiveTransfer& operator=(const ActiveTransfer&) = delete;

  private:
    CURLM* multi_;
};

// Codes not listed here, such as a write callback's refusal, count as Broken; callers test for
// overflow and refusal before they use this mapping.
HttpFailure failureOf(CURLcode code) {
    switch (code) {
        case CURLE_OK:
            return HttpFailure::None;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return HttpFailure::Dns;
        case CURLE_COULDNT_CONNECT:
            return HttpFailure::Connect;
        case CURLE_OPERATION_TIMEDOUT:
            return HttpFailure::Timeout;
        case CURLE_FILESIZE_EXCEEDED:
            return HttpFailure::TooLarge;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
            return HttpFailure::Tls;
        default:
            return HttpFailure::Broken;
    }
}

// Drives the transfer while watching the abort switch, on `kept` (a session's, whose
// connections stay open) or a multi handle of its own. Gives the transfer's result, or
// nothing when it was aborted or could not be driven.
std::optional<CURLcode> runUntilDone(CURL* easy, CURLM* kept = nullptr) {
    const CurlLibrary* curl = curlLibrary();
    // A private multi handle is made only when no session handle is given, and it is cleaned up
    // when the function returns.
    std::unique_ptr<CURLM, MultiDeleter> own(kept == nullptr ? curl->multiInit() : nullptr);
    CURLM* const multi = kept != nullptr ? kept : own.get();
    if (multi == nullptr) return std::nullopt;
    if (curl->multiAddHandle(multi, easy) != CURLM_OK) return std::nullopt;
    bool aborted = false;
    {
        const ActiveTransfer active(multi);
        int running = 1;
        // The abort flag is checked before each step. The poll waits at most 100 ms, so an abort
        // is seen within one poll period, and at once when multiWakeup interrupts the poll.
        while (running > 0) {
            if (abortFlag.load()) {
                aborted = true;
                break;
            }
            if (curl->multiPerform(multi, &running) != CURLM_OK) break;
            // Stopping as soon as nothing is running avoids one needless poll wait.
            if (running == 0) break;
            if (curl->multiPoll(multi, nullptr, 0, 100, nullptr) != CURLM_OK) break;
        }
    }
    std::optional<CURLcode> result;
    int queued = 0;
    // Only this easy handle is ever added, so any DONE message carries its result; the queue is
    // drained completely either way.
    while (CURLMsg* message = curl->multiInfoRead(multi, &queued)) {
        if (message->msg == CURLMSG_DONE) result = message->data.result;
    }
    // Detaching lets a session's multi handle take the same easy handle at the next exchange.
    curl->multiRemoveHandle(multi, easy);
    // An abort discards even a transfer that had already finished.
    if (aborted || !result) return std::nullopt;
    return result;
}

std::string buildUrl(const WireRequest& request) {
    std::string url = request.https ? "https://" : "http://";
    url += request.host;
    url += ':';
    url += std::to_string(request.port);
    url += request.path;
    return url;
}

}  // namespace

// The first call to curlLibrary() does the loading, so later requests do not pay for it.
bool preloadHttpEngine() { return curlLibrary() != nullptr; }

// Only setting the flag wakes the transfers in flight; clearing it just lets new requests run
// again.
void setRequestsAborted(bool aborted) {
    abortFlag.store(aborted);
    if (aborted) wakeAllTransfers();
}

bool requestsAborted() { return abortFlag.load(); }

HttpLimits httpLimits() {
    std::lock_guard lock(limitsMutex);
    return currentLimits;
}

void setHttpLimits(const HttpLimits& limits) {
    std::lock_guard lock(limitsMutex);
    currentLimits = limits;
}

void setCertificateChecks(bool verify) {
    std::lock_guard lock(limitsMutex);
    currentLimits.verifyCertificates = verify;
}

// With connect 60, stall 30 and seconds 10, all three limits become 10.
void setExchangeDeadline(long seconds) {
    std::lock_guard lock(limitsMutex);
    currentLimits.totalTimeoutSeconds = seconds;
    currentLimits.connectTimeoutSeconds = std::min(currentLimits.connectTimeoutSeconds, seconds);
    currentLimits.stallTimeoutSeconds = std::min(currentLimits.stallTimeoutSeconds, seconds);
}

void wakeAllTransfers() {
    std::lock_guard lock(activeMutex);
    for (CURLM* multi : activeTransfers) curlLibrary()->multiWakeup(multi);
}

namespace {

// Gives an empty text when libcurl reports no URL.
std::string effectiveUrl(CURL* easy) {
    char* url = nullptr;
    curlLibrary()->easyGetinfo(easy, CURLINFO_EFFECTIVE_URL, &url);
    return url != nullptr ? std::string(url) : std::string();
}

// The options every exchange shares; the texts it points at must outlive the transfer.
struct EasySetup {
    std::string url;
    std::string proxy;
    std::unique_ptr<curl_slist, ListDeleter> headers;
};

// The `setup` fields are filled before the options that point at them, and `setup` must outlive
// the transfer.
void configure(CURL* easy, const WireRequest& request, const HttpLimits& limits, EasySetup& setup) {
    const CurlLibrary* curl = curlLibrary();
    setup.url = buildUrl(request);
    setup.proxy = request.proxy.empty() ? std::string() : "http://" + request.proxy;
    setup.headers = buildHeaderList(request);
    curl->easySetopt(easy, CURLOPT_URL, setup.url.c_str());
    // Sends the path exactly as given; libcurl does not collapse "/../" or "/./" in it.
    curl->easySetopt(easy, CURLOPT_PATH_AS_IS, 1L);
    curl->easySetopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // Redirects are held to http and https as well, so a Location header cannot lead to another
    // scheme.
    curl->easySetopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl->easySetopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for its timeouts, which matters when exchanges run on
    // several threads.
    curl->easySetopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl->easySetopt(easy, CURLOPT_HTTPHEADER, setup.headers.get());
    if (!hasHeaderNamed(request.headerLines, "User-Agent")) {
        curl->easySetopt(easy, CURLOPT_USERAGENT, request.userAgent.c_str());
    }
    // An empty proxy also keeps libcurl from taking one from the environment.
    curl->easySetopt(easy, CURLOPT_PROXY, setup.proxy.c_str());
    curl->easySetopt(easy, CURLOPT_FOLLOWLOCATION, request.noRedirect ? 0L : 1L);
    // Allows at most 30 redirects when following is on.
    curl->easySetopt(easy, CURLOPT_MAXREDIRS, 30L);
    const long verify = limits.verifyCertificates ? 1L : 0L;
    curl->easySetopt(easy, CURLOPT_SSL_VERIFYPEER, verify);
    // For the host check libcurl takes 2 to mean the name must match the certificate, and 0 to
    // mean no check.
    curl->easySetopt(easy, CURLOPT_SSL_VERIFYHOST, verify * 2);
    curl->easySetopt(easy, CURLOPT_PROXY_SSL_VERIFYPEER, verify);
    curl->easySetopt(easy, CURLOPT_PROXY_SSL_VERIFYHOST, verify * 2);
    curl->easySetopt(easy, CURLOPT_CONNECTTIMEOUT, limits.connectTimeoutSeconds);
    // A transfer averaging under 1 byte per second for the stall time ends with a timeout.
    curl->easySetopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl->easySetopt(easy, CURLOPT_LOW_SPEED_TIME, limits.stallTimeoutSeconds);
    // A body that trickles a byte now and then never stalls; only a deadline ends it.
    const long total =
        request.totalTimeoutSeconds >= 0 ? request.totalTimeoutSeconds : limits.totalTimeoutSeconds;
    curl->easySetopt(easy, CURLOPT_TIMEOUT, std::max(0L, total));
    setMethodAndBody(easy, request);
}

// Hands the final answer's head to the sink before its first body byte.
struct StreamState {
    TransferSink* sink = nullptr;
    CURL* easy = nullptr;
    std::string headers;
    long long maxHeaders = 0;
    bool headSent = false;
    bool refused = false;   // the sink or a limit ended the transfer
    long long maxBody = 0;  // 0: no bound, the sink decides
    long long received = 0;
    bool overflow = false;

    // `headSent` is set before the sink is called, so the sink sees the head at most once, even
    // when it refuses.
    bool sendHead() {
        if (headSent) return true;
        headSent = true;
        if (!sink->onHead(statusCodeOf(headers), headers, effectiveUrl(easy))) refused = true;
        return !refused;
    }
};

size_t streamBody(char* data, size_t size, size_t count, void* user) {
    auto* state = static_cast<StreamState*>(user);
    const size_t length = size * count;
    // Counts bytes before the check: with a limit of 100 and 90 received, a 20-byte chunk reaches
    // 110 and is never delivered.
    state->received += static_cast<long long>(length);
    if (state->maxBody > 0 && state->received > state->maxBody) {
        state->overflow = true;
        return 0;
    }
    // The head is delivered on the first body byte, when the final response's header block is
    // complete.
    if (!state->sendHead() || !state->sink->onBody(data, length)) {
        state->refused = true;
        return 0;
    }
    return length;
}

size_t streamHeader(char* data, size_t size, size_t count, void* user) {
    auto* state = static_cast<StreamState*>(user);
    const size_t length = size * count;
    const std::string_view line(data, length);
    if (line.starts_with("HTTP/")) state->headers.clear();
    // A header block over the limit counts as refused, which streamTransfer reports as Aborted
    // rather than TooLarge.
    if (static_cast<long long>(state->headers.size() + length) > state->maxHeaders) {
        state->refused = true;
        return 0;
    }
    state->headers.append(line);
    return length;
}

}  // namespace

// Makes the handles the first time and reuses them. easyReset clears the previous exchange's
// options and callbacks but keeps the open connections.
bool TransferSession::ready() {
    const CurlLibrary* curl = curlLibrary();
    if (curl == nullptr) return false;
    if (easy_ == nullptr) easy_ = curl->easyInit();
    if (multi_ == nullptr) multi_ = curl->multiInit();
    if (easy_ == nullptr || multi_ == nullptr) return false;
    curl->easyReset(static_cast<CURL*>(easy_));  // the options go; the open connections stay
    return true;
}

TransferSession::~TransferSession() {
    if (const CurlLibrary* curl = curlLibrary(); curl != nullptr) {
        if (easy_ != nullptr) curl->easyCleanup(static_cast<CURL*>(easy_));
        if (multi_ != nullptr) curl->multiCleanup(static_cast<CURLM*>(multi_));
    }
}

bool performTransfer(const WireRequest& request, WireResponse& response, TransferSession* session) {
    // Clearing the response first means every early return carries only the failure; Unavailable
    // covers a failure to set anything up.
    response = WireResponse();
    if (abortFlag.load()) {
        response.failure = HttpFailure::Aborted;
        return false;
    }
    response.failure = HttpFailure::Unavailable;
    const CurlLibrary* curl = curlLibrary();
    if (curl == nullptr) return false;
    std::unique_ptr<CURL, EasyDeleter> handle;
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    if (session != nullptr) {
        if (!session->ready()) return false;
        easy = static_cast<CURL*>(session->easy_);
        multi = static_cast<CURLM*>(session->multi_);
    } else {
        handle.reset(curl->easyInit());
        if (!handle) return false;
        easy = handle.get();
    }
    const HttpLimits limits = httpLimits();
    Collector collector;
    // With a request limit of 1 MiB and an engine limit of 64 MiB, 1 MiB applies; a request limit
    // of 0 leaves the engine's 64 MiB.
    collector.maxBody = request.maxBodyBytes > 0
                            ? std::min(request.maxBodyBytes, limits.maxBodyBytes)
                            : limits.maxBodyBytes;
    collector.maxHeaders = limits.maxHeaderBytes;

    EasySetup setup;
    configure(easy, request, limits, setup);
    // Lets libcurl refuse at once an answer whose Content-Length is already over the limit,
    // reported as CURLE_FILESIZE_EXCEEDED.
    curl->easySetopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(collector.maxBody));
    curl->easySetopt(easy, CURLOPT_WRITEFUNCTION, collectBody);
    curl->easySetopt(easy, CURLOPT_WRITEDATA, &collector);
    curl->easySetopt(easy, CURLOPT_HEADERFUNCTION, collectHeader);
    curl->easySetopt(easy, CURLOPT_HEADERDATA, &collector);

    const std::optional<CURLcode> result = runUntilDone(easy, multi);
    if (!result) {
        // Whether the missing result counts as an abort depends on the flag at this moment.
        response.failure = abortFlag.load() ? HttpFailure::Aborted : HttpFailure::Broken;
        return false;
    }
    // `overflow` covers both the body and the header limit; either way the answer is dropped.
    if (collector.overflow || *result == CURLE_FILESIZE_EXCEEDED) {
        response.failure = HttpFailure::TooLarge;
        return false;
    }
    // Any other failure (refused, reset mid-body, stalled) keeps what arrived until then.
    response.failure = failureOf(*result);
    response.body = ByteBuffer(std::move(collector.body));
    response.rawHeaders = std::move(collector.headers);
    response.finalUrl = effectiveUrl(easy);
    return true;
}

// TooLarge takes precedence over a refusal, and a refusal over a missing result, so a sink that
// stops a transfer is not reported as Broken.
HttpFailure streamTransfer(const WireRequest& request, TransferSink& sink,
                           TransferSession* session) {
    if (abortFlag.load()) return HttpFailure::Aborted;
    const CurlLibrary* curl = curlLibrary();
    if (curl == nullptr) return HttpFailure::Unavailable;
    std::unique_ptr<CURL, EasyDeleter> handle;
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    if (session != nullptr) {
        if (!session->ready()) return HttpFailure::Unavailable;
        easy = static_cast<CURL*>(session->easy_);
        multi = static_cast<CURLM*>(session->multi_);
    } else {
        handle.reset(curl->easyInit());
        if (!handle) return HttpFailure::Unavailable;
        easy = handle.get();
    }
    const HttpLimits limits = httpLimits();
    StreamState state;
    state.sink = &sink;
    state.easy = easy;
    state.maxHeaders = limits.maxHeaderBytes;
    // Unlike performTransfer, 0 here sets no bound at all; the engine's body limit does not apply
    // to streams.
    state.maxBody = request.maxBodyBytes;
    EasySetup setup;
    configure(easy, request, limits, setup);
    curl->easySetopt(easy, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(request.maxBodyBytes > 0 ? request.maxBodyBytes : 0));
    curl->easySetopt(easy, CURLOPT_WRITEFUNCTION, streamBody);
    curl->easySetopt(easy, CURLOPT_WRITEDATA, &state);
    curl->easySetopt(easy, CURLOPT_HEADERFUNCTION, streamHeader);
    curl->easySetopt(easy, CURLOPT_HEADERDATA, &state);

    const std::optional<CURLcode> result = runUntilDone(easy, multi);
    if (state.overflow || (result && *result == CURLE_FILESIZE_EXCEEDED))
        return HttpFailure::TooLarge;
    // `refused` is set by the sink's refusal or by an oversized header block.
    if (state.refused) return HttpFailure::Aborted;
    if (!result) return abortFlag.load() ? HttpFailure::Aborted : HttpFailure::Broken;
    const HttpFailure failure = failureOf(*result);
    // An answer without a body still has a head to give.
    if (failure == HttpFailure::None && !state.sendHead()) return HttpFailure::Aborted;
    return failure;
}
