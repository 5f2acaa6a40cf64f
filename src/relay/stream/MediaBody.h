#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "http/HttpFailure.h"
#include "http/HttpTransfer.h"
#include "relay/server/BodyStream.h"

// Memory that bodies kept for later readers draw on; refusing means "stream, do not keep".
class ByteBudget {
  public:
    virtual ~ByteBudget() = default;
    virtual bool take(std::size_t bytes) = 0;
    virtual void give(std::size_t bytes) = 0;
};

// The upstream answer's status and the headers passed on to clients.
struct MediaHead {
    int status = 0;
    long long length = -1;  // Content-Length; -1 when not given
    std::vector<std::pair<std::string, std::string>> headers;
};

// One upstream answer for a media address, written by the fetch's thread as it arrives and
// read by any number of connections at their own pace. Kept whole while the budget allows, so
// that later readers start from its first byte; past the budget only what the slowest reader
// has not taken is held, and the fetch waits while that is over `maxAhead`. When the last
// reader goes, the fetch ends.
class MediaBody : public TransferSink, public std::enable_shared_from_this<MediaBody> {
  public:
    using Wake = std::function<void()>;

    // `budget` null: nothing is kept beyond what readers have yet to take.
    MediaBody(std::shared_ptr<ByteBudget> budget, std::size_t maxKept, std::size_t maxAhead);
    ~MediaBody() override;
    MediaBody(const MediaBody&) = delete;
    MediaBody& operator=(const MediaBody&) = delete;

    // The fetch's side.
    bool onHead(int status, const std::string& rawHeaders, const std::string& finalUrl) override;
    bool onBody(const char* data, std::size_t size) override;
    void finish(HttpFailure failure);
    // Ends the fetch and every reader's wait; the relay is stopping.
    void cancel();
    bool abandoned() const;  // no reader is left: the fetch need not start or go on

    // A reader's side. attach() is false once bytes from the start have been let go.
    std::optional<int> attach();
    void detach(int reader);
    // Calls `wake` once the head is known or the fetch failed without one.
    void whenHead(Wake wake);
    std::optional<MediaHead> head() const;
    HttpFailure failure() const;
    BodyStream::Piece piece(std::size_t offset) const;
    // Calls `wake` once bytes past `offset` are written, or the body ended or failed.
    void whenBeyond(std::size_t offset, Wake wake);
    void consumed(int reader, std::size_t offset);

    // Whether the whole answer arrived with status 200 and is kept: fit for later readers.
    bool completeAndKept() const;
    // Bytes counted against the budget; exchange(0) when the budget lets the body go.
    std::atomic<std::size_t> counted{0};
    std::size_t size() const;
    // How far the fetch may run ahead of its slowest reader before it waits.
    std::size_t maxAhead() const { return maxAhead_; }

  private:
    struct Block {
        std::size_t start = 0;
        std::size_t used = 0;
        std::size_t capacity = 0;
        std::unique_ptr<char[]> data;
    };
    enum class State { Waiting, Streaming, Done, Failed };
    std::size_t slowestOffset() const;  // under the lock
    void letGoOfTaken();                // under the lock
    // Under the lock; the caller wakes the waiters it gives once the lock is released.
    std::vector<Wake> settle(State state, HttpFailure failure);

    const std::shared_ptr<ByteBudget> budget_;
    const std::size_t maxKept_;
    const std::size_t maxAhead_;
    mutable std::mutex mutex_;
    std::condition_variable room_;  // the fetch waits here for slow readers
    State state_ = State::Waiting;
    HttpFailure failure_ = HttpFailure::None;
    std::optional<MediaHead> head_;
    bool kept_;
    bool cancelled_ = false;
    std::deque<Block> blocks_;
    std::size_t written_ = 0;
    std::unordered_map<int, std::size_t> readers_;  // reader → bytes it has taken
    int nextReader_ = 0;
    bool hadReader_ = false;
    std::vector<Wake> headWaiters_;
    std::vector<std::pair<std::size_t, Wake>> dataWaiters_;  // woken once past the offset
};

// One connection's reading of a media body.
class MediaReader : public BodyStream {
  public:
    MediaReader(std::shared_ptr<MediaBody> body, int id) : body_(std::move(body)), id_(id) {}
    ~MediaReader() override { body_->detach(id_); }
    MediaReader(const MediaReader&) = delete;
    MediaReader& operator=(const MediaReader&) = delete;

    Piece piece(std::size_t offset) override { return body_->piece(offset); }
    void whenBeyond(std::size_t offset, std::function<void()> ready) override {
        body_->whenBeyond(offset, std::move(ready));
    }
    void consumed(std::size_t offset) override { body_->consumed(id_, offset); }
    MediaBody& body() { return *body_; }

  private:
    std::shared_ptr<MediaBody> body_;
    int id_;
};
