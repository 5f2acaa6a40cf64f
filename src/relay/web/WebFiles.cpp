/*
 * Finds the folder that holds the web page's files and reads files from it by plain name only. It
 * names each file's content type by its suffix and fills {{name}} placeholders in page text.
 */
#include "relay/web/WebFiles.h"

#include <algorithm>
#include <filesystem>

#include "files/FileBytes.h"
#include "text/TextPrimitives.h"

namespace {

constexpr long long kMaxFileBytes = 8LL << 20;

// Search order: beside the running program through /proc/self/exe, then the build tree, then
// /usr/local and /usr. The build tree is returned when none of these is a directory.
std::string defaultRoot() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        // PREFIX/bin/trovelin-relay finds PREFIX/share/trovelin/web, wherever PREFIX is.
        const std::filesystem::path installed =
            program.parent_path().parent_path() / TROVELIN_WEB_SUBDIR;
        if (std::filesystem::is_directory(installed, error)) return installed.string();
    }
    if (std::filesystem::is_directory(TROVELIN_BUILD_WEB_DIR, error)) return TROVELIN_BUILD_WEB_DIR;
    // Without /proc (a bare chroot) the program cannot tell where it was installed: the
    // usual prefixes are looked at.
    for (const char* prefix : {"/usr/local", "/usr"}) {
        const std::filesystem::path installed = std::filesystem::path(prefix) / TROVELIN_WEB_SUBDIR;
        if (std::filesystem::is_directory(installed, error)) return installed.string();
    }
    return TROVELIN_BUILD_WEB_DIR;
}

bool isPlainFileName(std::string_view name) {
    // Empty names, names over 64 characters, names starting with a dot and names with any
    // character isPlainNameCharacter rejects are refused before the disk is touched.
    return !name.empty() && name.size() <= 64 && name.front() != '.' &&
           std::all_of(name.begin(), name.end(), isPlainNameCharacter);
}

}  // namespace

WebFiles::WebFiles(std::string root) : root_(root.empty() ? defaultRoot() : std::move(root)) {}

// Returns nullopt for a refused name, and for any file readRegularFile refuses at the 8 MiB limit.
std::optional<std::string> WebFiles::read(std::string_view name) const {
    if (!isPlainFileName(name)) return std::nullopt;
    std::optional<ByteBuffer> bytes =
        readRegularFile(std::filesystem::path(root_) / std::string(name), kMaxFileBytes);
    if (!bytes) return std::nullopt;
    return std::move(bytes->bytes());
}

// Suffixes are matched exactly as written, case included, and anything unknown is served as plain
// text.
std::string webContentType(std::string_view name) {
    const auto endsWith = [&](std::string_view suffix) { return name.ends_with(suffix); };
    if (endsWith(".html")) return "text/html; charset=utf-8";
    if (endsWith(".js")) return "text/javascript; charset=utf-8";
    if (endsWith(".css")) return "text/css; charset=utf-8";
    if (endsWith(".svg")) return "image/svg+xml";
    if (endsWith(".png")) return "image/png";
    return "text/plain; charset=utf-8";
}

// Example: "Hi {{who}}!" with who=Ann gives "Hi Ann!". An unknown name is left as written, braces
// included. With several equal keys the last one wins. An opening pair with no closing pair after
// it copies the rest of the text unchanged.
std::string fillTemplate(std::string_view text,
                         const std::vector<std::pair<std::string, std::string>>& values) {
    std::string out;
    out.reserve(text.size() * 2);
    while (!text.empty()) {
        const std::size_t open = text.find("{{");
        const std::size_t close = open == std::string_view::npos ? open : text.find("}}", open);
        if (close == std::string_view::npos) {
            out.append(text);
            break;
        }
        out.append(text.substr(0, open));
        const std::string_view name = text.substr(open + 2, close - open - 2);
        const std::string* value = nullptr;
        for (const auto& [key, filled] : values) {
            if (key == name) value = &filled;
        }
        if (value != nullptr) {
            out += *value;
        } else {
            out.append(text.substr(open, close + 2 - open));
        }
        // Scanning resumes after the closing braces, so braces inside an inserted value never
        // start a new placeholder.
        text.remove_prefix(close + 2);
    }
    return out;
}
