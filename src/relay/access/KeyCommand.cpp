/*
 * Runs the relay's key subcommand from the shell, and loads or makes the admin key. addKeyCommand
 * registers key add, list and revoke with CLI11 and fills a KeyCommand. runKeyCommand is called
 * after parsing: it checks the add options, hands them to an AccessKeys opened on the keys file,
 * and prints what comes back. loadAdminKey reads the admin key from a given file or the state
 * folder, and makes one only when the default file cannot be read.
 */
#include "relay/access/KeyCommand.h"

#include <sys/stat.h>

#include <fstream>
#include <iostream>

#include "files/FileBytes.h"
#include "files/RecordingSummary.h"
#include "relay/access/AccessKeys.h"
#include "service/RoomNumber.h"
#include "text/ControlBytes.h"

namespace {

// Exit status for bad arguments or a missing --keys; failures of the keys file itself return 1.
constexpr int kUsageError = 2;

// Splits on commas and spaces and drops empty pieces: "1000, 2000" yields "1000" and "2000", and
// an empty string yields none.
std::vector<std::string> splitRooms(const std::string& text) {
    std::vector<std::string> rooms;
    std::size_t at = 0;
    while (at <= text.size()) {
        // With no further separator, end is the text's size, so the last piece is taken and at
        // moves past the end.
        const std::size_t end = std::min(text.find_first_of(", ", at), text.size());
        if (end > at) rooms.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return rooms;
}

}  // namespace

void addKeyCommand(CLI::App& app, KeyCommand& command) {
    command.key = app.add_subcommand("key", "Viewer keys: add, list, revoke (with --keys FILE)");
    // Exactly one of add, list or revoke must follow key. fallthrough lets parent options such as
    // --keys appear after the subcommand.
    command.key->require_subcommand(1);
    command.key->fallthrough();
    command.add = command.key->add_subcommand("add", "Add a key; it is printed once, last");
    command.add->add_option("name", command.name, "The key's name (a TV, a person)")->required();
    auto* rooms = command.add->add_option("--rooms", command.rooms, "Only these rooms: 1000,2000");
    auto* pages = command.add->add_option("--pages", command.pages, "Only the rooms of pages A-B");
    // A key is limited by named rooms or by a page range, never both.
    rooms->excludes(pages);
    command.add->add_option("--expires", command.expires, "Last day, 2027-01-31 (UTC)");
    command.add->add_flag("--for-tuner", command.forTuner,
                          "Keep the key itself too, for the tuner's discovery (--tuner-key)");
    command.list = command.key->add_subcommand("list", "Print the keys' names and limits");
    command.revoke = command.key->add_subcommand("revoke", "Revoke a key now");
    command.revoke->add_option("name", command.name, "The key's name")->required();
    for (CLI::App* sub : {command.add, command.list, command.revoke}) sub->fallthrough();
}

int runKeyCommand(const KeyCommand& command, const std::string& keysFile) {
    if (keysFile.empty()) {
        std::cerr << "key: give --keys FILE\n";
        return kUsageError;
    }
    AccessKeys keys(keysFile);
    std::string why;
    // Only the first parsed subcommand is run; with none parsed the result is a usage error.
    if (command.add->parsed()) {
        ViewerKey key;
        key.name = command.name;
        // A name that is empty, longer than 64 bytes, holds control bytes or contains '/' is
        // refused before the keys file is touched.
        if (key.name.empty() || key.name.size() > 64 || holdsControlByte(key.name) ||
            key.name.find('/') != std::string::npos) {
            std::cerr << "key add: a name is 1 to 64 bytes of one line, without '/'\n";
            return kUsageError;
        }
        key.rooms = splitRooms(command.rooms);
        for (const std::string& room : key.rooms) {
            if (!isRoomNumber(room)) {
                std::cerr << "key add: rooms are 1 to 20 digits, got " << oneLine(room) << '\n';
                return kUsageError;
            }
        }
        if (!command.pages.empty()) {
            key.pages = parsePageRange(command.pages);
            if (!key.pages) {
                std::cerr << "key add: --pages expects N or A-B\n";
                return kUsageError;
            }
        }
        if (!command.expires.empty()) {
            key.expires = parseExpiry(command.expires);
            if (!key.expires) {
                std::cerr << "key add: --expires expects 2027-01-31 or 2027-01-31T12:00:00Z\n";
                return kUsageError;
            }
        }
        // AccessKeys fills `why` when it cannot add the key; on success made holds the key to
        // print.
        const std::optional<std::string> made = keys.add(std::move(key), command.forTuner, why);
        if (!made) {
            std::cerr << "key add: " << why << '\n';
            return 1;
        }
        std::cerr << "key add: " << command.name << " added to " << keysFile
                  << "; it is shown once, here, and kept only as a hash"
                  << (command.forTuner ? " (and itself, for the tuner)" : "") << ":\n";
        // Only the key itself goes to standard output, so it can be captured apart from the
        // message on standard error.
        std::cout << *made << '\n';
        return 0;
    }
    if (command.list->parsed()) {
        const std::optional<std::vector<ViewerKey>> all = keys.list(why);
        if (!all) {
            std::cerr << "key list: " << why << '\n';
            return 1;
        }
        for (const ViewerKey& key : *all) {
            std::string limits;
            // Named rooms are shown in preference to a page range; a key with neither opens all
            // rooms.
            if (!key.rooms.empty()) {
                limits = "rooms";
                for (const std::string& room : key.rooms) limits += " " + room;
            } else if (key.pages) {
                limits = "pages " + pageRangeText(*key.pages);
            } else {
                limits = "all rooms";
            }
            // A stored secret marks a key kept for the tuner.
            std::cout << oneLine(key.name) << '\t' << limits << '\t'
                      << (key.expires ? "expires " + rfc3339(*key.expires) : "no expiry")
                      << (key.secret.empty() ? "" : "\ttuner") << '\n';
        }
        return 0;
    }
    if (command.revoke->parsed()) {
        if (!keys.revoke(command.name, why)) {
            std::cerr << "key revoke: " << why << '\n';
            return 1;
        }
        return 0;
    }
    return kUsageError;
}

std::string loadAdminKey(const std::string& file, const std::filesystem::path& stateFolder,
                         std::string& why) {
    const std::filesystem::path path =
        file.empty() ? stateFolder / "admin-key" : std::filesystem::path(file);
    // Read with a 4096-byte limit, keeping the first line; a key shorter than 16 characters is
    // refused, not replaced.
    if (const auto bytes = readRegularFile(path, 4096)) {
        std::string key(bytes->view().substr(0, bytes->view().find('\n')));
        if (key.size() >= 16) return key;
        why = path.string() + ": an admin key is one line of at least 16 characters";
        return {};
    }
    // A given file that cannot be read is an error; only the default path gets a new key.
    if (!file.empty()) {
        why = "cannot read --admin-key-file " + file;
        return {};
    }
    const std::string key = newAccessKey();
    std::error_code error;
    // A failure to make the folder is left to show up as a failed write below.
    std::filesystem::create_directories(stateFolder, error);
    // Owner-only from its first byte, whatever the process's umask.
    const bool written = replaceFileBytes(path, key + "\n", 0600);
    if (!written || key.empty()) {
        why = "cannot write the admin key to " + path.string();
        return {};
    }
    // The key goes to standard output alone, never to the log's stream; the file keeps it.
    std::cerr << "trovelin-relay: made the admin key; it is kept in " << path.string()
              << " (mode 0600) and shown once on standard output\n";
    std::cout << "admin key: " << key << std::endl;
    return key;
}
