// trovelin-cli: the service client from a shell, on the same libraries as the window.
#include <unistd.h>
#include <CLI/CLI.hpp>
#include <QCoreApplication>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/InOrder.h"
#include "cli/RecordCommand.h"
#include "cli/ServiceTrouble.h"
#include "cli/WatchCommand.h"
#include "http/HttpRequest.h"
#include "service/CategoryPage.h"
#include "service/LiveSourceResolver.h"
#include "service/PageRange.h"
#include "service/RoomCheck.h"
#include "service/RoomNumber.h"
#include "service/ServiceEndpoints.h"
#include "service/Utf8Playlist.h"
#include "service/XmltvGuide.h"
#include "text/Charset.h"

namespace {

// Exit status for bad options, apart from 1 for rooms or fetches that failed.
constexpr int kUsageError = 2;

// One report shared by every command and worker thread, so an outage prints once per host and
// reason.
ServiceTroubleReport trouble;

// A field of tab-separated output: program text in UTF-8, on one line, without tabs.
std::string field(const GbkText& text) { return oneLine(gbkToUtf8(text)); }

// Prints each room, a tab and its address in UTF-8; 0 when every room got one.
int resolveRooms(const std::vector<std::string>& rooms, const ServiceEndpoints& endpoints) {
    bool all = true;
    for (const std::string& room : rooms) {
        // The room is converted to GBK for the request, while the printed room stays as the user
        // gave it.
        const LiveSource source = fetchLiveSource(utf8ToGbk(room), endpoints);
        const GbkText& address = source.address;
        if (address.empty()) all = false;
        // A room without an address makes the status 1 and reports the HLS host's outcome. Its
        // line is still printed, with an empty address field.
        if (address.empty()) trouble.note(gbkToUtf8(endpoints.hlsHost), source.outcome);
        std::cout << oneLine(room) << '\t' << field(address) << '\n';
    }
    std::cout.flush();
    return all ? 0 : 1;
}

// Prints the rows of a page as the streamer list shows them: five tab-separated columns.
int printPage(int page, const ServiceEndpoints& endpoints) {
    // The status is 0 whatever the fetch gave; a failed fetch shows only through the trouble
    // report.
    const CategoryPageAnswer answer = fetchCategoryPageRows(page, endpoints);
    trouble.note(gbkToUtf8(endpoints.pageHost), answer.outcome);
    for (const StreamerRow& row : answer.rows) {
        std::cout << field(row.ordinal) << '\t' << field(row.room) << '\t' << field(row.title)
                  << '\t' << field(row.streamer) << '\t' << field(row.permanent) << '\n';
    }
    std::cout.flush();
    return 0;
}

std::vector<StreamerRow> roomsOfPages(const PageRange& pages, const ServiceEndpoints& endpoints) {
    std::vector<StreamerRow> rooms;
    // Counted, never stepped past the last page: the range may end at INT_MAX.
    for (int i = 0; i < pages.count(); ++i) {
        // Pages are fetched one after another from pages.first. For the range 3-5, count is 3 and
        // pages 3, 4 and 5 are fetched, with their rows kept in that order and duplicates kept.
        CategoryPageAnswer answer = fetchCategoryPageRows(pages.first + i, endpoints);
        trouble.note(gbkToUtf8(endpoints.pageHost), answer.outcome);
        for (StreamerRow& row : answer.rows) rooms.push_back(std::move(row));
    }
    return rooms;
}

// Where a check's error came from: the HLS interface, or the stream's own server when the
// room had an address (a refused certificate).
std::string troubledHost(const RoomCheck& check, const ServiceEndpoints& endpoints) {
    return gbkToUtf8(check.address.empty() ? endpoints.hlsHost : check.address);
}

void showProgress(std::size_t done, std::size_t total) {
    // Progress is drawn only when standard error is a terminal, so piped runs get no stray
    // carriage returns.
    if (::isatty(STDERR_FILENO) == 0) return;
    std::fprintf(stderr, "\r%zu/%zu", done, total);
    // The line ends when the last room is done. It stays open for an empty list, which never gets
    // here.
    if (done == total) std::fputs("\n", stderr);
    std::fflush(stderr);
}

// One line per room in input order: room, state, status, milliseconds, address.
int checkRooms(const std::vector<GbkText>& rooms, const ServiceEndpoints& endpoints, int jobs,
               bool json) {
    bool allAlive = true;
    // checkRoom runs in the first callback, at most jobs at a time by the parameter's name. The
    // second callback gets each result with its index, and the lines come out in input order.
    runInOrder<RoomCheck>(
        rooms.size(), jobs, [&](std::size_t i) { return checkRoom(rooms[i], endpoints); },
        [&](std::size_t i, const RoomCheck& check) {
            // Any state other than Alive makes the status 1.
            if (check.state != RoomCheck::State::Alive) allAlive = false;
            // Only an Error is service trouble; other states that are not alive count against the
            // status without a report.
            if (check.state == RoomCheck::State::Error) {
                trouble.note(troubledHost(check, endpoints), check.status);
            }
            const std::string room = gbkToUtf8(rooms[i]);
            const std::string address = gbkToUtf8(check.address);
            if (json) {
                // ordered_json keeps the keys in the order written: room, state, status, ms,
                // address.
                const nlohmann::ordered_json line = {{"room", room},
                                                     {"state", stateName(check.state)},
                                                     {"status", check.status},
                                                     {"ms", check.milliseconds},
                                                     {"address", address}};
                // Bytes that are not UTF-8 become U+FFFD rather than ending the run.
                std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                          << '\n';
            } else {
                std::cout << oneLine(room) << '\t' << stateName(check.state) << '\t'
                          << oneLine(check.status) << '\t' << check.milliseconds << '\t'
                          << oneLine(address) << '\n';
            }
            std::cout.flush();
            // i is zero-based, so room i is the (i+1)-th done; for 10 rooms the last call draws
            // "10/10" and ends the line.
            showProgress(i + 1, rooms.size());
        });
    return allAlive ? 0 : 1;
}

// The UTF-8 playlist of the pages: permanent addresses, the relay's stream addresses with
// `proxy`, or live ones with `resolve`.
int printPlaylist(const PageRange& pages, const ServiceEndpoints& endpoints, int jobs, bool resolve,
                  bool proxy, bool aliveOnly) {
    // All rows are fetched, one page after another, before any room is resolved or checked.
    const std::vector<StreamerRow> rows = roomsOfPages(pages, endpoints);
    std::vector<PlaylistItem> items;
    runInOrder<std::optional<PlaylistItem>>(
        rows.size(), jobs,
        [&](std::size_t i) -> std::optional<PlaylistItem> {
            const StreamerRow& row = rows[i];
            // With --proxy the relay's stream address replaces the permanent one. --resolve may
            // replace it below, though the two flags exclude each other on the command line.
            GbkText address = proxy ? proxiedAddress(row.room, endpoints) : row.permanent;
            if (aliveOnly) {
                // With --alive-only, each room takes one check, which also supplies the live
                // address that --resolve needs.
                const RoomCheck check = checkRoom(row.room, endpoints);
                if (check.state == RoomCheck::State::Error) {
                    trouble.note(troubledHost(check, endpoints), check.status);
                }
                if (check.state != RoomCheck::State::Alive) return std::nullopt;
                if (resolve) address = check.address;
            } else if (resolve) {
                // Without --alive-only, --resolve makes one fetch per room, and a room with no
                // live address is left out.
                const LiveSource source = fetchLiveSource(row.room, endpoints);
                address = source.address;
                if (address.empty()) trouble.note(gbkToUtf8(endpoints.hlsHost), source.outcome);
                if (address.empty()) return std::nullopt;
            }
            return PlaylistItem{gbkToUtf8(row.title), gbkToUtf8(row.room), gbkToUtf8(address)};
        },
        [&](std::size_t, const std::optional<PlaylistItem>& item) {
            // Rooms that were dropped come back empty and are skipped; the rest keep page order.
            if (item) items.push_back(*item);
        });
    // The range text is "3" for one page and "3-5" for several. It makes the relay guide URL named
    // in the playlist header.
    const std::string range = std::to_string(pages.first) +
                              (pages.last != pages.first ? "-" + std::to_string(pages.last) : "");
    std::cout << m3uPlaylist(
        items, "http://" + gbkToUtf8(endpoints.relayHost) + "/epg.xml?pages=" + range);
    std::cout.flush();
    return 0;
}

// The XMLTV guide of the pages from one fetch: each room's current title as its programme.
int printGuide(const PageRange& pages, const ServiceEndpoints& endpoints) {
    // One clock reading serves as both times for every channel, so all programmes in the guide
    // share them.
    const auto now = std::chrono::system_clock::now();
    std::vector<GuideChannel> channels;
    std::set<GbkText> seen;  // a room on two pages is one channel
    for (const StreamerRow& row : roomsOfPages(pages, endpoints)) {
        // Rows without a room are skipped, as are rooms seen on an earlier page.
        if (row.room.empty() || !seen.insert(row.room).second) continue;
        const std::string title = gbkToUtf8(row.title);
        channels.push_back({gbkToUtf8(row.room),
                            title,
                            gbkToUtf8(row.streamer),
                            {currentProgramme(title, now, now)}});
    }
    std::cout << xmltvGuide(channels);
    std::cout.flush();
    return 0;
}

// Whether files can be made in the folder (made first if missing); why not when they cannot.
bool writableFolder(const std::string& folder, std::string& why) {
    std::error_code error;
    // The error from creating the folder is not read; is_directory below decides, and "not a
    // folder" covers both a failed create and a path that is a file.
    std::filesystem::create_directories(folder, error);
    if (!std::filesystem::is_directory(folder, error)) {
        why = "not a folder";
        return false;
    }
    // Writing a probe file and removing it tests permission on the folder itself.
    const std::string probe = folder + "/.trovelin-write-check";
    std::FILE* file = std::fopen(probe.c_str(), "wb");
    if (file == nullptr) {
        // The reason is the C library's text for the errno left by fopen.
        why = std::strerror(errno);
        return false;
    }
    std::fclose(file);
    std::remove(probe.c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Trovelin command-line client for the YY live service"};
    app.require_subcommand(1);
    app.fallthrough();  // host options may follow the subcommand
    ServiceEndpoints endpoints;
    // Options fill plain strings seeded from the defaults, so help shows them. They go back into
    // endpoints through utf8ToGbk only after parsing.
    std::string hlsHost = endpoints.hlsHost;
    std::string pageHost = endpoints.pageHost;
    std::string relayHost = endpoints.relayHost;
    // Left empty unless given, so the default can depend on the subcommand: 10 seconds for check
    // and 60 for the rest.
    std::optional<long> timeout;
    app.add_option("--hls-host", hlsHost, "HLS interface host[:port]")->capture_default_str();
    app.add_option("--page-host", pageHost, "Category interface host[:port]")
        ->capture_default_str();
    app.add_option("--relay-host", relayHost, "Relay host[:port] of the permanent addresses")
        ->capture_default_str();
    bool insecure = false;
    app.add_flag("--insecure", insecure, "Do not check https certificates");
    app.add_option("--timeout", timeout,
                   "Seconds one exchange may take in all (default 60; 10 for check)")
        ->check(CLI::Range(1L, 86400L));

    std::vector<std::string> rooms;
    CLI::App* resolve = app.add_subcommand("resolve", "Print the live HLS address of each room");
    resolve->add_option("room", rooms, "Room numbers")->required();

    int page = 1;
    CLI::App* pageCommand = app.add_subcommand("page", "Print the rooms of a category page");
    pageCommand->add_option("number", page, "Page number (below 1 means 1)")->required();

    // --pages of check, playlist and epg all write here; only one subcommand parses, so they never
    // clash.
    std::string pagesText;
    // Shared by check and playlist, both limited to 1-256 at once.
    int jobs = 8;
    bool json = false;
    std::vector<std::string> checkRoomsGiven;
    CLI::App* check = app.add_subcommand("check", "Tell which rooms are live right now");
    check->add_option("room", checkRoomsGiven, "Room numbers");
    check->add_option("--pages", pagesText, "Category pages, as 3 or 1-3");
    check->add_option("--jobs", jobs, "Rooms checked at once")->check(CLI::Range(1, 256));
    check->add_flag("--json", json, "One JSON object per line");

    bool resolveLive = false;
    bool proxyStreams = false;
    bool aliveOnly = false;
    CLI::App* playlist = app.add_subcommand("playlist", "Write the UTF-8 M3U playlist of pages");
    playlist->add_option("--pages", pagesText, "Category pages, as 3 or 1-3")->required();
    auto* resolveFlag =
        playlist->add_flag("--resolve", resolveLive, "Live addresses instead of permanent ones");
    playlist
        ->add_flag("--proxy", proxyStreams,
                   "The relay's stream addresses (http://RELAY/live/ROOM.m3u8) instead of "
                   "permanent ones, for browsers and players that cannot follow a redirect")
        ->excludes(resolveFlag);
    playlist->add_flag("--alive-only", aliveOnly, "Only rooms that are live right now");
    playlist->add_option("--jobs", jobs, "Rooms resolved at once")->check(CLI::Range(1, 256));

    CLI::App* epg = app.add_subcommand("epg", "Write the XMLTV programme guide of pages");
    epg->add_option("--pages", pagesText, "Category pages, as 3 or 1-3")->required();

    RecordRun record;
    // The record options are read in command-line units and turned into durations and bytes only
    // after all checks pass.
    std::string outDir = ".";
    std::string split = "programme";
    long forSeconds = 0;
    long titleSeconds = 60;
    long minFreeMb = 1024;
    CLI::App* recordCommand =
        app.add_subcommand("record", "Record rooms gaplessly, one file per programme");
    recordCommand->add_option("room", record.rooms, "Room numbers")->required();
    recordCommand->add_option("--out", outDir, "Folder for the files")->capture_default_str();
    recordCommand->add_option("--for", forSeconds, "Stop after this many seconds (0: never)")
        ->check(CLI::Range(0L, 100000000L));
    recordCommand
        ->add_option("--split", split,
                     "programme (where the title changes), a time (30m, 2h), a size (2GB), or none")
        ->capture_default_str();
    recordCommand->add_option("--title-seconds", titleSeconds, "How often titles are looked at")
        ->check(CLI::Range(5L, 86400L))
        ->capture_default_str();
    recordCommand
        ->add_option("--name", record.options.nameTemplate,
                     "File name: {title} {room} {streamer} {part} {start:%Y-%m-%d %H.%M}")
        ->capture_default_str();
    recordCommand->add_option("--format", record.options.format, "ts, mkv or mp4")
        ->check(CLI::IsMember({"ts", "mkv", "mp4"}))
        ->capture_default_str();
    recordCommand->add_option("--min-free-mb", minFreeMb, "Stop writing below this free space")
        ->check(CLI::Range(0L, 100000000L))
        ->capture_default_str();

    WatchCommand watch;
    addWatchCommand(app, watch);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // Help requests end through app.exit with its own status. Other parse errors print their
        // message and give 2.
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return kUsageError;
    }
    endpoints.hlsHost = utf8ToGbk(hlsHost);
    endpoints.pageHost = utf8ToGbk(pageHost);
    endpoints.relayHost = utf8ToGbk(relayHost);
    // One deadline for each exchange, set before any command runs: --timeout if given, else 10 s
    // for check and 60 s otherwise.
    setExchangeDeadline(timeout.value_or(check->parsed() ? 10 : 60));
    setCertificateChecks(!insecure);

    std::optional<PageRange> pages;
    // --pages is parsed once for whichever subcommand took it. A bad range stops the program with
    // 2 before anything is fetched.
    if (!pagesText.empty()) {
        pages = parsePageRange(pagesText);
        if (!pages) {
            std::cerr << "--pages: expected N or A-B with 1 <= A <= B, at most " << kMaxPagesAtOnce
                      << " pages\n";
            return kUsageError;
        }
    }
    if (resolve->parsed()) return resolveRooms(rooms, endpoints);
    if (pageCommand->parsed()) return printPage(page, endpoints);
    if (check->parsed()) {
        // Equal sides mean both or neither: rooms with --pages gives true == true, and nothing at
        // all gives false == false. Both are refused.
        if (!checkRoomsGiven.empty() == pages.has_value()) {  // both, or neither
            std::cerr << "check: give room numbers or --pages, not both\n";
            return kUsageError;
        }
        std::vector<GbkText> targets;
        for (const std::string& room : checkRoomsGiven) targets.push_back(utf8ToGbk(room));
        if (pages) {
            // Rooms of the pages go in page order, duplicates included, so a room on two pages is
            // checked twice.
            for (const StreamerRow& row : roomsOfPages(*pages, endpoints)) {
                targets.push_back(row.room);
            }
        }
        return checkRooms(targets, endpoints, jobs, json);
    }
    if (playlist->parsed())
        return printPlaylist(*pages, endpoints, jobs, resolveLive, proxyStreams, aliveOnly);
    if (epg->parsed()) return printGuide(*pages, endpoints);
    // Each command is dispatched by the subcommand that parsed; record comes last.
    if (watch.watch->parsed()) {
        // Qt's D-Bus (desktop notices) wants an application object.
        QCoreApplication qt(argc, argv);
        return runWatchCommand(watch, endpoints);
    }
    if (recordCommand->parsed()) {
        for (const std::string& room : record.rooms) {
            // Each room number is checked before the folder is touched, so a bad room creates
            // nothing.
            if (!isRoomNumber(room)) {
                std::cerr << "record: room numbers are 1 to 20 digits, got " << oneLine(room)
                          << '\n';
                return kUsageError;
            }
        }
        if (!parseSplit(split, record.options)) {
            std::cerr << "record: --split takes programme, none, a time (90s, 30m, 2h) or a "
                         "size (500MB, 2GB)\n";
            return kUsageError;
        }
        std::string why;
        // The folder is made and tested for writing before any recording starts, so a bad --out
        // fails at once with 2.
        if (!writableFolder(outDir, why)) {
            std::cerr << "record: cannot write to --out " << oneLine(outDir) << ": " << why << '\n';
            return kUsageError;
        }
        record.options.folder = outDir;
        record.duration = std::chrono::seconds(forSeconds);
        record.titleEvery = std::chrono::seconds(titleSeconds);
        // Megabytes become bytes by a shift of 20: the default 1024 gives 1073741824.
        record.minFreeBytes = static_cast<std::uint64_t>(minFreeMb) << 20;
        return recordRooms(record, endpoints);
    }
    // Fallback status when no subcommand was dispatched.
    return kUsageError;
}
