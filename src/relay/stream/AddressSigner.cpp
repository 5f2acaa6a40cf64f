/*
 * Signs and checks the /live/ addresses that point clients at upstream media. Each address carries
 * the room, a kind letter, a truncated HMAC-SHA256 over kind, room and upstream URL, the URL in
 * unpadded base64url, and a readable file name. path builds one; verify splits one, decodes the
 * URL, recomputes the MAC with the same key and returns the target only on a match. An empty key
 * is replaced by 32 bytes from the system generator.
 */
#include "relay/stream/AddressSigner.h"

#include <QByteArray>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdint>

#include "http/PlainUrl.h"
#include "relay/server/RequestTarget.h"
#include "text/TextPrimitives.h"

namespace {

constexpr std::string_view kPrefix = "/live/";
constexpr std::string_view kPlaylistSuffix = ".m3u8";
constexpr std::size_t kMacBytes = 16;  // 128 bits: forging stays out of reach
constexpr std::size_t kMaxNameBytes = 64;
constexpr auto kBase64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

char kindLetter(MediaKind kind) { return kind == MediaKind::Playlist ? 'p' : 'm'; }

// The upstream file name, reduced to characters that need no escaping in a path.
std::string fileNameOf(std::string_view url, MediaKind kind) {
    // Takes the last segment before any query or fragment; when rfind finds no slash, npos plus
    // one wraps to zero and the whole path is kept.
    std::string_view path = url.substr(0, url.find_first_of("?#"));
    path = path.substr(path.rfind('/') + 1);
    std::string name;
    for (const char c : path) {
        // Characters isPlainNameCharacter rejects are dropped, and the name stops growing at
        // kMaxNameBytes.
        if (isPlainNameCharacter(c) && name.size() < kMaxNameBytes) name += c;
    }
    // An empty or leading-dot name gets a prefix: a playlist named .m3u8 becomes index.m3u8, an
    // empty media name becomes media.
    if (name.empty() || name.front() == '.')
        name.insert(0, kind == MediaKind::Playlist ? "index" : "media");
    if (kind == MediaKind::Playlist && !name.ends_with(kPlaylistSuffix)) name += kPlaylistSuffix;
    return name;
}

bool sameBytes(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;  // in constant time: a MAC is never guessed byte by byte
    for (std::size_t i = 0; i < a.size(); ++i) {
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

std::string randomKey() {
    std::string key(32, '\0');
    for (char& c : key) c = static_cast<char>(QRandomGenerator::system()->bounded(256));
    return key;
}

}  // namespace

AddressSigner::AddressSigner(std::string key) : key_(key.empty() ? randomKey() : std::move(key)) {}

std::string AddressSigner::mac(std::string_view room, MediaKind kind, std::string_view url) const {
    QMessageAuthenticationCode code(QCryptographicHash::Sha256,
                                    QByteArray(key_.data(), static_cast<qsizetype>(key_.size())));
    const char letter = kindLetter(kind);
    // The newlines keep the field boundaries inside the MAC's input.
    code.addData(&letter, 1);
    code.addData("\n", 1);
    code.addData(room.data(), static_cast<qsizetype>(room.size()));
    code.addData("\n", 1);
    code.addData(url.data(), static_cast<qsizetype>(url.size()));
    // Only the first 16 of the 32 digest bytes are kept, which encode to 22 base64url characters.
    return code.result().left(kMacBytes).toBase64(kBase64Url).toStdString();
}

std::string AddressSigner::path(const std::string& room, MediaKind kind,
                                const std::string& url) const {
    const QByteArray address =
        QByteArray(url.data(), static_cast<qsizetype>(url.size())).toBase64(kBase64Url);
    std::string path(kPrefix);
    path += room;
    path += '/';
    path += kindLetter(kind);
    path += '/';
    path += mac(room, kind, url);
    path += '/';
    path.append(address.constData(), static_cast<std::size_t>(address.size()));
    path += '/';
    path += fileNameOf(url, kind);
    return path;
}

std::optional<SignedTarget> AddressSigner::verify(std::string_view path) const {
    if (!path.starts_with(kPrefix)) return std::nullopt;
    path.remove_prefix(kPrefix.size());
    // ROOM / KIND / MAC / ADDRESS / NAME
    std::string_view parts[5];
    for (int i = 0; i < 5; ++i) {
        // The first four parts end at a slash; the fifth takes the rest and must hold none, so
        // extra segments are refused.
        const std::size_t slash = i < 4 ? path.find('/') : std::string_view::npos;
        if (i < 4 && slash == std::string_view::npos) return std::nullopt;
        parts[i] = path.substr(0, slash);
        if (i < 4) path.remove_prefix(slash + 1);
    }
    if (parts[4].find('/') != std::string_view::npos) return std::nullopt;
    SignedTarget target;
    if (!isRoomNumber(parts[0]) || parts[1].size() != 1) return std::nullopt;
    // Only p or m pass; m leaves target.kind at its default.
    if (parts[1] == "p") {
        target.kind = MediaKind::Playlist;
    } else if (parts[1] != "m") {
        return std::nullopt;
    }
    const auto decoded = QByteArray::fromBase64Encoding(
        QByteArray(parts[3].data(), static_cast<qsizetype>(parts[3].size())),
        kBase64Url | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    target.room = std::string(parts[0]);
    target.url = decoded.decoded.toStdString();
    // The MAC is recomputed from the decoded room, kind and URL, so altering any of them or the
    // MAC fails here; the name segment is not covered.
    if (!sameBytes(mac(target.room, target.kind, target.url), parts[2])) return std::nullopt;
    // Signed addresses are plain already; the look again costs nothing.
    if (!isPlainHttpUrl(target.url)) return std::nullopt;
    return target;
}

std::optional<std::string> roomOfLivePath(std::string_view path) {
    // Recognises the short /live/ROOM.m3u8 form: /live/12.m3u8 gives 12, while a signed address
    // fails the room-number check.
    if (!path.starts_with(kPrefix) || !path.ends_with(kPlaylistSuffix)) return std::nullopt;
    path.remove_prefix(kPrefix.size());
    path.remove_suffix(kPlaylistSuffix.size());
    if (!isRoomNumber(path)) return std::nullopt;
    return std::string(path);
}
