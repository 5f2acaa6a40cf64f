#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// A file people edit by hand as well as through the programs (keys, rules): read whole, told
// apart as missing or unreadable, and changed only under a lock that other processes honour.

// What a read found: the text, no file at all, or a reason it could not be read.
struct EditedFileText {
    bool missing = false;
    std::optional<std::string> text;  // set when the file was read
    std::string problem;              // why it could not be read, when it exists
};
EditedFileText readEditedFile(const std::filesystem::path& file, long long maxBytes);

// "FILE: line L, column C: WHAT" for a JSON text that does not parse; empty when it does.
std::string jsonProblem(const std::filesystem::path& file, std::string_view text);

// Holds an exclusive flock on FILE.lock (made beside the file) for its lifetime: a read,
// change and write of FILE done while it is held is never lost to another process's.
// The lock file beside a file people edit: FILE.lock.
std::filesystem::path editLockFile(const std::filesystem::path& file);

class EditLock {
  public:
    explicit EditLock(const std::filesystem::path& file);
    ~EditLock();
    EditLock(const EditLock&) = delete;
    EditLock& operator=(const EditLock&) = delete;
    // False when no lock could be had (the folder cannot be written); `problem` says why.
    bool held() const { return fd_ >= 0; }
    const std::string& problem() const { return problem_; }

  private:
    int fd_ = -1;
    std::string problem_;
};
