/*
 * Exposes a window of a file, `length` bytes starting at `from`, as body pieces served from one
 * reused buffer of kPiece bytes that is refilled by positioned reads; a returned piece points into
 * that buffer, so the next refill overwrites it.
 */
#include "relay/record/FileBody.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

std::shared_ptr<FileBody> FileBody::open(const std::filesystem::path& file, std::uint64_t from,
                                         std::uint64_t length) {
    // O_NOFOLLOW makes a symbolic link fail to open, so the caller gets null.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return nullptr;
    return std::shared_ptr<FileBody>(new FileBody(fd, from, length));
}

FileBody::~FileBody() { ::close(fd_); }

BodyStream::Piece FileBody::piece(std::size_t offset) {
    Piece piece;
    if (offset >= length_) {
        piece.ended = true;
        return piece;
    }
    // Example: after a read of 262144 bytes at offset 0, offset 100000 is served from the buffer,
    // while offset 262144 needs a new read.
    if (offset < bufferAt_ || offset >= bufferAt_ + bufferSize_) {
        const std::size_t wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, length_ - offset));
        ssize_t got = -1;
        do {
            got = ::pread(fd_, buffer_.get(), wanted, static_cast<off_t>(from_ + offset));
        } while (got < 0 && errno == EINTR);
        if (got <= 0) {
            piece.failed = true;  // the file shrank or broke: the answer is short
            return piece;
        }
        bufferAt_ = offset;
        bufferSize_ = static_cast<std::size_t>(got);
    }
    piece.data = buffer_.get() + (offset - bufferAt_);
    piece.size = bufferSize_ - (offset - bufferAt_);
    return piece;
}
