#include "relay/server/AnswerHead.h"

#include <boost/beast/http/status.hpp>

#include "text/ControlBytes.h"

namespace {

// What the pages allow: scripts and styles from the relay only, media from it and hls.js's
// blob: URLs.
constexpr std::string_view kPageSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "media-src 'self' blob:; connect-src 'self'; worker-src 'self' blob:; base-uri 'none'; "
    "form-action 'self'; frame-ancestors 'none'";

// Header names are ASCII: compared without case, without building lower-case copies.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Headers written here from the answer's fields; an answer's own of these names are dropped.
bool isOwnHeader(std::string_view name) {
    for (const std::string_view own :
         {"Server", "Content-Type", "Content-Length", "Connection", "Transfer-Encoding",
          "Access-Control-Allow-Origin", "Access-Control-Expose-Headers", "Cache-Control", "Allow",
          "Content-Security-Policy", "X-Content-Type-Options", "Location"}) {
        if (sameName(name, own)) return true;
    }
    return false;
}

}  // namespace

void writeAnswerHead(const RelayResponse& response, BodyFraming framing, bool keepAlive,
                     std::string& out) {
    out.clear();
    out += "HTTP/1.1 ";
    out += std::to_string(response.status);
    out += ' ';
    const auto reason = boost::beast::http::obsolete_reason(
        static_cast<boost::beast::http::status>(response.status));
    out.append(reason.data(), reason.size());
    out += "\r\nServer: trovelin-relay\r\n";
    const auto header = [&](std::string_view name, std::string_view value) {
        if (value.empty() || holdsControlByte(name) || holdsControlByte(value)) return;
        out.append(name);
        out += ": ";
        out.append(value);
        out += "\r\n";
    };
    if (response.status != 204) {
        header("Content-Type", response.contentType.empty()
                                   ? std::string_view("text/plain; charset=utf-8")
                                   : std::string_view(response.contentType));
    }
    header("Location", response.location);
    header("Cache-Control", !response.cacheControl.empty() ? std::string_view(response.cacheControl)
                            : response.page                ? std::string_view("no-cache")
                                                           : std::string_view());
    if (response.page) header("Content-Security-Policy", kPageSecurityPolicy);
    if (response.sandbox) header("Content-Security-Policy", "sandbox");
    if (response.page || response.sandbox || response.noSniff)
        header("X-Content-Type-Options", "nosniff");
    header("Allow", response.allow);
    for (const auto& [name, value] : response.headers) {
        if (!isOwnHeader(name)) header(name, value);
    }
    // Media, playlists and the guide, errors and redirects too, may be read by a page of any
    // origin (a redirect without it stops a browser's player).
    if (response.crossOrigin) {
        out +=
            "Access-Control-Allow-Origin: *\r\n"
            "Access-Control-Expose-Headers: Content-Length, Content-Range\r\n";
    }
    if (!keepAlive) out += "Connection: close\r\n";
    if (framing.length >= 0) {
        out += "Content-Length: ";
        out += std::to_string(framing.length);
        out += "\r\n";
    } else if (framing.chunked) {
        out += "Transfer-Encoding: chunked\r\n";
    }
    out += "\r\n";
}
