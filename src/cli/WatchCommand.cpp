/*
 * Parses and runs the watch subcommands. add and remove edit the rule store in the state folder,
 * list prints it, test sends one event to each delivery, and run polls pages until a signal or its
 * time limit. serviceConfig builds one WatchServiceConfig from the parsed options, and test and
 * run both use it. With a record folder, run also gives the config two callbacks that start and
 * retitle RoomRecorders kept in a map under a mutex. The recorders report back by raising events
 * through a pointer that is set only once the WatchService exists, and the loop prints new events
 * as JSON lines every 200 ms.
 */
#include "cli/WatchCommand.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "files/StateFolder.h"
#include "hls/HttpHlsSource.h"
#include "hls/UpstreamRequest.h"
#include "record/RoomRecorder.h"
#include "record/ServiceAddress.h"
#include "service/CategoryPage.h"
#include "service/LiveSourceResolver.h"
#include "text/Charset.h"
#include "text/ControlBytes.h"
#include "watch/HttpDeliveries.h"
#include "watch/ServicePages.h"
#include "watch/WatchService.h"

namespace {

// Exit status for wrong usage, kept apart from 1, which stands for failures at run time.
constexpr int kUsageError = 2;

// Set from the signal handler and read by the poll loop about every 200 ms; the handler does
// nothing but store into this atomic flag.
std::atomic<bool> signalled{false};
extern "C" void onWatchSignal(int) { signalled.store(true); }

// An empty --state-dir falls back to the default state folder; list, add, remove and run all find
// their rules through here.
std::filesystem::path stateFolderOf(const WatchCommand& command) {
    return command.stateDir.empty() ? defaultStateFolder()
                                    : std::filesystem::path(command.stateDir);
}

WatchServiceConfig serviceConfig(const WatchCommand& command, const ServiceEndpoints& endpoints) {
    WatchServiceConfig config;
    config.stateFolder = stateFolderOf(command);
    // Fractional seconds become whole milliseconds, truncated: 60 gives 60000 and 7.5 gives 7500.
    config.poll.interval =
        std::chrono::milliseconds(static_cast<long long>(command.seconds * 1000));
    config.poll.pageRequestsPerMinute = command.rate;
    config.webhooks = command.webhooks;
    config.ntfyTopics = command.ntfyTopics;
    config.desktop = !command.noDesktop;
    // Without a relay the room's permanent address is what a click opens, in the player.
    config.linkFor = [endpoints](const std::string& room) {
        // The room goes to GBK for permanentAddress and the answer comes back as UTF-8. endpoints
        // is captured by copy, so the lambda does not depend on the caller's object.
        return gbkToUtf8(permanentAddress(utf8ToGbk(room), endpoints));
    };
    // Messages for the user go to standard error, which leaves standard output to the event lines
    // of run.
    config.say = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    return config;
}

bool checkDeliveries(const WatchCommand& command) {
    // Both lists are walked through pointers so that the comparison below can name the option that
    // held the bad URL; the check stops at the first one.
    for (const auto* urls : {&command.webhooks, &command.ntfyTopics}) {
        for (const std::string& url : *urls) {
            if (isDeliveryUrl(url)) continue;
            std::cerr << "watch: " << (urls == &command.webhooks ? "--webhook" : "--ntfy")
                      << " expects an http:// or https:// URL, got " << oneLine(url) << '\n';
            return false;
        }
    }
    return true;
}

// test and run get the same three options, so the deliveries that test tries are the ones run
// would use.
void addDeliveryOptions(CLI::App* sub, WatchCommand& command) {
    sub->add_option("--webhook", command.webhooks, "POST each event as JSON here (repeatable)");
    sub->add_option("--ntfy", command.ntfyTopics, "An ntfy topic URL for each event (repeatable)");
    sub->add_flag("--no-desktop-notices", command.noDesktop, "No notices on the desktop");
}

int listRules(const WatchCommand& command) {
    WatchRuleStore store(stateFolderOf(command));
    // A problem with the rule file ends list before anything is printed. Problems with single
    // rules are printed after the rules and also give status 1.
    if (const std::string problem = store.fileProblem(); !problem.empty()) {
        std::cerr << "watch list: " << oneLine(problem) << '\n';
        return 1;
    }
    for (const WatchRule& rule : store.rules()) {
        // A page rule shows "pages" and its range. A room rule shows "rooms" and then each room,
        // for example "rooms 123 456".
        std::string scope = rule.pages ? "pages " + pageRangeText(*rule.pages) : "rooms";
        if (!rule.pages) {
            for (const std::string& room : rule.rooms) scope += " " + room;
        }
        // Four tab-separated fields: name, scope, title pattern, action. oneLine keeps each rule
        // on a single output line.
        std::cout << oneLine(rule.name) << '\t' << scope << '\t' << oneLine(rule.pattern.text())
                  << '\t' << watchActionName(rule.action) << '\n';
    }
    const std::vector<std::string> problems = store.problems();
    for (const std::string& problem : problems)
        std::cerr << "watch list: " << oneLine(problem) << '\n';
    return problems.empty() ? 0 : 1;
}

int testDeliveries(const WatchCommand& command, const ServiceEndpoints& endpoints) {
    WatchServiceConfig config = serviceConfig(command, endpoints);
    // With no delivery there is nothing to test, so the command gives 1 before any service is
    // built.
    if (deliveriesFor(config).empty()) {
        std::cerr << "watch test: nowhere to send it: give --webhook or --ntfy, or run in a "
                     "desktop session\n";
        return 1;
    }
    ServicePages pages(endpoints);
    WatchService service(std::move(config), pages);
    service.sendTest();
    service.stop();  // delivers what is queued, then ends
    bool all = true;
    // Reads the deliveries of the first event in the service's log. Each is printed as target and
    // outcome, and any outcome other than "delivered" makes the status 1.
    const nlohmann::json events = nlohmann::json::parse(service.events().json())["events"];
    for (const auto& delivery : events[0]["deliveries"]) {
        const std::string outcome = delivery["outcome"];
        all = all && outcome == "delivered";
        std::cout << delivery["to"].get<std::string>() << '\t' << outcome << '\n';
    }
    return all ? 0 : 1;
}

int runPoller(const WatchCommand& command, const ServiceEndpoints& endpoints) {
    // The handler is set with a zeroed mask and flags. SIGINT and SIGTERM then only raise the flag
    // instead of ending the process, so the loop below can stop the recorders.
    struct sigaction action {};
    action.sa_handler = onWatchSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    WatchServiceConfig config = serviceConfig(command, endpoints);
    // One HLS source, sending a player User-Agent, is shared by every recorder this run starts.
    HttpHlsSource source({"User-Agent: " + std::string(kPlayerUserAgent)});
    std::unique_ptr<DiskGuard> disk;
    std::mutex recordersMutex;
    // Keyed by room in UTF-8. The callbacks capture this map, its mutex, disk and service by
    // reference, and all of them live in this frame for the whole run.
    std::map<std::string, std::unique_ptr<RoomRecorder>> recorders;
    // Null until the WatchService below is built. The recording callbacks dereference it.
    WatchService* service = nullptr;
    if (!command.recordDir.empty()) {
        // The disk guard's floor is 1024 << 20 bytes, which is 1 GiB.
        disk = std::make_unique<DiskGuard>(command.recordDir, 1024ull << 20);
        // Returns false while the room still has a recorder that is not done, so each room records
        // once at a time. A finished recorder is replaced by a new one.
        config.startRecording = [&](const ProgrammeStarts::Start& programme,
                                    const std::string& rule) {
            const std::string& room = programme.room;
            std::lock_guard lock(recordersMutex);
            const auto found = recorders.find(room);
            if (found != recorders.end() && !found->second->done()) return false;
            RecordOptions options;
            options.folder = command.recordDir;
            // The recorder follows only the programme that matched the rule.
            options.oneProgramme = true;
            const GbkText number = utf8ToGbk(room);
            auto recorder = std::make_unique<RoomRecorder>(
                room, options, *disk, source,
                [number, endpoints] { return liveAddressOf(fetchLiveSource(number, endpoints)); },
                [&service](const RecordingSummary& summary) {
                    // A summary that ended with "error" or "disk" becomes recording-failed; any
                    // other ending becomes recording-finished.
                    const bool failed =
                        summary.endedBecause == "error" || summary.endedBecause == "disk";
                    WatchEvent event =
                        newWatchEvent(failed ? "recording-failed" : "recording-finished");
                    event.room = summary.room;
                    event.title = summary.title;
                    event.streamer = summary.streamer;
                    event.recording = summary;
                    service->raise(std::move(event));
                });
            // The new recording gets the programme's title and streamer before it starts.
            recorder->recording().setTitle(programme.title, programme.streamer);
            recorder->start();
            // Assigning here destroys any finished recorder the room had.
            recorders[room] = std::move(recorder);
            WatchEvent event = newWatchEvent("recording-started");
            event.room = room;
            event.rule = rule;
            // The started event names the rule that matched, which the finish events do not carry.
            service->raise(std::move(event));
            return true;
        };
        // The programme a recording follows ends where its room's title changes.
        config.onProgramme = [&](const ProgrammeStarts::Start& start) {
            // Same mutex as startRecording, so a title never lands on a recorder while the map is
            // being changed.
            std::lock_guard lock(recordersMutex);
            const auto found = recorders.find(start.room);
            if (found != recorders.end())
                found->second->recording().setTitle(start.title, start.streamer);
        };
    }
    ServicePages pages(endpoints);
    WatchService watch(std::move(config), pages);
    service = &watch;
    // Having no rules is only a warning. The run goes on, so rules added later are not lost to a
    // stopped poller.
    if (watch.rules().rules().empty()) {
        std::cerr << "watch run: no rules in " << watchRuleFile(stateFolderOf(command)).string()
                  << " yet; add one with: trovelin-cli watch add\n";
    }
    watch.start();
    const auto started = std::chrono::steady_clock::now();
    std::uint64_t printed = 0;
    // Ends on a signal or on the --for limit. A --for of 0 means no limit, and 90.5 means 90500
    // ms.
    while (!signalled.load()) {
        if (command.forSeconds > 0 &&
            std::chrono::steady_clock::now() - started >=
                std::chrono::milliseconds(static_cast<long long>(command.forSeconds * 1000)))
            break;
        // Each new event as one JSON line, oldest first, however many the run has told.
        for (const std::string& line : watch.events().since(printed)) std::cout << line << '\n';
        std::cout.flush();
        // The 200 ms pause limits how long a signal or a new event waits to be seen.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    {
        // Recorders are stopped with the reason "stopped" while the service they raise events on
        // is still running, and watch.stop() comes after.
        std::lock_guard lock(recordersMutex);
        for (auto& [room, recorder] : recorders) recorder->stop("stopped");
    }
    watch.stop();
    // A run that was stopped by signal or time limit counts as a success.
    return 0;
}

}  // namespace

void addWatchCommand(CLI::App& app, WatchCommand& command) {
    command.watch = app.add_subcommand("watch", "Watch rules: be told when a programme starts");
    // Exactly one of add, remove, list, test or run must be given after watch.
    command.watch->require_subcommand(1);
    command.watch->add_option("--state-dir", command.stateDir,
                              "Folder of the rules (default $XDG_STATE_HOME/trovelin)");
    command.add = command.watch->add_subcommand("add", "Add a rule");
    command.add->add_option("name", command.name, "The rule's name")->required();
    auto* rooms = command.add->add_option("--room", command.rooms, "A room it covers (repeatable)");
    auto* pages = command.add->add_option("--pages", command.pages, "Every room of pages A-B");
    // Giving --room and --pages together is a parse error. Giving neither is caught in
    // runWatchCommand.
    rooms->excludes(pages);
    command.add->add_option("--title", command.title, "Text in the title, or re:REGEX")->required();
    command.add->add_option("--action", command.action, "notify, record or both")
        ->check(CLI::IsMember({"notify", "record", "both"}))
        ->capture_default_str();
    command.remove = command.watch->add_subcommand("remove", "Remove a rule");
    command.remove->add_option("name", command.name, "The rule's name")->required();
    command.list = command.watch->add_subcommand("list", "Print the rules, one a line");
    command.test = command.watch->add_subcommand("test", "Send a test notice to every delivery");
    addDeliveryOptions(command.test, command);
    command.run = command.watch->add_subcommand("run", "Look at the pages and tell, until stopped");
    addDeliveryOptions(command.run, command);
    // The interval lies between 5 s and a day. The ±20 % is spread applied by the poller, not
    // here.
    command.run->add_option("--watch-seconds", command.seconds, "How often to look (±20 %)")
        ->check(CLI::Range(5.0, 86400.0))
        ->capture_default_str();
    command.run->add_option("--watch-rate", command.rate, "The most page requests a minute")
        ->check(CLI::Range(1, 600))
        ->capture_default_str();
    command.run->add_option("--record-dir", command.recordDir,
                            "Where rules that record put their files (without it they only tell)");
    command.run->add_option("--for", command.forSeconds, "Stop after this many seconds (0: never)")
        ->check(CLI::Range(0.0, 1e9));
    // fallthrough lets --state-dir and the program's host options come after the nested
    // subcommand.
    for (CLI::App* sub : {command.add, command.remove, command.list, command.test, command.run})
        sub->fallthrough();
}

// add, remove and list come before checkDeliveries because they take no delivery options; test and
// run have their URLs checked first.
int runWatchCommand(const WatchCommand& command, const ServiceEndpoints& endpoints) {
    if (command.add->parsed()) {
        std::string why;
        // A rule needs rooms or pages; with neither, the status is usage error 2.
        if (command.rooms.empty() && command.pages.empty()) {
            std::cerr << "watch add: give --room ROOM (repeatable) or --pages A-B\n";
            return kUsageError;
        }
        std::optional<WatchRule> rule = makeWatchRule(command.name, command.rooms, command.pages,
                                                      command.title, command.action, why);
        if (!rule) {
            std::cerr << "watch add: " << why << '\n';
            return kUsageError;
        }
        WatchRuleStore store(stateFolderOf(command));
        // When the store refuses the change, it gives its reason in why and the status is 1, not a
        // usage error.
        if (store.add(std::move(*rule), why) != WatchRuleStore::Change::Done) {
            std::cerr << "watch add: " << why << '\n';
            return 1;
        }
        return 0;
    }
    if (command.remove->parsed()) {
        std::string why;
        WatchRuleStore store(stateFolderOf(command));
        if (store.remove(command.name, why) != WatchRuleStore::Change::Done) {
            std::cerr << "watch remove: " << why << '\n';
            return 1;
        }
        return 0;
    }
    if (command.list->parsed()) return listRules(command);
    if (!checkDeliveries(command)) return kUsageError;
    if (command.test->parsed()) return testDeliveries(command, endpoints);
    if (command.run->parsed()) return runPoller(command, endpoints);
    // Reached only when no watch subcommand was dispatched.
    return kUsageError;
}
