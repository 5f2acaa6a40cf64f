#pragma once

#include <cstdint>
#include <filesystem>

// How many times a file has been changed through its edit lock (FILE.lock): a count kept in
// that lock file and mapped into every process that reads or changes the file, so that a
// reader sees a change the moment the changer has made it, without a system call.
class ChangeCount {
  public:
    explicit ChangeCount(const std::filesystem::path& file);
    ~ChangeCount();
    ChangeCount(const ChangeCount&) = delete;
    ChangeCount& operator=(const ChangeCount&) = delete;

    // False when the lock file could not be mapped: the count says nothing then.
    bool mapped() const { return count_ != nullptr; }
    std::uint64_t value() const;
    // A change was made (under the edit lock).
    void bump();

  private:
    std::uint64_t* count_ = nullptr;
};
