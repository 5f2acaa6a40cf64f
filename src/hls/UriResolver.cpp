/*
 * Resolves playlist references against one base address, parsed once at construction. Each result
 * is sorted into an http(s) address, another scheme, or invalid.
 */
#include "hls/UriResolver.h"

#include <QByteArray>

namespace {

constexpr std::size_t kMaxAddressBytes = 4096;

QUrl urlOf(std::string_view text) {
    return QUrl::fromEncoded(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
}

}  // namespace

UriResolver::UriResolver(std::string_view baseUrl) : base_(urlOf(baseUrl)) {}

ResolvedUri UriResolver::resolve(std::string_view reference) const {
    ResolvedUri result;
    // Empty or oversized references keep the default result, Invalid, without being parsed.
    if (reference.empty() || reference.size() > kMaxAddressBytes) return result;
    const QUrl relative = urlOf(reference);
    if (!relative.isValid()) return result;
    const QUrl absolute = relative.isRelative() ? base_.resolved(relative) : relative;
    const QString scheme = absolute.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        // A reference with no scheme of its own that still resolves to a non-http scheme counts as
        // Invalid; an absolute one such as data: is Other.
        result.kind = relative.isRelative() || scheme.isEmpty() ? ResolvedUri::Kind::Invalid
                                                                : ResolvedUri::Kind::Other;
        return result;
    }
    if (!absolute.isValid() || absolute.host().isEmpty()) return result;
    result.url = absolute.toEncoded(QUrl::RemoveFragment).toStdString();
    // The length is checked again after resolving, since a short relative reference can yield a
    // long absolute address.
    result.kind = result.url.size() <= kMaxAddressBytes ? ResolvedUri::Kind::Http
                                                        : ResolvedUri::Kind::Invalid;
    return result;
}
