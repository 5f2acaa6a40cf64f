#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "relay/server/BodyStream.h"

// A stretch of a file on disk sent as an answer's body, read a piece at a time as the
// connection takes it.
class FileBody : public BodyStream {
  public:
    // Null when the file cannot be opened.
    static std::shared_ptr<FileBody> open(const std::filesystem::path& file, std::uint64_t from,
                                          std::uint64_t length);
    ~FileBody() override;

    Piece piece(std::size_t offset) override;
    void whenBeyond(std::size_t, std::function<void()> ready) override { ready(); }
    void consumed(std::size_t) override {}

  private:
    FileBody(int fd, std::uint64_t from, std::uint64_t length)
        : fd_(fd), from_(from), length_(length) {}
    const int fd_;
    const std::uint64_t from_;
    const std::uint64_t length_;
    std::unique_ptr<char[]> buffer_ = std::make_unique<char[]>(kPiece);
    std::size_t bufferAt_ = 0;
    std::size_t bufferSize_ = 0;
    static constexpr std::size_t kPiece = 256 * 1024;
};
