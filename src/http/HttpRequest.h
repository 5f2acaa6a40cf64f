#pragma once

#include <optional>

#include "http/HttpFailure.h"
#include "http/HttpMethod.h"
#include "http/HttpTransfer.h"
#include "text/ByteBuffer.h"
#include "text/GbkText.h"

// The arguments of one request. The in/out members are rewritten as the request runs:
// `headers` ends as the header text exactly as sent, `cookies` (when supplied) as the merged
// cookie text, `bodyBytes` as the body bytes sent.
struct HttpRequestArgs {
    GbkText url;
    int method = 0;  // HttpMethod code; anything outside 0..7 is GET
    GbkText body;
    std::optional<GbkText> cookies;  // absent: not supplied, which differs from empty
    GbkText responseCookies;
    GbkText headers;
    GbkText responseHeaders;
    bool noRedirect = false;
    ByteBuffer bodyBytes;
    GbkText proxy;  // host:port, empty for a direct connection
    bool autoMergeCookies = true;
    bool completeHeaders = true;
    bool normalizeHeaderCase = true;
    // Beyond the Parts: a smaller body limit for this exchange (0: the engine's limit), and
    // what became of the exchange.
    long long maxBodyBytes = 0;
    HttpOutcome outcome;
};

// One blocking HTTP(S) exchange; returns the response body as delivered, whatever its status,
// and an empty buffer when the request cannot be set up. Safe to call on any thread.
ByteBuffer httpRequest(HttpRequestArgs& args);

// GET with every other argument omitted.
ByteBuffer httpRequest(const GbkText& url, HttpMethod method = HttpMethod::Get);
