/*
 * Fans one live follower per room out to any number of HTTP readers, as one continuous MPEG-TS
 * byte stream each. open counts the reader against the cap, reuses the room's Feed or makes and
 * starts a new one, and returns a Reader attached to it. The Feed's thread runs the follower,
 * remuxes segments to TS when needed and pushes one shared copy into every Reader's queue. The
 * hub's mutex guards the feed map and counters, each Feed's mutex its reader set, and each
 * Reader's mutex its queue; wake-up callbacks run with none held.
 */
#include "relay/tuner/LiveHub.h"

#include <deque>
#include <set>
#include <thread>
#include <vector>

#include "hls/TsRemuxer.h"

namespace {

// Segments a reader may have waiting before it counts as gone: about half a minute of video.
constexpr std::size_t kMaxQueued = 16;

}  // namespace

// One room's follower and the readers it feeds.
class LiveHub::Feed : public FollowerSink, public std::enable_shared_from_this<Feed> {
  public:
    // The follower asks the hub to resolve the room's address whenever it needs it, and reports
    // segments back to this Feed as its sink.
    Feed(LiveHub& hub, std::string room)
        : hub_(hub),
          room_(std::move(room)),
          follower_(
              hub.source_, [this] { return hub_.resolve_(room_); }, *this) {}

    void start() {
        // The thread holds a shared_ptr, so the Feed lives until run returns, whatever readers
        // come and go; then waiting readers are ended and the hub is told.
        std::thread([self = shared_from_this()] {
            self->follower_.run();
            self->endAll();
            // feedEnded erases the map entry only if it still points at this Feed, since open may
            // already have put a newer Feed there.
            self->hub_.feedEnded(self->room_, self.get());
        }).detach();
    }
    void stop() { follower_.stop(); }
    bool stopping() const { return follower_.stopping(); }

    void attach(const std::shared_ptr<Reader>& reader);
    void detach(Reader* reader);
    bool onSegment(const MediaSegment& segment, std::string&& bytes,
                   std::string_view init) override;
    void onGap(std::int64_t, std::int64_t) override {}

  private:
    void endAll();

    LiveHub& hub_;
    const std::string room_;
    LiveFollower follower_;
    std::mutex mutex_;
    // Weak pointers, so the set never keeps a Reader alive; ordering by owner keeps entries
    // comparable after they expire.
    std::set<std::weak_ptr<Reader>, std::owner_less<std::weak_ptr<Reader>>> readers_;
    // The last segment delivered, handed to the next reader that attaches.
    std::shared_ptr<const std::string> newest_;
    TsRemuxer remuxer_;  // the follower's thread only
};

// One reader's share: segments queued as they come, taken as the connection sends them.
class LiveHub::Reader : public BodyStream {
  public:
    Reader(LiveHub& hub, std::shared_ptr<Feed> feed) : hub_(hub), feed_(std::move(feed)) {}
    ~Reader() override {
        // Detach first so the Feed can stop its follower if this was its last reader, then free
        // the hub's slot.
        feed_->detach(this);
        hub_.readerLeft();
    }

    // Example: queued sizes 100 and 200, base_ 0, offset 150. The first segment lies wholly before
    // the offset and is dropped, base_ becomes 100, and the piece is the second segment from its
    // byte 50, 150 bytes long.
    Piece piece(std::size_t offset) override {
        std::lock_guard lock(mutex_);
        Piece piece;
        while (!queue_.empty() && offset >= base_ + queue_.front()->size()) {
            base_ += queue_.front()->size();
            queue_.pop_front();
        }
        if (!queue_.empty() && offset >= base_) {
            piece.data = queue_.front()->data() + (offset - base_);
            piece.size = queue_.front()->size() - (offset - base_);
            return piece;
        }
        // An empty piece that has not failed means no data yet, and the caller waits with
        // whenBeyond.
        piece.failed = ended_;  // a live stream never ends whole
        return piece;
    }
    // Only one waiter is kept, so a second call before data arrives replaces the first. If bytes
    // past the offset are already queued or the stream has ended, ready runs at once on the
    // caller's thread.
    void whenBeyond(std::size_t offset, std::function<void()> ready) override {
        {
            std::lock_guard lock(mutex_);
            if (!ended_ && offset >= end_) {
                waiter_ = std::move(ready);
                return;
            }
        }
        ready();
    }
    void consumed(std::size_t) override {}

    // From the feed's thread. False when the reader fell too far behind and is let go.
    bool push(const std::shared_ptr<const std::string>& segment) {
        std::function<void()> wake;
        {
            std::lock_guard lock(mutex_);
            if (ended_) return false;
            // Once kMaxQueued segments are waiting, the reader is ended instead of queued. That
            // push still returns true and wakes the connection; later pushes return false.
            if (queue_.size() >= kMaxQueued) {
                ended_ = true;
            } else {
                queue_.push_back(segment);
                end_ += segment->size();
            }
            wake.swap(waiter_);
        }
        // The waiter runs after the lock is released, since it may call piece or whenBeyond, which
        // take the same non-recursive mutex.
        if (wake) wake();
        return true;
    }
    // Segments already queued are still served; after them, pieces come back failed.
    void end() {
        std::function<void()> wake;
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
            wake.swap(waiter_);
        }
        if (wake) wake();
    }

  private:
    LiveHub& hub_;
    std::shared_ptr<Feed> feed_;
    std::mutex mutex_;
    std::deque<std::shared_ptr<const std::string>> queue_;
    std::size_t base_ = 0;  // stream offset of the queue's first byte
    std::size_t end_ = 0;   // stream offset just past the last byte queued
    bool ended_ = false;
    std::function<void()> waiter_;
};

// onSegment sets newest_ and snapshots the set in one locked step. Holding the feed lock here
// means a new reader gets each segment exactly once, either from this push or from onSegment.
void LiveHub::Feed::attach(const std::shared_ptr<Reader>& reader) {
    std::lock_guard lock(mutex_);
    readers_.insert(reader);
    // A new reader starts with the newest segment, not a target duration later.
    if (newest_) reader->push(newest_);
}

// Removes this reader and any entry that has already expired. Coming from ~Reader, this reader's
// own weak_ptr can no longer be locked, so the null test is what removes it.
void LiveHub::Feed::detach(Reader* reader) {
    bool last = false;
    {
        std::lock_guard lock(mutex_);
        for (auto it = readers_.begin(); it != readers_.end();) {
            const auto held = it->lock();
            it = held == nullptr || held.get() == reader ? readers_.erase(it) : std::next(it);
        }
        last = readers_.empty();
    }
    if (last) follower_.stop();
}

// Returns true after skipping an unreadable segment, and otherwise false once no reader is alive
// to take the segment.
bool LiveHub::Feed::onSegment(const MediaSegment&, std::string&& bytes, std::string_view init) {
    if (!init.empty() || !TsRemuxer::isTransportStream(bytes)) {
        // Tuners and old players take MPEG-TS only: fragmented MP4 is remuxed, not re-encoded.
        std::string remuxed;
        if (!remuxer_.remux(init, bytes, remuxed)) return true;  // unreadable: skipped
        bytes = std::move(remuxed);
    }
    auto segment = std::make_shared<const std::string>(std::move(bytes));
    std::vector<std::shared_ptr<Reader>> readers;
    {
        std::lock_guard lock(mutex_);
        newest_ = segment;
        for (const auto& weak : readers_) {
            if (auto reader = weak.lock()) readers.push_back(std::move(reader));
        }
    }
    // Pushed outside the feed lock. A reader that push lets go stays in the set until its
    // destructor detaches it.
    for (const auto& reader : readers) reader->push(segment);
    return !readers.empty();
}

// Runs after the follower stops, so every reader still waiting sees its stream fail once its queue
// drains.
void LiveHub::Feed::endAll() {
    std::vector<std::shared_ptr<Reader>> readers;
    {
        std::lock_guard lock(mutex_);
        for (const auto& weak : readers_) {
            if (auto reader = weak.lock()) readers.push_back(std::move(reader));
        }
    }
    for (const auto& reader : readers) reader->end();
}

LiveHub::LiveHub(HlsSource& source, ResolveRoom resolve, int maxReaders)
    : source_(source), resolve_(std::move(resolve)), maxReaders_(maxReaders) {}

LiveHub::~LiveHub() { stop(); }

// Returns null while stopping or at maxReaders_. A room with no Feed, or whose Feed is already
// stopping, gets a new Feed that replaces the map entry.
std::shared_ptr<BodyStream> LiveHub::open(const std::string& room) {
    std::shared_ptr<Feed> feed;
    bool fresh = false;
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || readers_ >= maxReaders_) return nullptr;
        ++readers_;
        const auto found = feeds_.find(room);
        if (found != feeds_.end() && !found->second->stopping()) {
            feed = found->second;
        } else {
            feed = std::make_shared<Feed>(*this, room);
            feeds_[room] = feed;
            // Counted before the thread starts, so stop cannot see zero while this Feed's thread
            // is still to come.
            ++running_;
            fresh = true;
        }
    }
    auto reader = std::make_shared<Reader>(*this, feed);
    // Attached before start, so the reader is in the set before the first segment can arrive.
    feed->attach(reader);
    if (fresh) feed->start();
    return reader;
}

void LiveHub::readerLeft() {
    std::lock_guard lock(mutex_);
    --readers_;
}

void LiveHub::feedEnded(const std::string& room, Feed* feed) {
    std::lock_guard lock(mutex_);
    const auto found = feeds_.find(room);
    if (found != feeds_.end() && found->second.get() == feed) feeds_.erase(found);
    --running_;
    ended_.notify_all();
}

int LiveHub::readers() const {
    std::lock_guard lock(mutex_);
    return readers_;
}

int LiveHub::followers() const {
    std::lock_guard lock(mutex_);
    return running_;
}

// Sets stopping_ so open refuses new readers, asks every Feed to stop, and waits for each thread's
// feedEnded; the wait releases the mutex so feedEnded can take it.
void LiveHub::stop() {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    for (const auto& [room, feed] : feeds_) feed->stop();
    ended_.wait(lock, [this] { return running_ == 0; });
}
