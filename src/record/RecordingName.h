#pragma once

#include <chrono>
#include <string>
#include <string_view>

// What a recording's name may be made of.
struct NameFields {
    std::string room;
    std::string title;
    std::string streamer;
    std::chrono::system_clock::time_point start;
    int part = 1;
};

inline constexpr std::string_view kDefaultNameTemplate = "{title} {room} {start:%Y-%m-%d %H.%M}";

// The template with {room}, {title}, {streamer}, {part} and {start:FORMAT} (strftime, local
// time) filled in; anything else in braces stays as written. The result is a safe file name.
std::string expandNameTemplate(std::string_view nameTemplate, const NameFields& fields);

// A file name from any text (titles are the service's): "/", NUL and control bytes become
// "_", a leading dot too, and the name is cut at a UTF-8 character boundary to 200 bytes.
// Never empty.
std::string safeFileName(std::string_view text);
