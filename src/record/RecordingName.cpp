/*
 * Turns a name template into a file name. expandNameTemplate walks the template one brace pair at
 * a time, copying literal text and replacing the known fields. It then hands the whole result to
 * safeFileName, which replaces path and control bytes, caps the length at a UTF-8 boundary and
 * never returns empty.
 */
#include "record/RecordingName.h"

#include <ctime>

namespace {

constexpr std::size_t kMaxNameBytes = 200;

// If the formatted time does not fit in 256 bytes, or the format is empty, strftime returns 0 and
// the field expands to nothing.
std::string localTimeText(std::chrono::system_clock::time_point when, const std::string& format) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[256];
    const std::size_t written = std::strftime(text, sizeof text, format.c_str(), &local);
    return std::string(text, written);
}

}  // namespace

std::string expandNameTemplate(std::string_view nameTemplate, const NameFields& fields) {
    std::string name;
    while (!nameTemplate.empty()) {
        // With no '{', or a '{' that has no later '}', the rest is copied literally and the loop
        // ends, so "a{b" stays "a{b".
        const std::size_t open = nameTemplate.find('{');
        const std::size_t close =
            open == std::string_view::npos ? open : nameTemplate.find('}', open);
        if (close == std::string_view::npos) {
            name.append(nameTemplate);
            break;
        }
        name.append(nameTemplate.substr(0, open));
        // The field is everything between the first '{' and the next '}'. In "{a{room}" the field
        // is "a{room", which is unknown, so the whole "{a{room}" is kept as written.
        const std::string_view field = nameTemplate.substr(open + 1, close - open - 1);
        if (field == "room") {
            name += fields.room;
        } else if (field == "title") {
            name += fields.title;
        } else if (field == "streamer") {
            name += fields.streamer;
        } else if (field == "part") {
            name += std::to_string(fields.part);
        } else if (field == "start" || field.starts_with("start:")) {
            const std::string format =
                field == "start" ? "%Y-%m-%d %H.%M" : std::string(field.substr(6));
            name += localTimeText(fields.start, format);
        } else {
            name.append(nameTemplate.substr(open, close - open + 1));
        }
        nameTemplate.remove_prefix(close + 1);
    }
    // Sanitizing runs after expansion, so literal template text is cleaned too, and a title
    // containing "/" becomes "_".
    return safeFileName(name);
}

std::string safeFileName(std::string_view text) {
    std::string name;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        name += c == '/' || byte < 0x20 || byte == 0x7F ? '_' : c;
    }
    // Only the first character changes, so ".." becomes "_.".
    if (!name.empty() && name.front() == '.') name.front() = '_';
    if (name.size() > kMaxNameBytes) {
        std::size_t cut = kMaxNameBytes;
        // Back to the start of a UTF-8 character: continuation bytes are 10xxxxxx.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    // Blanks at the ends make names that are hard to type and easy to lose.
    while (!name.empty() && name.back() == ' ') name.pop_back();
    // Trimming happens after the cut, so blanks exposed by cutting are removed too. An all-blank
    // or all-dot-free empty input ends as "recording".
    return name.empty() ? std::string("recording") : name;
}
