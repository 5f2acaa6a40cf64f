/*
 * Builds the GET that goes upstream from a playlist address and extra header lines, and checks
 * such lines one at a time. upstreamRequest refuses any address but an absolute http or https one
 * with a host and no user information, and any path holding a control byte or a blank. It keeps
 * the given header lines in order and adds a catch-all Accept when none names it.
 */
#include "hls/UpstreamRequest.h"

#include <QByteArray>
#include <QUrl>

#include "text/ControlBytes.h"
#include "text/TextPrimitives.h"

std::optional<WireRequest> upstreamRequest(const std::string& url,
                                           const std::vector<std::string>& headerLines) {
    const QUrl parsed =
        QUrl::fromEncoded(QByteArray(url.data(), static_cast<qsizetype>(url.size())));
    const QString scheme = parsed.scheme();
    if (!parsed.isValid() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        parsed.host().isEmpty() || !parsed.userInfo().isEmpty()) {
        return std::nullopt;
    }
    WireRequest request;
    request.https = scheme == QLatin1String("https");
    request.host = parsed.host(QUrl::FullyEncoded).toStdString();
    // A host holding a colon can only be an IPv6 literal, which needs brackets before a port can
    // follow it.
    if (request.host.find(':') != std::string::npos) request.host = "[" + request.host + "]";
    // Falls back to the scheme's default port when the address names none.
    request.port = parsed.port(request.https ? 443 : 80);
    // Keeps the path and query still percent-encoded; the fragment is never sent.
    request.path =
        parsed.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment)
            .toStdString();
    if (request.path.empty() || request.path.front() != '/') request.path.insert(0, "/");
    if (holdsControlByte(request.path) || request.path.find(' ') != std::string::npos) {
        return std::nullopt;
    }
    request.method = HttpMethod::Get;
    bool accept = false;
    for (const std::string& line : headerLines) {
        // A line with no colon is compared whole.
        accept = accept || equalsText(line.substr(0, line.find(':')), "Accept", true);
        request.headerLines.push_back(line);
    }
    if (!accept) request.headerLines.push_back("Accept: */*");
    request.userAgent = kPlayerUserAgent;
    return request;
}

bool isHeaderLine(const std::string& line) {
    const std::size_t colon = line.find(':');
    // A line that starts with a colon, or has none, has no name to send.
    if (colon == 0 || colon == std::string::npos || holdsControlByte(line)) return false;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = line[i];
        // Only HTTP token characters may appear in a header name.
        const bool token = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') ||
                           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
        if (!token) return false;
    }
    // A value made only of blanks is refused.
    return !trimAsciiBlanks(std::string_view(line).substr(colon + 1)).empty();
}
