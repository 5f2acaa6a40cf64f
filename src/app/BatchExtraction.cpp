#include "app/BatchExtraction.h"

#include <chrono>

#include "service/LiveSourceResolver.h"
#include "ui/RowColumns.h"

void extractAllSources(ListView& streamers, const ServiceEndpoints& endpoints) {
    const int rows = streamers.rowCount();
    for (int row = 0; row < rows; ++row) {
        const GbkText room = streamers.cellText(row, StreamerColumn::kRoom);
        const GbkText address = resolveLiveSource(room, endpoints);
        // Checked and written in one step: the list may have been refilled meanwhile.
        if (!streamers.setCellTextIf(row, StreamerColumn::kPermanent, address,
                                     StreamerColumn::kRoom, room)) {
            continue;
        }
        streamers.ensureRowVisible(row);
    }
}

BatchExtraction::~BatchExtraction() {
    std::vector<Run> runs;
    {
        std::lock_guard lock(mutex_);
        runs.swap(runs_);
    }
    for (Run& run : runs) {
        if (run.thread.joinable()) run.thread.join();
    }
}

void BatchExtraction::reapFinishedRuns() {
    for (auto run = runs_.begin(); run != runs_.end();) {
        if (run->ended.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            ++run;
            continue;
        }
        run->thread.join();  // it has returned: no wait
        run = runs_.erase(run);
    }
}

std::size_t BatchExtraction::runningRuns() {
    std::lock_guard lock(mutex_);
    reapFinishedRuns();
    return runs_.size();
}

void BatchExtraction::startExtraction() {
    std::lock_guard lock(mutex_);
    reapFinishedRuns();
    std::promise<void> ended;
    std::future<void> endedFuture = ended.get_future();
    std::thread thread([this, ended = std::move(ended)]() mutable {
        extractAllSources(streamers_, endpoints_);
        ended.set_value();
    });
    runs_.push_back({std::move(thread), std::move(endedFuture)});
}

void BatchExtraction::waitForRuns(const std::function<void()>& pump) {
    // Taken out first: the pump may run handlers that start or look at runs.
    std::vector<Run> runs;
    {
        std::lock_guard lock(mutex_);
        runs.swap(runs_);
    }
    for (Run& run : runs) {
        // Woken the moment the run ends; meanwhile the window's events are handled every
        // few milliseconds, since the run may be waiting on one of them.
        do {
            pump();
        } while (run.ended.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready);
        if (run.thread.joinable()) run.thread.join();
    }
}
