#pragma once

#include <functional>
#include <memory>

#include "relay/server/BodyStream.h"

// A streamed answer given to a key: once the key is revoked or expires, the stream ends at
// the next piece it would send (a tuner's next segment), short, so the connection closes.
class KeyedStream : public BodyStream {
  public:
    using StillValid = std::function<bool()>;
    KeyedStream(std::shared_ptr<BodyStream> inner, StillValid stillValid)
        : inner_(std::move(inner)), stillValid_(std::move(stillValid)) {}

    Piece piece(std::size_t offset) override {
        if (!stillValid_()) {
            Piece ended;
            ended.failed = true;
            return ended;
        }
        return inner_->piece(offset);
    }
    void whenBeyond(std::size_t offset, std::function<void()> ready) override {
        inner_->whenBeyond(offset, std::move(ready));
    }
    void consumed(std::size_t offset) override { inner_->consumed(offset); }

  private:
    std::shared_ptr<BodyStream> inner_;
    StillValid stillValid_;
};
