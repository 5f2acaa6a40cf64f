// The relay's rewriting of playlists it fetched: any text, against any base address, comes
// back with every http(s) address made a relay address that verifies as the one it stands for.
#include <algorithm>

#include "fuzz/FuzzInput.h"
#include "hls/PlaylistRewriter.h"
#include "http/PlainUrl.h"
#include "relay/stream/AddressSigner.h"
#include "text/TextPrimitives.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const AddressSigner signer("fuzz");
    FuzzInput in(data, size);
    const std::string base = in.next();
    const std::string text = in.next();
    const std::string out = rewritePlaylist(text, base, [](const std::string& url, MediaKind kind) {
        if (!isPlainHttpUrl(url)) __builtin_trap();
        const auto target = signer.verify(signer.path("7", kind, url));
        if (!target || target->url != url || target->kind != kind || target->room != "7") {
            __builtin_trap();
        }
        return std::string("R");
    });
    if (out.find('\r') != std::string::npos) __builtin_trap();
    // No address line leaves unmapped that a player would fetch over http.
    std::string_view rest = out;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = trimAsciiBlanks(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (line.empty() || line.front() == '#' || line == "R") continue;
        std::string scheme(line.substr(0, 8));
        std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) {
            return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        });
        if (scheme.starts_with("http:") || scheme.starts_with("https:")) __builtin_trap();
    }
    return 0;
}
