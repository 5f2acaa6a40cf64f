#include "relay/record/SharedHlsSource.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "hls/HlsBounds.h"

namespace {

// A whole media body, read as it arrives; the reader's wake-ups come from the fetch's thread.
HlsSource::Answer readWhole(MediaReader& reader) {
    HlsSource::Answer answer;
    std::mutex mutex;
    std::condition_variable wake;
    bool ready = false;
    const auto waitFor = [&](auto arm) {
        {
            std::lock_guard lock(mutex);
            ready = false;
        }
        arm([&] {
            // Notified under the lock: the waiter cannot return, and take these off its stack,
            // before the notification is through.
            std::lock_guard lock(mutex);
            ready = true;
            wake.notify_all();
        });
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return ready; });
    };
    MediaBody& body = reader.body();
    waitFor([&](auto done) { body.whenHead(done); });
    const std::optional<MediaHead> head = body.head();
    if (!head) {
        answer.failure = body.failure();
        return answer;
    }
    answer.status = head->status;
    // The shared fetch holds every body to one segment's bound; what it announces within it
    // is set aside at once.
    if (head->length > 0 && head->length <= kMaxSegmentBytes)
        answer.body.reserve(static_cast<std::size_t>(head->length));
    // Woken every half of what the fetch may run ahead, or at the end: not for every piece.
    const std::size_t step = std::max<std::size_t>(1, body.maxAhead() / 2);
    std::size_t offset = 0;
    while (true) {
        const BodyStream::Piece piece = reader.piece(offset);
        if (piece.size > 0) {
            answer.body.append(piece.data, piece.size);
            offset += piece.size;
            reader.consumed(offset);
            continue;
        }
        if (piece.ended) return answer;
        if (piece.failed) {
            answer.failure =
                body.failure() == HttpFailure::None ? HttpFailure::Broken : body.failure();
            return answer;
        }
        std::size_t until = offset + step - 1;
        if (head->length > 0) {
            until = std::min(until, std::max(offset, static_cast<std::size_t>(head->length) - 1));
        }
        waitFor([&](auto done) { body.whenBeyond(until, done); });
    }
}

}  // namespace

SharedHlsSource::SharedHlsSource(SegmentCache& segments, std::vector<std::string> headerLines)
    : segments_(segments), direct_(std::move(headerLines)) {}

HlsSource::Answer SharedHlsSource::fetch(const std::string& url, MediaKind kind,
                                         const std::optional<ByteRange>& range) {
    // Playlists and byte ranges are this reader's own; whole media is shared.
    if (range || kind == MediaKind::Playlist) return direct_.fetch(url, kind, range);
    const std::shared_ptr<MediaReader> reader = segments_.open(url, {}, "recording");
    if (!reader) {
        Answer answer;
        answer.failure = HttpFailure::BadAddress;
        return answer;
    }
    return readWhole(*reader);
}
