// trovelin-relay: answers the permanent addresses with a redirect to the room's live address,
// serves the rooms' streams through itself, and playlists of the category for IPTV apps.
#include <sys/resource.h>
#include <CLI/CLI.hpp>
#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

#include <unistd.h>
#include <string>
#include <thread>

#include "files/StateFolder.h"
#include "hls/UpstreamRequest.h"
#include "http/HttpRequest.h"
#include "http/PlainUrl.h"
#include "relay/Relay.h"
#include "relay/access/KeyCommand.h"
#include "relay/server/AccessLog.h"
#include "relay/server/HttpServer.h"
#include "relay/tuner/SsdpResponder.h"
#include "relay/tuner/TunerDiscovery.h"
#include "service/PageRange.h"
#include "text/Charset.h"
#include "watch/HttpDeliveries.h"

namespace {

// The exit status for every bad option or value, the same as a parse error. Failing to listen
// exits with 1 instead.
constexpr int kUsageError = 2;

// "HOST:PORT", the host an IP address (IPv6 in brackets).
bool splitListen(const std::string& listen, std::string& host, int& port) {
    // The last colon splits host from port, so an IPv6 host keeps its own colons: "[::1]:8866"
    // gives host ::1 and port 8866. A colon at index 0 means there is no host and fails.
    const std::size_t colon = listen.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    host = listen.substr(0, colon);
    // Brackets are stripped only when something lies between them, so "[]" stays as it is.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    try {
        std::size_t used = 0;
        const std::string portText = listen.substr(colon + 1);
        // stoi throws when there are no digits or the value overflows, and that is caught below.
        // used must reach the end, so "8866x" fails. Port 0 passes this check.
        port = std::stoi(portText, &used);
        return used == portText.size() && port >= 0 && port <= 65535;
    } catch (...) {
        return false;
    }
}

// A relay may hold thousands of connections: the soft descriptor limit (often 1024) goes up
// to the hard one, as far as 65536.
void raiseDescriptorLimit() {
    rlimit limit{};
    // If the limits cannot be read, they are left as they are.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    // The target is the hard limit, capped at 65536: a hard limit of 1048576 gives 65536, and a
    // hard limit of 4096 gives 4096.
    const rlim_t wanted = std::min<rlim_t>(limit.rlim_max, 65536);
    // A soft limit already at or above the target is never lowered. The result of setrlimit is not
    // checked.
    if (limit.rlim_cur >= wanted) return;
    limit.rlim_cur = wanted;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

std::chrono::milliseconds millisecondsOf(double seconds) {
    // Truncates toward zero: 0.0105 seconds gives 10 ms.
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

bool isLoopbackHost(const std::string& host) {
    return host.rfind("127.", 0) == 0 || host == "::1" || host == "localhost";
}

}  // namespace

// Options are declared over defaults taken from RelayConfig and then parsed. Each value is
// checked, and the first bad one exits with 2. The values are copied into config before the relay
// is built, and the servers, discovery and SSDP start in that order.
int main(int argc, char** argv) {
    CLI::App app{
        "Trovelin relay: makes the permanent addresses http://HOST:8866/dl/yy1.php?t=ROOM "
        "play, serves each room's stream through itself at http://HOST:8866/live/ROOM.m3u8, and "
        "/playlist.m3u for IPTV apps"};
    app.set_version_flag("--version", std::string("trovelin-relay ") + TROVELIN_VERSION);
    RelayConfig config;
    std::string listen = "127.0.0.1:8866";
    std::string hlsHost = config.endpoints.hlsHost;
    std::string pageHost = config.endpoints.pageHost;
    int cacheSeconds = 30;
    int playlistSeconds = 300;
    // At least two threads, since hardware_concurrency may report 0.
    int threads = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
    // Cache sizes are offered and taken in MiB and shifted back to bytes after parsing: 64 MiB is
    // 64 << 20 = 67108864 bytes.
    int cacheMegabytes = static_cast<int>(config.cacheBytes >> 20);
    long upstreamTimeout = 20;
    double readTimeout = 30;
    double writeTimeout = 60;
    int segmentCacheMegabytes = static_cast<int>(config.hls.segmentCacheBytes >> 20);
    std::string secretFile;
    ServerLimits limits;
    app.add_option("--listen", listen, "Address and port to listen on (0.0.0.0:8866 for a LAN)")
        ->capture_default_str();
    app.add_option("--hls-host", hlsHost, "HLS interface host[:port]")->capture_default_str();
    app.add_option("--page-host", pageHost, "Category interface host[:port]")
        ->capture_default_str();
    app.add_option("--public-url", config.publicUrl,
                   "Base URL written into playlists, e.g. http://tv.lan:8866 (default: the "
                   "Host the client asked for)");
    app.add_option("--name", config.ownNames,
                   "Another name of this relay (a LAN DNS name) for its lists, status and "
                   "changes; its addresses, host name and --public-url are known (repeatable)");
    app.add_option("--cache-seconds", cacheSeconds,
                   "How long a room's address is reused (0: no cache)")
        ->check(CLI::Range(0, 86400))
        ->capture_default_str();
    app.add_option("--playlist-seconds", playlistSeconds,
                   "How long a fetched category page is reused")
        ->check(CLI::Range(0, 86400))
        ->capture_default_str();
    app.add_option("--max-upstream", config.maxUpstream,
                   "Rooms resolved at once across all clients")
        ->check(CLI::Range(1, 1024))
        ->capture_default_str();
    app.add_option("--client-upstream", config.clientUpstream,
                   "Rooms one client may have resolved at once; its others wait their turn")
        ->check(CLI::Range(1, 1024))
        ->capture_default_str();
    app.add_option("--client-rate", config.clientRate,
                   "New upstream requests per second one client may cause; cached answers are "
                   "free (0: no limit)")
        ->check(CLI::Range(0.0, 1e6))
        ->capture_default_str();
    app.add_option("--client-burst", config.clientBurst,
                   "New upstream requests one client may cause at once")
        ->check(CLI::Range(1.0, 1e6))
        ->capture_default_str();
    app.add_option("--trusted-proxy", limits.trustedProxies,
                   "Address of a balancer whose X-Forwarded-For names the client (repeatable)");
    app.add_option("--max-page", config.maxPage, "Highest category page served")
        ->check(CLI::Range(1, 100000))
        ->capture_default_str();
    app.add_option("--cache-mb", cacheMegabytes, "Memory for cached rooms, in MiB")
        ->check(CLI::Range(1, 65536))
        ->capture_default_str();
    app.add_option("--upstream-timeout", upstreamTimeout,
                   "Seconds one exchange with the service may take in all")
        ->check(CLI::Range(1L, 3600L))
        ->capture_default_str();
    app.add_option("--max-connections", limits.maxConnections,
                   "Open connections at most (default: the descriptor limit less a reserve)");
    app.add_option("--read-timeout", readTimeout,
                   "Seconds for a request head to arrive, and for an idle keep-alive connection")
        ->check(CLI::Range(0.01, 3600.0))
        ->capture_default_str();
    app.add_option("--write-timeout", writeTimeout,
                   "Seconds a client may take to read an answer before it is dropped")
        ->check(CLI::Range(0.01, 3600.0))
        ->capture_default_str();
    app.add_option("--segment-cache-mb", segmentCacheMegabytes,
                   "Memory for media kept for a room's other viewers, in MiB (0: none)")
        ->check(CLI::Range(0, 65536))
        ->capture_default_str();
    app.add_option("--max-streams", config.hls.maxFetches,
                   "Media fetches from the CDN at once, across all clients")
        ->check(CLI::Range(1, 4096))
        ->capture_default_str();
    app.add_option("--upstream-header", config.hls.headerLines,
                   "\"Name: value\" sent to the CDN with every stream request, e.g. a Referer "
                   "(repeatable)");
    // The option is kept as a pointer so that --secret-file can exclude it.
    auto* secret = app.add_option("--secret", config.hls.secret,
                                  "Key that signs /live/ addresses, shared by a fleet of relays "
                                  "(default: a random key per run)");
    app.add_option("--secret-file", secretFile, "Read the --secret key from this file instead")
        ->excludes(secret)
        ->check(CLI::ExistingFile);
    app.add_option("--web-root", config.webRoot,
                   "Folder of the web player's files (default: PREFIX/share/trovelin/web beside "
                   "the program, or the build tree's)")
        ->check(CLI::ExistingDirectory);
    std::string recordDir;
    std::string stateDir;
    std::string recordSplit = "programme";
    long minFreeMb = 1024;
    app.add_option("--record-dir", recordDir,
                   "Record rooms into this folder on request (POST /record/ROOM); without it the "
                   "relay records nothing");
    app.add_option("--state-dir", stateDir,
                   "Folder for what the relay keeps across restarts (default "
                   "$XDG_STATE_HOME/trovelin)");
    app.add_option("--allow-recording-from", config.recordingNetworks,
                   "A network (CIDR) beyond this machine whose clients may start and stop "
                   "recordings (repeatable)");
    app.add_option("--record-split", recordSplit,
                   "programme (where the title changes), a time (30m), a size (2GB) or none")
        ->capture_default_str();
    app.add_option("--record-name", config.recording.options.nameTemplate,
                   "File name: {title} {room} {streamer} {part} {start:%Y-%m-%d %H.%M}")
        ->capture_default_str();
    app.add_option("--record-format", config.recording.options.format, "ts, mkv or mp4")
        ->check(CLI::IsMember({"ts", "mkv", "mp4"}))
        ->capture_default_str();
    app.add_option("--min-free-mb", minFreeMb, "Recordings stop below this free space")
        ->check(CLI::Range(0L, 100000000L))
        ->capture_default_str();
    // 0 turns discovery off, as checked where discovery is started.
    int discoveryPort = 65001;
    std::string tunerPages = "1-16";
    app.add_option("--tuners", config.tuners,
                   "Channel streams at once for media servers (HDHomeRun); 0 turns the tuner off")
        ->check(CLI::Range(0, 64))
        ->capture_default_str();
    app.add_option("--tuner-name", config.tunerName, "The tuner's FriendlyName")
        ->capture_default_str();
    app.add_option("--tuner-pages", tunerPages, "Category pages the tuner's lineup covers")
        ->capture_default_str();
    app.add_option("--discovery-port", discoveryPort, "UDP port of HDHomeRun discovery (0: off)")
        ->check(CLI::Range(0, 65535))
        ->capture_default_str();
    double watchSeconds = 60;
    bool noDesktopNotices = false;
    app.add_option("--watch-seconds", watchSeconds,
                   "How often watch rules look at the pages they need (±20 %)")
        ->check(CLI::Range(5.0, 86400.0))
        ->capture_default_str();
    app.add_option("--watch-rate", config.watchRate,
                   "The most page requests a minute the watch rules make")
        ->check(CLI::Range(1, 600))
        ->capture_default_str();
    app.add_option("--webhook", config.webhooks,
                   "POST each watch event as JSON to this URL (repeatable)");
    app.add_option("--ntfy", config.ntfyTopics,
                   "Send each watch event to this ntfy topic URL (repeatable)");
    app.add_flag("--no-desktop-notices", noDesktopNotices,
                 "No notices on the desktop, even in a desktop session");
    std::string keysFile;
    std::string adminKeyFile;
    std::string tunerKey;
    bool open = false;
    app.add_option("--keys", keysFile,
                   "Viewer keys (trovelin-relay key add): every request but /healthz needs one");
    app.add_option("--admin-key-file", adminKeyFile,
                   "The admin key, first line (default: made at first start in the state folder)")
        ->check(CLI::ExistingFile);
    app.add_option("--allow", config.allowNetworks,
                   "A network (CIDR) whose clients may use the relay; others get 403 (repeatable)");
    app.add_flag("--open", open, "Listen beyond this machine with neither keys nor --allow");
    app.add_option("--tuner-key", tunerKey,
                   "The key (added with --for-tuner) the tuner's own port answers with");
    // 0 means the option was not given, since the option's range starts at 1.
    int tunerPort = 0;
    app.add_option("--tuner-port", tunerPort,
                   "With --tuner-key: the tuner's own port, its face alone, the key taken as given "
                   "(default: the listen port + 1)")
        ->check(CLI::Range(1, 65535));
    KeyCommand keyCommand;
    addKeyCommand(app, keyCommand);
    bool insecure = false;
    app.add_flag("--insecure", insecure,
                 "Do not check https certificates of the service, playlists and media");
    app.add_option("--threads", threads, "Connection threads")
        ->check(CLI::Range(1, 256))
        ->capture_default_str();
    // Help and version go through app.exit and return its status. Any other parse error is printed
    // and returns 2.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return kUsageError;
    }
    // The key subcommand runs on its own and ends the program before any listen checks.
    if (keyCommand.parsed()) return runKeyCommand(keyCommand, keysFile);
    std::string host;
    int port = 0;
    if (!splitListen(listen, host, port)) {
        std::cerr << "--listen: expected HOST:PORT, e.g. 127.0.0.1:8866\n";
        return kUsageError;
    }
    while (!config.publicUrl.empty() && config.publicUrl.back() == '/') config.publicUrl.pop_back();
    if (!config.publicUrl.empty() && !isPlainHttpUrl(config.publicUrl)) {
        std::cerr << "--public-url: expected an http:// or https:// URL without blanks\n";
        return kUsageError;
    }
    // The host options are converted from UTF-8 to GBK before they go into the config.
    config.endpoints.hlsHost = utf8ToGbk(hlsHost);
    config.endpoints.pageHost = utf8ToGbk(pageHost);
    // fallbackHost gets the --listen text exactly as given, brackets included.
    config.fallbackHost = listen;
    config.cacheLifetime = std::chrono::seconds(cacheSeconds);
    config.playlistLifetime = std::chrono::seconds(playlistSeconds);
    config.cacheBytes = static_cast<std::size_t>(cacheMegabytes) << 20;
    config.hls.segmentCacheBytes = static_cast<std::size_t>(segmentCacheMegabytes) << 20;
    for (const std::string& line : config.hls.headerLines) {
        if (!isHeaderLine(line)) {
            std::cerr << "--upstream-header: expected \"Name: value\" on one line, got " << line
                      << '\n';
            return kUsageError;
        }
    }
    if (!secretFile.empty()) {
        std::ifstream in(secretFile, std::ios::binary);
        // Only the first line is read as the key. A file that is empty or cannot be read also
        // leaves the key empty and gets the error below.
        std::getline(in, config.hls.secret);
        if (config.hls.secret.empty()) {
            std::cerr << "--secret-file: the file's first line is empty\n";
            return kUsageError;
        }
    }
    limits.readTimeout = millisecondsOf(readTimeout);
    limits.writeTimeout = millisecondsOf(writeTimeout);
    for (const std::string& proxy : limits.trustedProxies) {
        if (!isIpAddress(proxy)) {
            std::cerr << "--trusted-proxy: expected an IP address, got " << proxy << '\n';
            return kUsageError;
        }
    }
    for (const std::string& network : config.recordingNetworks) {
        if (!isNetwork(network)) {
            std::cerr << "--allow-recording-from: expected a network such as 192.168.0.0/16, got "
                      << network << '\n';
            return kUsageError;
        }
    }
    if (!parseSplit(recordSplit, config.recording.options)) {
        std::cerr << "--record-split: programme, none, a time (90s, 30m, 2h) or a size (2GB)\n";
        return kUsageError;
    }
    // Recording and the rest of the relay share one state folder: --state-dir, or the default when
    // it is not given.
    config.recording.stateFolder =
        stateDir.empty() ? defaultStateFolder() : std::filesystem::path(stateDir);
    config.stateFolder = config.recording.stateFolder;
    if (const auto pages = parsePageRange(tunerPages)) {
        config.tunerPages = *pages;
    } else {
        std::cerr << "--tuner-pages: expected N or A-B\n";
        return kUsageError;
    }
    // Shifted in 64 bits, since the allowed maximum of 100000000 MiB is about 1.05e14 bytes.
    config.recording.minFreeBytes = static_cast<std::uint64_t>(minFreeMb) << 20;
    for (const std::string& network : config.allowNetworks) {
        if (!isNetwork(network)) {
            std::cerr << "--allow: expected a network such as 192.168.0.0/16, got " << network
                      << '\n';
            return kUsageError;
        }
    }
    // Nothing open by accident: beyond this machine the relay says who may use it.
    if (!isLoopbackHost(host) && keysFile.empty() && config.allowNetworks.empty() && !open) {
        std::cerr << "trovelin-relay: listening on " << listen
                  << " lets anyone who reaches it watch, record and change rules: give --keys "
                     "FILE (trovelin-relay key add), --allow CIDR, or --open to mean it\n";
        return kUsageError;
    }
    if (!keysFile.empty()) {
        config.keysFile = keysFile;
        if (!tunerKey.empty()) {
            // --tuner-key is only looked at when --keys is given. The named key must exist and
            // have a secret, and its secret, not its name, goes into the config.
            const std::optional<ViewerKey> key = AccessKeys(keysFile).named(tunerKey);
            if (!key || key->secret.empty()) {
                std::cerr << "--tuner-key: " << tunerKey
                          << " is no key of --keys added with --for-tuner\n";
                return kUsageError;
            }
            config.tunerKeySecret = key->secret;
        }
    }
    // An admin key is needed whenever keys are in use or an admin key file is given. An empty
    // result from loadAdminKey means failure, with the reason in why.
    if (!keysFile.empty() || !adminKeyFile.empty()) {
        std::string why;
        config.adminKey = loadAdminKey(adminKeyFile, config.recording.stateFolder, why);
        if (config.adminKey.empty()) {
            std::cerr << "trovelin-relay: " << why << '\n';
            return kUsageError;
        }
    }
    // Converted the same way as millisecondsOf: 60 seconds gives 60000 ms.
    config.watchInterval = std::chrono::milliseconds(static_cast<long long>(watchSeconds * 1000));
    config.desktopNotices = !noDesktopNotices;
    // Both URL lists are checked in one loop, and the pointer comparison picks which option the
    // error names.
    for (const auto* urls : {&config.webhooks, &config.ntfyTopics}) {
        for (const std::string& url : *urls) {
            if (!isDeliveryUrl(url)) {
                std::cerr << (urls == &config.webhooks ? "--webhook" : "--ntfy")
                          << ": expected an http:// or https:// URL, got " << url << '\n';
                return kUsageError;
            }
        }
    }
    if (!recordDir.empty()) {
        std::error_code error;
        // Errors from creating the folder are not checked here, because the write test that
        // follows fails for a folder that is missing or not writable.
        std::filesystem::create_directories(recordDir, error);
        if (::access(recordDir.c_str(), W_OK) != 0) {
            std::cerr << "--record-dir: cannot write to " << recordDir << '\n';
            return kUsageError;
        }
        config.recording.folder = recordDir;
    }
    // These process-wide settings are made before the relay and servers are built.
    setExchangeDeadline(upstreamTimeout);
    setCertificateChecks(!insecure);
    std::signal(SIGPIPE, SIG_IGN);  // a log reader that went away is no reason to end
    raiseDescriptorLimit();
    // With no --max-connections, the default is derived after the descriptor limit was raised,
    // together with the ceilings on upstream resolves, media fetches and playlist fetches.
    if (limits.maxConnections == 0)
        limits.maxConnections = defaultMaxConnections(config.maxUpstream + config.hls.maxFetches +
                                                      config.hls.maxPlaylistFetches);

    // Qt's D-Bus (desktop notices) wants an application object; no event loop runs on it.
    QCoreApplication qt(argc, argv);
    // Built only after every option has been checked. The server shares the relay, its stats and
    // the access log, which the relay also writes to.
    Relay service(config);
    AccessLog log(STDERR_FILENO);
    service.setAccessLog(&log);
    HttpServer server(service, service.stats(), host, port, threads, &log, limits);
    // A port already in use or a bad address ends with status 1, not the usage code.
    if (!server.listening()) {
        std::cerr << "trovelin-relay: cannot listen on " << listen << ": " << server.error()
                  << '\n';
        return 1;
    }
    server.handleSignals();
    // SIGHUP: the keys file is read again (it is also read again whenever it changes).
    std::signal(SIGHUP, [](int) { AccessKeys::requestReload(); });
    server.start();
    // IPv6 hosts are bracketed again for the printed address. server.port() gives the port
    // actually bound, which differs from --listen when that asked for 0.
    const std::string bound = (host.find(':') != std::string::npos ? "[" + host + "]" : host) +
                              ":" + std::to_string(server.port());
    std::cerr << "trovelin-relay: listening on " << bound << " (playlist: http://" << bound
              << "/playlist.m3u, web player: http://" << bound << "/), at most "
              << server.maxConnections() << " connections, web files from " << service.webRoot()
              << (insecure ? ", https certificates NOT checked (--insecure)" : "") << '\n';
    // With a tuner key, the tuner has a port of its own: a discovery answer's BaseURL is kept
    // by clients to 28 bytes ("http://255.255.255.255:65535"), with no room for /k/KEY.
    std::unique_ptr<HttpServer> tunerServer;
    int tunerFacing = server.port();
    // A second server is started only when there is a tuner key and tuners are on. It copies the
    // main limits, marks them tunerFace and runs one thread.
    if (!config.tunerKeySecret.empty() && config.tuners > 0) {
        ServerLimits tunerLimits = limits;
        tunerLimits.tunerFace = true;
        // The listen port + 1 unless given; when that one is taken, any: discovery tells it.
        const int wanted = tunerPort > 0 ? tunerPort : server.port() + 1;
        tunerServer = std::make_unique<HttpServer>(service, service.stats(), host, wanted, 1, &log,
                                                   tunerLimits);
        // A taken port falls back to port 0 only when --tuner-port was not given. A port given
        // explicitly must be bound, or the relay stops.
        if (!tunerServer->listening() && tunerPort == 0)
            tunerServer = std::make_unique<HttpServer>(service, service.stats(), host, 0, 1, &log,
                                                       tunerLimits);
        if (!tunerServer->listening()) {
            std::cerr << "trovelin-relay: cannot listen for the tuner on port " << wanted << ": "
                      << tunerServer->error() << "; give another with --tuner-port\n";
            // The main server and the relay are stopped before returning 1.
            server.stop();
            service.stop();
            return 1;
        }
        tunerServer->start();
        tunerFacing = tunerServer->port();
        std::cerr << "trovelin-relay: the tuner (key " << tunerKey << ") answers on port "
                  << tunerFacing << '\n';
    }
    std::unique_ptr<TunerDiscovery> discovery;
    std::unique_ptr<SsdpResponder> ssdp;
    // Discovery needs tuners and a nonzero port. A failed bind only prints a note, and the relay
    // carries on without it.
    if (config.tuners > 0 && discoveryPort > 0) {
        const TunerIdentity& identity = service.tunerIdentity();
        discovery = std::make_unique<TunerDiscovery>(
            host, discoveryPort, identity.deviceId,
            [&config, &identity, tunerFacing](const std::string& localHost) {
                // The address the asker reached, never --public-url: it must fit 28 bytes.
                const std::string base = "http://" + localHost + ":" + std::to_string(tunerFacing);
                // The reply is built for each asker from the local address it reached and
                // tunerFacing, copied after the tuner port is known. config and identity are
                // captured by reference, and both are declared before discovery, so they outlive
                // it.
                return DiscoverReply{identity.deviceId, config.tuners, base, base + "/lineup.json",
                                     identity.deviceAuth};
            },
            config.allowNetworks);
        if (!discovery->listening()) {
            std::cerr << "trovelin-relay: tuner discovery is off: UDP port " << discoveryPort
                      << ": " << discovery->error() << '\n';
        }
    }
    // SSDP only where there is a LAN to tell: a relay listening beyond loopback.
    if (config.tuners > 0 && !isLoopbackHost(host)) {
        const bool ownPort = tunerServer != nullptr;
        ssdp = std::make_unique<SsdpResponder>(
            [&config, tunerFacing, ownPort](const std::string& localHost) {
                return (!config.publicUrl.empty() && !ownPort
                            ? config.publicUrl
                            : "http://" + localHost + ":" + std::to_string(tunerFacing)) +
                       "/device.xml";
            },
            tunerUuid(service.tunerIdentity()), true, 1900, config.allowNetworks);
        if (!ssdp->listening()) {
            std::cerr << "trovelin-relay: SSDP is off: " << ssdp->error() << '\n';
        }
    }
    // Blocks until one of the signals the server set up to handle arrives.
    server.waitForSignal();
    setRequestsAborted(true);  // upstream requests in flight end now
    // The tuner server stops before the main server, and the relay is stopped last, after both
    // servers.
    if (tunerServer) tunerServer->stop();
    server.stop();
    service.stop();
    return 0;
}
