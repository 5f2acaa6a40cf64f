/*
 * Reads a hand-edited file whole and sorts the outcome into missing, read, or a reason it could
 * not be read. It also turns a JSON parse failure into an editor-style line and column, and holds
 * an exclusive flock on a FILE.lock beside the file for an EditLock's lifetime. readEditedFile
 * leaves the size and type checks to readRegularFile and uses stat and access only to word the
 * outcome. EditLock creates the file's folder as needed. A caller reads, changes and writes the
 * file only while held() is true.
 */
#include "files/EditedFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "files/FileBytes.h"

EditedFileText readEditedFile(const std::filesystem::path& file, long long maxBytes) {
    EditedFileText read;
    struct stat info {};
    // Only a name that does not exist counts as missing; any other stat failure goes on to the
    // read and ends as a problem.
    if (::stat(file.c_str(), &info) != 0 && errno == ENOENT) {
        read.missing = true;
        return read;
    }
    if (const auto bytes = readRegularFile(file, maxBytes)) {
        read.text = std::string(bytes->view());
        return read;
    }
    // access separates a file that cannot be read (its errno) from one refused for its type or
    // size; maxBytes >> 20 is whole megabytes, so a limit of 1,500,000 shows as 1 MB.
    read.problem = ::access(file.c_str(), R_OK) != 0
                       ? file.string() + ": " + std::strerror(errno)
                       : file.string() + " is not a regular file of at most " +
                             std::to_string(maxBytes >> 20) + " MB";
    return read;
}

std::string jsonProblem(const std::filesystem::path& file, std::string_view text) {
    try {
        const nlohmann::json parsed = nlohmann::json::parse(text);
        (void)parsed;
        return {};
    } catch (const nlohmann::json::parse_error& error) {
        // Where it went wrong, counted as an editor counts: lines from 1, bytes from 1.
        const std::size_t at =
            std::min<std::size_t>(error.byte > 0 ? error.byte - 1 : 0, text.size());
        std::size_t line = 1;
        std::size_t lineStart = 0;
        for (std::size_t i = 0; i < at; ++i) {
            if (text[i] == '\n') {
                ++line;
                lineStart = i + 1;
            }
        }
        // The library's own position is cut off at the first ": ", and the 27-character lead
        // "syntax error while parsing " is dropped, since line and column are given here.
        std::string what = error.what();
        // "[json.exception.parse_error.101] parse error at line 3, column 5: syntax error ..."
        if (const std::size_t colon = what.find(": "); colon != std::string::npos)
            what = what.substr(colon + 2);
        if (what.starts_with("syntax error while parsing ")) what = what.substr(27);
        return file.string() + ": line " + std::to_string(line) + ", column " +
               std::to_string(at - lineStart + 1) + ": " + what;
    } catch (const std::exception& error) {
        return file.string() + ": " + error.what();
    }
}

std::filesystem::path editLockFile(const std::filesystem::path& file) {
    return file.string() + ".lock";
}

EditLock::EditLock(const std::filesystem::path& file) {
    std::error_code error;
    // The lock file sits beside the file, so its folder is made first; any failure here shows up
    // at the open below.
    if (!file.parent_path().empty()) std::filesystem::create_directories(file.parent_path(), error);
    const std::string lock = editLockFile(file).string();
    // O_NOFOLLOW refuses a link at the lock's name, and mode 0600 keeps a new lock file to its
    // owner.
    fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        problem_ =
            "cannot lock " + file.string() + " (" + std::strerror(errno) + " for " + lock + ")";
        return;
    }
    // Blocks until every other holder lets go; a signal only restarts the wait.
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        problem_ = "cannot lock " + file.string() + ": " + std::strerror(errno);
        ::close(fd_);
        fd_ = -1;
        return;
    }
}

EditLock::~EditLock() {
    if (fd_ >= 0) ::close(fd_);  // closing lets go of the lock
}
