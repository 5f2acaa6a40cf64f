#pragma once

#include <cstddef>
#include <functional>

// An answer's body that arrives over time, read by one connection. Dropping the stream tells
// the source that this reader is gone.
class BodyStream {
  public:
    virtual ~BodyStream() = default;

    struct Piece {
        const char* data = nullptr;  // stays valid until consumed() moves past it
        std::size_t size = 0;
        bool ended = false;   // the whole body has been read
        bool failed = false;  // no more bytes will come, and the body is short
    };
    // The bytes at `offset` that have arrived, or whether the body stops there.
    virtual Piece piece(std::size_t offset) = 0;
    // Calls `ready` once, on any thread, when piece(offset) has something new to say.
    virtual void whenBeyond(std::size_t offset, std::function<void()> ready) = 0;
    // Everything before `offset` has gone to the client.
    virtual void consumed(std::size_t offset) = 0;
};
