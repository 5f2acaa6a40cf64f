#pragma once

#include <QUrl>

#include <string>
#include <string_view>

// What a URI in a playlist stands for, once resolved.
struct ResolvedUri {
    enum class Kind { Http, Other, Invalid } kind = Kind::Invalid;
    std::string url;  // with Http: the absolute address, percent-encoded, without a fragment
};

// Resolves the URIs of a playlist against the address it was finally fetched from
// (RFC 3986, section 5). Addresses of other schemes (data:, skd:) are Other; relative ones
// that give no http(s) address with a host, and any over 4 KiB, are Invalid.
class UriResolver {
  public:
    explicit UriResolver(std::string_view baseUrl);
    ResolvedUri resolve(std::string_view reference) const;

  private:
    QUrl base_;
};
