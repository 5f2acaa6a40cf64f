#pragma once

#include <string>
#include <vector>

#include "http/HttpFailure.h"
#include "http/HttpMethod.h"
#include "text/ByteBuffer.h"

// One request as it goes on the wire, after the engine has prepared every text.
struct WireRequest {
    bool https = false;
    std::string host;
    int port = 80;
    std::string path;
    HttpMethod method = HttpMethod::Get;
    std::vector<std::string> headerLines;
    std::string userAgent;             // sent only when no header line names its own
    const ByteBuffer* body = nullptr;  // null: no body
    bool noRedirect = false;
    std::string proxy;
    long long maxBodyBytes = 0;     // 0: the engine's limit
    long totalTimeoutSeconds = -1;  // -1: the engine's deadline; 0: none, stalls still end it
};

struct WireResponse {
    ByteBuffer body;
    std::string rawHeaders;  // the final response's status line and headers, then CR LF
    std::string finalUrl;    // the address answered last, after any redirects
    HttpFailure failure = HttpFailure::None;
};

class TransferSink;

// Exchanges made one after another on one thread with the same servers (a follower's
// playlist reloads and segments): connections stay open between them, as a player keeps them.
class TransferSession {
  public:
    TransferSession() = default;
    ~TransferSession();
    TransferSession(const TransferSession&) = delete;
    TransferSession& operator=(const TransferSession&) = delete;

  private:
    friend bool performTransfer(const WireRequest&, WireResponse&, TransferSession*);
    friend HttpFailure streamTransfer(const WireRequest&, TransferSink&, TransferSession*);
    // The session's handles, made at first use; false when libcurl cannot give them.
    bool ready();
    void* easy_ = nullptr;
    void* multi_ = nullptr;
};

// Runs the exchange with libcurl, on the session's connections when one is given. False when
// nothing could be set up or the answer must be dropped (too large, aborted); the response
// then holds nothing but the failure. Any other failure keeps what arrived until then and
// says why in `failure`.
bool performTransfer(const WireRequest& request, WireResponse& response,
                     TransferSession* session = nullptr);

// Takes a streamed answer as it arrives, on the transfer's thread; it may block there to hold
// the sender back. Returning false ends the transfer.
class TransferSink {
  public:
    virtual ~TransferSink() = default;
    // The final response's head, after any redirects, before its first body byte.
    virtual bool onHead(int status, const std::string& rawHeaders, const std::string& finalUrl) = 0;
    virtual bool onBody(const char* data, std::size_t size) = 0;
};

// Runs the exchange with libcurl, handing the answer to `sink` as it arrives instead of
// holding it. None when the whole answer went to the sink; Aborted when the sink ended it;
// TooLarge when the answer announced or sent more than the request's `maxBodyBytes` (0: no
// bound, the sink decides what to keep).
HttpFailure streamTransfer(const WireRequest& request, TransferSink& sink,
                           TransferSession* session = nullptr);

// Stops every transfer in flight on any thread.
void wakeAllTransfers();

// Loads the HTTP engine now rather than at the first request; false when it cannot be had.
bool preloadHttpEngine();

// Process-wide switch the program sets when it ends: every request in flight returns promptly
// and new ones return empty at once.
void setRequestsAborted(bool aborted);
bool requestsAborted();

// Limits that keep a hostile or dead server from holding a caller or its memory. A body over
// the limit makes the call return empty.
struct HttpLimits {
    long connectTimeoutSeconds = 60;
    long stallTimeoutSeconds = 30;  // no byte for this long ends the transfer
    // The whole exchange, connecting included, ends this long after it started; what arrived
    // until then is kept, as after a stall. 0 sets no deadline.
    long totalTimeoutSeconds = 60;
    long long maxBodyBytes = 64LL << 20;
    long long maxHeaderBytes = 1LL << 20;
    // https certificates and host names checked against the system's authorities. The window
    // leaves it off; the relay and the CLI turn it on unless told --insecure.
    bool verifyCertificates = false;
};
HttpLimits httpLimits();
void setHttpLimits(const HttpLimits& limits);
void setCertificateChecks(bool verify);
// Every exchange ends within `seconds` in all; connecting and stalls get no longer than that.
void setExchangeDeadline(long seconds);
