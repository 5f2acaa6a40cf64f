/*
 * Serves the relay's static web files from one folder and fills their {{name}} placeholders. The
 * folder is chosen once, at construction: a given root, else the installed folder found from the
 * running program's path, else the build's folder. read() takes only short plain names, so each
 * file it opens lies directly in that folder. webContentType() names a type by the file's ending,
 * and fillTemplate() fills a page's text.
 */
#include "relay/WebFiles.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

// read() refuses larger files (8 MiB) rather than load them whole into memory.
constexpr std::uintmax_t kMaxFileBytes = 8u << 20;

std::string defaultRoot() {
    std::error_code error;
    // When the link cannot be read, or the installed folder is absent, the build-time folder is
    // used.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        // PREFIX/bin/trovelin-relay finds PREFIX/share/trovelin/web, wherever PREFIX is.
        const std::filesystem::path installed =
            program.parent_path().parent_path() / TROVELIN_WEB_SUBDIR;
        if (std::filesystem::is_directory(installed, error)) return installed.string();
    }
    return TROVELIN_BUILD_WEB_DIR;
}

bool isPlainFileName(std::string_view name) {
    // A leading dot rules out ".", ".." and hidden files; '/' is not among the allowed characters,
    // so no name can reach outside the root.
    if (name.empty() || name.size() > 64 || name.front() == '.') return false;
    for (const char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (!plain) return false;
    }
    return true;
}

}  // namespace

// An empty root means the default folder, chosen here once.
WebFiles::WebFiles(std::string root) : root_(root.empty() ? defaultRoot() : std::move(root)) {}

std::optional<std::string> WebFiles::read(std::string_view name) const {
    if (!isPlainFileName(name)) return std::nullopt;
    const std::filesystem::path path = std::filesystem::path(root_) / std::string(name);
    std::error_code error;
    // Fails for a folder, a missing file or any error, before the size is used to size the buffer.
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size > kMaxFileBytes) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    // A short read, such as a file shrunk since its size was taken, yields nothing rather than a
    // padded buffer.
    if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) return std::nullopt;
    return bytes;
}

std::string webContentType(std::string_view name) {
    const auto endsWith = [&](std::string_view suffix) { return name.ends_with(suffix); };
    if (endsWith(".html")) return "text/html; charset=utf-8";
    if (endsWith(".js")) return "text/javascript; charset=utf-8";
    if (endsWith(".css")) return "text/css; charset=utf-8";
    if (endsWith(".svg")) return "image/svg+xml";
    if (endsWith(".png")) return "image/png";
    return "text/plain; charset=utf-8";
}

// Replaces each {{name}} with the value paired with that name; an unknown name stays as written,
// braces and all. With values {"a","1"}, "x{{a}}y{{b}}" becomes "x1y{{b}}". Values go in verbatim,
// so callers escape them.
std::string fillTemplate(std::string_view text,
                         const std::vector<std::pair<std::string, std::string>>& values) {
    std::string out;
    out.reserve(text.size() * 2);
    while (!text.empty()) {
        const std::size_t open = text.find("{{");
        // With no opening, or no closing after it, the rest is copied unchanged and the loop ends.
        const std::size_t close = open == std::string_view::npos ? open : text.find("}}", open);
        if (close == std::string_view::npos) {
            out.append(text);
            break;
        }
        out.append(text.substr(0, open));
        const std::string_view name = text.substr(open + 2, close - open - 2);
        const std::string* value = nullptr;
        for (const auto& [key, filled] : values) {
            // No break: when a key repeats, its last pair wins.
            if (key == name) value = &filled;
        }
        if (value != nullptr) {
            out += *value;
        } else {
            out.append(text.substr(open, close + 2 - open));
        }
        // Scanning resumes past the closing braces, so a value that holds {{...}} is never filled
        // itself.
        text.remove_prefix(close + 2);
    }
    return out;
}
