/*
 * Records a list of rooms at once until a signal, a time limit or the end of every recording. Each
 * room gets a RoomRecorder that resolves its live address when asked. Titles come from the
 * category pages before start and are then refreshed on a side thread, while a progress block is
 * redrawn on stderr every 200 ms. Lines about closed files share printMutex with that block and
 * clear it first. The exit status is 0 only when every room closed at least one file and every
 * file is whole.
 */
#include "cli/RecordCommand.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "cli/ServiceTrouble.h"
#include "hls/HttpHlsSource.h"
#include "hls/UpstreamRequest.h"
#include "http/HttpTransfer.h"
#include "record/RoomRecorder.h"
#include "record/ServiceAddress.h"
#include "service/CategoryPage.h"
#include "service/LiveSourceResolver.h"
#include "text/Charset.h"
#include "text/ControlBytes.h"

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<bool> signalled{false};

// Only stores to an atomic flag; the main loop and the title refresh poll it.
extern "C" void onSignal(int) { signalled.store(true); }

// The titles of the rooms, from the category pages: page after page until every room is
// found or the pages end. A room on no page keeps the title it had.
void refreshTitles(const std::vector<std::string>& rooms,
                   std::vector<std::unique_ptr<RoomRecorder>>& recorders,
                   const ServiceEndpoints& endpoints) {
    // A room listed twice maps to its last recorder only.
    std::map<std::string, RoomRecorder*> wanted;
    for (std::size_t i = 0; i < rooms.size(); ++i) wanted[rooms[i]] = recorders[i].get();
    for (int page = 1; page <= kPageTotal && !wanted.empty() && !signalled.load(); ++page) {
        const CategoryPageAnswer answer = fetchCategoryPageRows(page, endpoints);
        // No answer or an empty page ends the search; later pages are not tried.
        if (!answer.answered() || answer.rows.empty()) break;
        for (const StreamerRow& row : answer.rows) {
            const auto found = wanted.find(gbkToUtf8(row.room));
            if (found == wanted.end()) continue;
            found->second->recording().setTitle(gbkToUtf8(row.title), gbkToUtf8(row.streamer));
            // Erased so that a found room is not looked up again, and an empty map ends the page
            // loop.
            wanted.erase(found);
        }
    }
}

std::string sizeText(std::uint64_t bytes) {
    char text[32];
    // Decimal megabytes: 2,500,000 bytes gives "2.5 MB".
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

// Whether the progress block is on the screen now, so that a line said in between goes above
// it instead of being drawn over.
struct ProgressScreen {
    bool drawn = false;
    // Takes the block away before a line is said; the next draw puts it below that line.
    void clear(std::size_t lines) {
        if (!drawn) return;
        // Cursor up by the block's line count, then erase to the end of the screen.
        std::fprintf(stderr, "\x1b[%zuA\x1b[J", lines);
        drawn = false;
    }
};

void showProgress(const std::vector<std::unique_ptr<RoomRecorder>>& recorders,
                  ProgressScreen& screen) {
    // Redrawing needs cursor moves, so nothing is drawn when stderr is not a terminal.
    if (::isatty(STDERR_FILENO) == 0) return;
    // Moves back over the previous block, one line per recorder, so that it is overwritten in
    // place.
    if (screen.drawn) std::fprintf(stderr, "\x1b[%zuA", recorders.size());
    screen.drawn = true;
    for (const auto& recorder : recorders) {
        const RoomRecording::Progress p = recorder->recording().progress();
        const long long s = p.duration.count();
        // s = 3725 gives 01:02:05; titles are cut to 60 bytes.
        std::fprintf(stderr, "\r\x1b[K%s  %02lld:%02lld:%02lld  %s  gaps %lld  %s%s\n",
                     oneLine(recorder->recording().room()).c_str(), s / 3600, s / 60 % 60, s % 60,
                     sizeText(p.bytes).c_str(), static_cast<long long>(p.gaps),
                     oneLine(p.title).substr(0, 60).c_str(), recorder->done() ? "  (ended)" : "");
    }
    std::fflush(stderr);
}

}  // namespace

int recordRooms(const RecordRun& run, const ServiceEndpoints& endpoints) {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    DiskGuard disk(run.options.folder, run.minFreeBytes);
    // A refused disk ends the run before any recorder is made.
    if (const std::string refusal = disk.refusal(); !refusal.empty()) {
        std::fprintf(stderr, "trovelin-cli: nothing is recorded: %s\n", refusal.c_str());
        return 1;
    }
    HttpHlsSource source({"User-Agent: " + std::string(kPlayerUserAgent)});
    std::mutex printMutex;
    ProgressScreen screen;
    ServiceTroubleReport trouble;
    std::vector<std::unique_ptr<RoomRecorder>> recorders;
    for (const std::string& room : run.rooms) {
        const GbkText number = utf8ToGbk(room);
        recorders.push_back(std::make_unique<RoomRecorder>(
            room, run.options, disk, source,
            [number, endpoints, &trouble] {
                const LiveSource live = fetchLiveSource(number, endpoints);
                if (!troubleOf(live.outcome).empty()) trouble.note(endpoints.hlsHost, live.outcome);
                return liveAddressOf(live);
            },
            [&printMutex, &screen, count = run.rooms.size()](const RecordingSummary& summary) {
                std::lock_guard lock(printMutex);
                // count is the recorder count, which is the height of the progress block.
                screen.clear(count);
                std::fprintf(stderr, "trovelin-cli: %s closed (%s, %lld segments, %zu gaps)\n",
                             oneLine(summary.file).c_str(), summary.endedBecause.c_str(),
                             static_cast<long long>(summary.segments), summary.gaps.size());
            }));
    }
    // Titles are fetched before start, so the first files can carry them.
    refreshTitles(run.rooms, recorders, endpoints);
    for (auto& recorder : recorders) recorder->start();

    const Clock::time_point started = Clock::now();
    Clock::time_point nextTitles = started + run.titleEvery;
    std::atomic<bool> titlesBusy{false};
    std::thread titles;
    while (!signalled.load()) {
        // A duration of zero or less means no time limit.
        if (run.duration.count() > 0 && Clock::now() - started >= run.duration) break;
        if (std::all_of(recorders.begin(), recorders.end(),
                        [](const auto& r) { return r->done(); })) {
            break;
        }
        // exchange lets only one refresh run at a time; while one is busy, nextTitles stays due
        // and the next pass tries again.
        if (Clock::now() >= nextTitles && !titlesBusy.exchange(true)) {
            // Off the main thread: a slow service never holds the progress or a stop back.
            if (titles.joinable()) titles.join();
            // Captures locals by reference; it is joined before recordRooms returns.
            titles = std::thread([&] {
                refreshTitles(run.rooms, recorders, endpoints);
                titlesBusy.store(false);
            });
            nextTitles = Clock::now() + run.titleEvery;
        }
        {
            std::lock_guard lock(printMutex);
            showProgress(recorders, screen);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const bool interrupted = signalled.load();
    if (interrupted) setRequestsAborted(true);  // a fetch in flight ends now
    for (auto& recorder : recorders) recorder->stop("stopped");
    // Joined after the recorders stop and before the final draw.
    if (titles.joinable()) titles.join();
    {
        std::lock_guard lock(printMutex);
        showProgress(recorders, screen);
    }
    // A recorder with no closed file counts as not whole and is reported with its end reason.
    bool whole = true;
    for (const auto& recorder : recorders) {
        const auto files = recorder->recording().closedFiles();
        for (const RecordingSummary& summary : files) whole = whole && summary.whole();
        if (!files.empty()) continue;
        // Nothing at all was recorded: said, in the words `check` uses, not left to the status.
        whole = false;
        const std::string why = recorder->recording().endReason();
        const std::string detail = recorder->recording().endDetail();
        std::fprintf(stderr, "trovelin-cli: room %s: nothing was recorded (%s%s%s)\n",
                     oneLine(recorder->recording().room()).c_str(),
                     why.empty() ? "stopped before the first segment" : why.c_str(),
                     detail.empty() ? "" : ": ", oneLine(detail).c_str());
    }
    return whole ? 0 : 1;
}
