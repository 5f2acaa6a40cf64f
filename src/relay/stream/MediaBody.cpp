#include "relay/stream/MediaBody.h"

#include <algorithm>
#include <cstring>

#include "http/ResponseHeader.h"
#include "text/ControlBytes.h"

namespace {

constexpr std::size_t kBlockBytes = 256 * 1024;

// Headers of a media answer that mean the same coming from the relay.
constexpr std::string_view kPassedOn[] = {"Content-Type", "Content-Range", "Accept-Ranges",
                                          "Last-Modified", "ETag"};

void wakeAll(std::vector<MediaBody::Wake>& waiters) {
    for (MediaBody::Wake& wake : waiters) wake();
}

}  // namespace

MediaBody::MediaBody(std::shared_ptr<ByteBudget> budget, std::size_t maxKept, std::size_t maxAhead)
    : budget_(std::move(budget)),
      maxKept_(maxKept),
      maxAhead_(maxAhead),
      kept_(budget_ != nullptr) {}

MediaBody::~MediaBody() {
    const std::size_t held = counted.exchange(0);
    if (held > 0 && budget_) budget_->give(held);
}

bool MediaBody::onHead(int status, const std::string& rawHeaders, const std::string&) {
    std::vector<Wake> waiters;
    bool wanted = false;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_ || (hadReader_ && readers_.empty())) return false;
        MediaHead head;
        head.status = status;
        // With a transfer coding the length is the coding's to tell, whatever Content-Length
        // says (RFC 9112, section 6.3): the answer goes on chunked or close-delimited.
        const std::optional<std::string> length = responseHeader(rawHeaders, "Content-Length");
        const bool coded = responseHeader(rawHeaders, "Transfer-Encoding").has_value();
        head.length = length && !coded ? contentLengthOf(*length) : -1;
        for (const std::string_view name : kPassedOn) {
            std::optional<std::string> value = responseHeader(rawHeaders, name);
            // A value that could split the relay's own header is dropped, not passed on.
            if (value && !holdsControlByte(*value))
                head.headers.emplace_back(name, std::move(*value));
        }
        head_ = std::move(head);
        state_ = State::Streaming;
        waiters.swap(headWaiters_);
        wanted = status == 200 || status == 206;
        if (!wanted) kept_ = false;
    }
    wakeAll(waiters);
    return wanted;  // an error's body is not passed on
}

bool MediaBody::onBody(const char* data, std::size_t size) {
    std::vector<Wake> waiters;
    {
        std::unique_lock lock(mutex_);
        // A reader that falls behind holds the fetch back rather than the relay's memory.
        room_.wait(lock, [&] {
            return cancelled_ || readers_.empty() || kept_ ||
                   written_ - slowestOffset() <= maxAhead_;
        });
        if (cancelled_ || readers_.empty()) return false;
        while (size > 0) {
            if (blocks_.empty() || blocks_.back().used == blocks_.back().capacity) {
                std::size_t capacity = kBlockBytes;
                if (written_ == 0 && head_ && head_->length > 0) {
                    capacity =
                        std::min<std::size_t>(kBlockBytes, static_cast<std::size_t>(head_->length));
                }
                if (kept_ && (counted.load() + capacity > maxKept_ || !budget_->take(capacity))) {
                    kept_ = false;  // from here on only what readers have yet to take is held
                } else if (kept_) {
                    counted.fetch_add(capacity);
                }
                Block block;
                block.start = written_;
                block.capacity = capacity;
                // Not zero-filled: every byte is written before it is read.
                block.data.reset(new char[capacity]);
                blocks_.push_back(std::move(block));
            }
            Block& last = blocks_.back();
            const std::size_t taken = std::min(size, last.capacity - last.used);
            std::memcpy(last.data.get() + last.used, data, taken);
            last.used += taken;
            written_ += taken;
            data += taken;
            size -= taken;
        }
        if (!kept_) letGoOfTaken();
        // Only the readers waiting for bytes now written: one who asked to wait further is
        // not woken for every piece.
        std::erase_if(dataWaiters_, [&](auto& waiter) {
            if (waiter.first >= written_) return false;
            waiters.push_back(std::move(waiter.second));
            return true;
        });
    }
    wakeAll(waiters);
    return true;
}

void MediaBody::finish(HttpFailure failure) {
    std::vector<Wake> waiters;
    {
        std::lock_guard lock(mutex_);
        if (state_ == State::Done || state_ == State::Failed) return;
        const bool whole = failure == HttpFailure::None && head_ &&
                           (head_->length < 0 || static_cast<long long>(written_) == head_->length);
        waiters = settle(whole ? State::Done : State::Failed, whole ? HttpFailure::None : failure);
    }
    wakeAll(waiters);
}

void MediaBody::cancel() {
    std::vector<Wake> waiters;
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        room_.notify_all();
        if (state_ != State::Done) waiters = settle(State::Failed, HttpFailure::Aborted);
    }
    wakeAll(waiters);
}

std::vector<MediaBody::Wake> MediaBody::settle(State state, HttpFailure failure) {
    state_ = state;
    if (failure_ == HttpFailure::None) failure_ = failure;
    if (failure_ == HttpFailure::None && state == State::Failed) failure_ = HttpFailure::Broken;
    std::vector<Wake> waiters;
    waiters.swap(headWaiters_);
    for (auto& [offset, wake] : dataWaiters_) waiters.push_back(std::move(wake));
    dataWaiters_.clear();
    return waiters;
}

bool MediaBody::abandoned() const {
    std::lock_guard lock(mutex_);
    return cancelled_ || (hadReader_ && readers_.empty());
}

std::optional<int> MediaBody::attach() {
    std::lock_guard lock(mutex_);
    if (cancelled_) return std::nullopt;
    // Later readers join only a body kept from its first byte, and never one whose readers
    // all left: its fetch is ending.
    if (hadReader_ && (!kept_ || (readers_.empty() && state_ != State::Done) ||
                       (!blocks_.empty() && blocks_.front().start > 0))) {
        return std::nullopt;
    }
    hadReader_ = true;
    const int id = nextReader_++;
    readers_[id] = 0;
    return id;
}

void MediaBody::detach(int reader) {
    std::lock_guard lock(mutex_);
    readers_.erase(reader);
    if (!kept_) letGoOfTaken();
    room_.notify_all();
}

void MediaBody::whenHead(Wake wake) {
    {
        std::lock_guard lock(mutex_);
        if (state_ == State::Waiting) {
            headWaiters_.push_back(std::move(wake));
            return;
        }
    }
    wake();
}

std::optional<MediaHead> MediaBody::head() const {
    std::lock_guard lock(mutex_);
    return head_;
}

HttpFailure MediaBody::failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

BodyStream::Piece MediaBody::piece(std::size_t offset) const {
    std::lock_guard lock(mutex_);
    BodyStream::Piece piece;
    if (offset < written_) {
        for (const Block& block : blocks_) {
            if (offset >= block.start && offset < block.start + block.used) {
                piece.data = block.data.get() + (offset - block.start);
                piece.size = block.used - (offset - block.start);
                return piece;
            }
        }
        piece.failed = true;  // let go of already: never for a reader that was attached
        return piece;
    }
    piece.ended = state_ == State::Done;
    piece.failed = state_ == State::Failed;
    return piece;
}

void MediaBody::whenBeyond(std::size_t offset, Wake wake) {
    {
        std::lock_guard lock(mutex_);
        if (offset >= written_ && (state_ == State::Waiting || state_ == State::Streaming)) {
            dataWaiters_.emplace_back(offset, std::move(wake));
            return;
        }
    }
    wake();
}

void MediaBody::consumed(int reader, std::size_t offset) {
    std::lock_guard lock(mutex_);
    const auto found = readers_.find(reader);
    if (found == readers_.end()) return;
    found->second = std::max(found->second, offset);
    if (!kept_) {
        letGoOfTaken();
        room_.notify_all();
    }
}

bool MediaBody::completeAndKept() const {
    std::lock_guard lock(mutex_);
    return state_ == State::Done && kept_ && head_ && head_->status == 200;
}

std::size_t MediaBody::size() const {
    std::lock_guard lock(mutex_);
    return written_;
}

std::size_t MediaBody::slowestOffset() const {
    std::size_t slowest = written_;
    for (const auto& [id, offset] : readers_) slowest = std::min(slowest, offset);
    return slowest;
}

void MediaBody::letGoOfTaken() {
    const std::size_t slowest = slowestOffset();
    while (!blocks_.empty() && blocks_.front().used == blocks_.front().capacity &&
           blocks_.front().start + blocks_.front().used <= slowest) {
        const std::size_t capacity = blocks_.front().capacity;
        blocks_.pop_front();
        // Blocks taken while the body was still kept go back to the budget. Only the fetch
        // changes `counted` here, under the lock; the budget's own exchange touches whole kept
        // bodies, which never let go of blocks.
        const std::size_t back = std::min(counted.load(), capacity);
        counted.fetch_sub(back);
        if (back > 0 && budget_) budget_->give(back);
    }
}
