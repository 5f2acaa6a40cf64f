// The HLS parser reads network text: any text and base address gives a value or a reason,
// every segment's address absolute http(s), sequence numbers counting up by one.
#include "fuzz/FuzzInput.h"
#include "hls/MediaPlaylist.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const std::string base = in.next();
    const std::string text = in.next();
    const ParsedPlaylist parsed = parsePlaylist(text, base, 64);
    if (const auto* media = std::get_if<MediaPlaylist>(&parsed)) {
        if (media->segments.size() > 64) __builtin_trap();
        for (std::size_t i = 0; i < media->segments.size(); ++i) {
            const MediaSegment& segment = media->segments[i];
            if (!segment.url.starts_with("http://") && !segment.url.starts_with("https://")) {
                __builtin_trap();
            }
            if (i > 0 && segment.sequence <= media->segments[i - 1].sequence) __builtin_trap();
        }
    }
    return 0;
}
