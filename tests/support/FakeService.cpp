#include "support/FakeService.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "support/Certificate.h"

namespace {

// mkdtemp fills in the XXXXXX part in place. An empty string means no directory was made.
std::string makeTempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "trovelin-cert-XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    return made ? std::string(made) : std::string();
}

int intParam(const httplib::Request& request, const char* name, int fallback) {
    // The fallback applies only when the parameter is absent. A present but non-numeric value
    // gives atoi's 0.
    if (!request.has_param(name)) return fallback;
    return std::atoi(request.get_param_value(name).c_str());
}

}  // namespace

static bool sameName(const std::string& a, const std::string& b) {
    // HTTP header names ignore case. The cast to unsigned char keeps tolower defined for bytes
    // above 127.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Gives the first matching header. An absent header and an empty one both give "", so hasHeader
// tells them apart.
std::string RecordedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (sameName(key, name)) return value;
    }
    return {};
}

bool RecordedRequest::hasHeader(const std::string& name) const {
    for (const auto& entry : headers) {
        if (sameName(entry.first, name)) return true;
    }
    return false;
}

FakeService::FakeService(bool https) : https_(https) {
    if (https) {
        // cert.pem and key.pem are written into a fresh temporary folder, which the destructor
        // removes.
        certDir_ = makeTempDir();
        writeSelfSignedCertificate(certDir_);
        server_ = std::make_unique<httplib::SSLServer>((certDir_ + "/cert.pem").c_str(),
                                                       (certDir_ + "/key.pem").c_str());
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    // Enough threads to answer many slow requests at once, as the real service does.
    server_->new_task_queue = [] { return new httplib::ThreadPool(64); };
    installRoutes();
    // Any free port is taken and kept for hostPort and baseUrl.
    port_ = server_->bind_to_any_port("127.0.0.1");
    // Listening runs on its own thread. The loop below waits for it, so a test's first request
    // cannot arrive before the server is up.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeService::~FakeService() {
    // Set before stop, so handlers sleeping in sleepUnlessStopping give up within about 10 ms and
    // the join can finish.
    stopping_ = true;
    server_->stop();
    if (thread_.joinable()) thread_.join();
    if (!certDir_.empty()) std::filesystem::remove_all(certDir_);
}

std::string FakeService::hostPort() const { return "127.0.0.1:" + std::to_string(port_); }

std::string FakeService::baseUrl() const { return (https_ ? "https://" : "http://") + hostPort(); }

void FakeService::setRoomAnswer(const std::string& room, const std::string& body) {
    std::lock_guard lock(mutex_);
    rooms_[room] = body;
}

void FakeService::setHugeRoomAnswer(const std::string& room, std::size_t bytes) {
    std::lock_guard lock(mutex_);
    hugeRooms_[room] = bytes;
}

// A simulated live stream: the newest segment number is worked out from the time since `started`,
// unless the stream is stalled or ended.
struct FakeService::LiveStream {
    using Clock = std::chrono::steady_clock;
    std::vector<std::string> segments;
    std::string init;  // fragmented MP4 when set
    int segmentMs = 1000;
    int window = 4;
    Clock::time_point started = Clock::now();
    long long base = 100;  // the number of the segment at `started`
    // While now is before stalledUntil, newest stays at stalledAt.
    Clock::time_point stalledUntil{};
    long long stalledAt = -1;
    // From this point on, endedAt is the last segment, and the playlist ends.
    long long endedAt = -1;
    // Part of every playlist and segment address. A request with an older token gets 404.
    int token = 1;
    // Segment numbers that fail once with 500 and are then served.
    std::set<long long> failOnce;
    // Requests per segment number, including refused ones.
    std::map<long long, int> requests;

    // Under the service's lock.
    long long clockSequence() const {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
        // With base 100 and segmentMs 1000, 2500 ms after the start gives 100 + 2 = 102.
        return base + elapsed / segmentMs;
    }
    // An end outranks a stall. After a stall, the clock number returns at once: stalled at 103 for
    // 3 s, the next call gives about 106, so the skipped segments appear together.
    long long newest() {
        if (endedAt >= 0) return endedAt;
        if (Clock::now() < stalledUntil) return stalledAt;
        return clockSequence();
    }
};

// The caller must hold mutex_. Gives null for a room with no live stream.
std::shared_ptr<FakeService::LiveStream> FakeService::liveStreamOf(const std::string& room) const {
    const auto found = live_.find(room);
    return found == live_.end() ? nullptr : found->second;
}

void FakeService::setLiveStream(const std::string& room, std::vector<std::string> segments,
                                int segmentMs, int window) {
    // Built outside the lock. Replacing a room's stream restarts its clock at base 100 with token
    // 1.
    auto stream = std::make_shared<LiveStream>();
    stream->segments = std::move(segments);
    stream->segmentMs = segmentMs;
    stream->window = window;
    std::lock_guard lock(mutex_);
    live_[room] = stream;
}

void FakeService::setLiveInit(const std::string& room, std::string init) {
    std::lock_guard lock(mutex_);
    // Does nothing for a room without a live stream, so call it after setLiveStream.
    if (const auto stream = liveStreamOf(room)) stream->init = std::move(init);
}

void FakeService::stallLiveStream(const std::string& room, int ms) {
    std::lock_guard lock(mutex_);
    if (const auto stream = liveStreamOf(room)) {
        // Freezes at the current newest, so a second stall during the first keeps the same number.
        stream->stalledAt = stream->newest();
        stream->stalledUntil = LiveStream::Clock::now() + std::chrono::milliseconds(ms);
    }
}

void FakeService::failLiveSegmentOnce(const std::string& room, long long sequence) {
    std::lock_guard lock(mutex_);
    // Affects only the next request for that number. Later requests are served.
    if (const auto stream = liveStreamOf(room)) stream->failOnce.insert(sequence);
}

void FakeService::expireLiveAddress(const std::string& room) {
    std::lock_guard lock(mutex_);
    // Playlists and segments under earlier addresses now answer 404 "gone". The room answer names
    // the new token.
    if (const auto stream = liveStreamOf(room)) ++stream->token;
}

void FakeService::restartLiveStream(const std::string& room, long long from) {
    std::lock_guard lock(mutex_);
    if (const auto stream = liveStreamOf(room)) {
        // Numbering starts again at `from` as of now. Because oldest never goes below base, the
        // window starts again at `from`.
        stream->started = LiveStream::Clock::now();
        stream->base = from;
    }
}

void FakeService::endLiveStream(const std::string& room) {
    std::lock_guard lock(mutex_);
    // The playlist stays at this number and gains an end marker.
    if (const auto stream = liveStreamOf(room)) stream->endedAt = stream->newest();
}

long long FakeService::liveSequence(const std::string& room) const {
    std::lock_guard lock(mutex_);
    const auto stream = liveStreamOf(room);
    // -1 when the room has no live stream.
    return stream ? stream->newest() : -1;
}

std::map<long long, int> FakeService::liveSegmentRequests(const std::string& room) const {
    std::lock_guard lock(mutex_);
    const auto stream = liveStreamOf(room);
    // A copy, taken under the lock, so the caller can read it while requests go on.
    return stream ? stream->requests : std::map<long long, int>{};
}

void FakeService::setPageAnswer(int page, const std::string& body) {
    std::lock_guard lock(mutex_);
    pages_[page] = body;
}

void FakeService::setPageStatus(int page, int status) {
    std::lock_guard lock(mutex_);
    // Status 0 means no override: the page handler then answers normally.
    pageStatus_[page] = status;
}

int FakeService::pageRequests(int page) const {
    std::lock_guard lock(mutex_);
    const auto found = pageRequests_.find(page);
    // 0 for a page never asked for.
    return found == pageRequests_.end() ? 0 : found->second;
}

namespace {

// A URL as the service writes it inside a JSON string: every slash escaped.
std::string escapedUrl(std::string url) {
    for (std::size_t at = url.find('/'); at != std::string::npos; at = url.find('/', at + 2)) {
        url.insert(at, "\\");
    }
    return url;
}

// The HLS interface's answer naming this address.
std::string hlsAnswer(const std::string& url) {
    // A JSONP call with code 0 carrying the stream address.
    return "jsonp3({\"hls\":\"" + escapedUrl(url) + "\",\"code\":0})";
}

}  // namespace

void FakeService::setRoomLive(const std::string& room) {
    // Points the room at this server's /live/ROOM.m3u8, whose answer setStreamAnswer can shape.
    setRoomAnswer(room, hlsAnswer(liveUrlOf(room)));
}

void FakeService::setRoomAddress(const std::string& room, const std::string& url) {
    setRoomAnswer(room, hlsAnswer(url));
}

void FakeService::setAllRoomsAddress(const std::string& url) {
    std::lock_guard lock(mutex_);
    allRoomsAddress_ = url;
}

void FakeService::setMediaFile(const std::string& path, std::string bytes,
                               std::string contentType) {
    std::lock_guard lock(mutex_);
    // The bytes are held through a shared pointer to const, so the handler copies only the pointer
    // under the lock and sends after unlocking. Replacing a file leaves responses already under
    // way on the old bytes.
    media_[path] =
        MediaFile{std::make_shared<const std::string>(std::move(bytes)), std::move(contentType)};
}

int FakeService::requestsFor(const std::string& path) const {
    std::lock_guard lock(mutex_);
    int count = 0;
    for (const RecordedRequest& request : requests_) {
        // The query is cut off before comparing. With no '?', find gives npos and the whole target
        // is used.
        if (request.target.substr(0, request.target.find('?')) == path) ++count;
    }
    return count;
}

std::string FakeService::liveUrlOf(const std::string& room) const {
    return baseUrl() + "/live/" + room + ".m3u8";
}

void FakeService::setStreamAnswer(const std::string& room, int status, const std::string& body,
                                  int delayMs) {
    std::lock_guard lock(mutex_);
    // Sets the answer of /live/ROOM.m3u8: its status, its body and how long it waits first.
    streams_[room] = StreamAnswer{status, body, delayMs};
}

std::vector<RecordedRequest> FakeService::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void FakeService::clearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

std::string FakeService::escapedAddressOf(const std::string& room) {
    return escapedUrl(addressOf(room));
}

// An address on example.test that this server does not serve. Only its text is checked.
std::string FakeService::addressOf(const std::string& room) {
    return "http://cdn.example.test/live/" + room + ".m3u8";
}

void FakeService::record(const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
}

bool FakeService::sleepUnlessStopping(int ms) const {
    // Returns false as soon as stopping_ is seen, and true when the whole delay has passed.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (auto now = std::chrono::steady_clock::now(); now < until;
         now = std::chrono::steady_clock::now()) {
        if (stopping_) return false;
        // Short naps, so that a stop is seen soon, and none past the delay asked for.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            until - now, std::chrono::milliseconds(10)));
    }
    return true;
}

void FakeService::installRoutes() {
    using httplib::Request;
    using httplib::Response;
    httplib::Server& s = *server_;
    s.set_pre_routing_handler([this](const Request& request, Response& response) {
        // Every request is recorded, whatever route or refusal follows.
        RecordedRequest recorded{request.method, request.target, {}, request.body};
        for (const auto& header : request.headers) recorded.headers.push_back(header);
        record(recorded);
        // Counted while the answer is held back: that is when requests overlap, and the
        // count never lags behind a client that already has its answer.
        const int now = ++inFlight_;
        // Raises maxInFlight_ to `now` unless another thread has stored a higher count. A failed
        // compare_exchange_weak reloads `seen`, and the loop stops once `seen` is at least `now`.
        for (int seen = maxInFlight_;
             now > seen && !maxInFlight_.compare_exchange_weak(seen, now);) {
        }
        if (delayMs_ > 0) sleepUnlessStopping(delayMs_);
        --inFlight_;
        // Only the /hls/ and /mobyy/ routes go down. Media, live and control routes keep
        // answering.
        const bool serviceRoute =
            request.path.rfind("/hls/", 0) == 0 || request.path.rfind("/mobyy/", 0) == 0;
        if (down_ && serviceRoute) {
            response.status = 503;
            response.set_content("down", "text/plain");
            return httplib::Server::HandlerResponse::Handled;
        }
        // Unhandled hands the request on to the matching route.
        return httplib::Server::HandlerResponse::Unhandled;
    });
    s.Get(R"(/live/(\w+)\.m3u8)", [this](const Request& request, Response& res) {
        // The default is a bare playlist with the shared live delay. A set answer brings its own
        // delay instead.
        StreamAnswer answer{200, "#EXTM3U\n#EXT-X-VERSION:3\n", liveDelayMs_};
        {
            std::lock_guard lock(mutex_);
            const auto found = streams_.find(request.matches[1]);
            if (found != streams_.end()) answer = found->second;
        }
        // The wait happens after unlocking, so other requests are not held up.
        if (answer.delayMs > 0) sleepUnlessStopping(answer.delayMs);
        res.status = answer.status;
        res.set_content(answer.body, "application/vnd.apple.mpegurl");
    });

    s.Get(R"(/media/(.+))", [this](const Request& request, Response& res) {
        MediaFile file;
        {
            std::lock_guard lock(mutex_);
            const auto found = media_.find(request.matches[1]);
            if (found == media_.end()) {
                res.status = 404;
                res.set_content("no such file", "text/plain");
                return;
            }
            file = found->second;
        }
        // Sent only when mediaCors_ is on, so tests can check both with and without the header.
        if (mediaCors_) res.set_header("Access-Control-Allow-Origin", "*");
        const std::size_t total = file.bytes->size();
        // Counts responses still being sent. The releaser below lowers it once httplib is done
        // with the response, whether it ended well or not.
        ++mediaSending_;
        res.set_content_provider(
            total, file.contentType,
            [this, bytes = file.bytes](std::size_t offset, std::size_t length,
                                       httplib::DataSink& sink) {
                // Read for each piece, so a test can slow down or speed up a transfer already
                // under way.
                const int delay = mediaPieceDelayMs_;
                if (delay > 0 && !sleepUnlessStopping(delay)) return false;
                // At most 16 KiB per call. httplib calls again with the next offset, so 40000
                // bytes go as 16384, 16384 and 7232.
                const std::size_t piece = std::min<std::size_t>(16384, length);
                if (!sink.write(bytes->data() + offset, piece)) return false;
                mediaBytesSent_ += piece;
                return true;
            },
            [this](bool) { --mediaSending_; });
    });
    // /hop/2/x redirects to /hop/1/x, then /hop/0/x, then /media/x: N + 1 redirects, each keeping
    // the query string.
    s.Get(R"(/hop/(\d+)/(.+))", [](const Request& request, Response& res) {
        const int left = std::atoi(std::string(request.matches[1]).c_str());
        std::string to = left > 0 ? "/hop/" + std::to_string(left - 1) + "/" : "/media/";
        to += request.matches[2];
        if (!request.params.empty()) to += request.target.substr(request.target.find('?'));
        res.set_redirect(to, 302);
    });

    // The second path part is matched but not used.
    s.Get(R"(/hls/new/get/([^/]*)/([^/]*)/1200)", [this](const Request& request, Response& res) {
        const std::string room = request.matches[1];
        std::string body;
        {
            std::lock_guard lock(mutex_);
            const auto huge = hugeRooms_.find(room);
            // A huge answer outranks everything else for the room.
            if (huge != hugeRooms_.end()) {
                const std::size_t total = huge->second;
                // Sends `total` bytes of 'x' in 16 KiB pieces, made as they go, so size costs no
                // memory. streamed_ counts what went out.
                res.set_content_provider(
                    total, "application/javascript",
                    [this, total](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                        const std::string piece(std::min<std::size_t>(16384, total - offset), 'x');
                        if (!sink.write(piece.data(), piece.size())) return false;
                        streamed_ += piece.size();
                        return true;
                    });
                return;
            }
            const auto found = rooms_.find(room);
            // Order of precedence: a live stream, then the room's set answer, then the address for
            // all rooms, then the live or CDN address.
            if (const auto stream = liveStreamOf(room)) {
                body = hlsAnswer(baseUrl() + "/stream/" + room + "/" +
                                 std::to_string(stream->token) + "/index.m3u8");
            } else if (found != rooms_.end()) {
                body = found->second;
            } else if (!allRoomsAddress_.empty()) {
                body = hlsAnswer(allRoomsAddress_);
            } else {
                body = hlsAnswer(allRoomsLive_ ? liveUrlOf(room) : addressOf(room));
            }
        }
        res.set_content(body, "application/javascript; charset=utf-8");
    });
    s.Get(R"(/stream/(\w+)/(\d+)/(index\.m3u8|init\.mp4|seg-(\d+)\.(?:ts|m4s)))",
          [this](const Request& request, Response& res) {
              std::lock_guard lock(mutex_);
              const auto stream = liveStreamOf(request.matches[1]);
              // A wrong token, an unknown room or a stream with no segments all give 404.
              if (!stream || std::stoi(request.matches[2]) != stream->token ||
                  stream->segments.empty()) {
                  res.status = 404;
                  res.set_content("gone", "text/plain");
                  return;
              }
              const long long newest = stream->newest();
              // With newest 110 and window 4, oldest is 107. Just after a restart from 200 with
              // newest 200, base keeps it at 200.
              const long long oldest = std::max(stream->base, newest - stream->window + 1);
              const bool fragmented = !stream->init.empty();
              if (request.matches[3] == "init.mp4") {
                  if (fragmented) {
                      res.set_content(stream->init, "video/mp4");
                  } else {
                      res.status = 404;
                  }
                  return;
              }
              if (request.matches[3] == "index.m3u8") {
                  std::string body = std::string("#EXTM3U\n#EXT-X-VERSION:") +
                                     (fragmented ? "7" : "3") + "\n#EXT-X-TARGETDURATION:" +
                                     std::to_string((stream->segmentMs + 999) / 1000) +
                                     "\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string(oldest) + "\n";
                  // Version 7 and EXT-X-MAP go together for fragmented MP4.
                  if (fragmented) body += "#EXT-X-MAP:URI=\"init.mp4\"\n";
                  for (long long sequence = oldest; sequence <= newest; ++sequence) {
                      // std::to_string prints six decimals: 1000 ms gives "1.000000".
                      body += "#EXTINF:" + std::to_string(stream->segmentMs / 1000.0) + ",\nseg-" +
                              std::to_string(sequence) + (fragmented ? ".m4s\n" : ".ts\n");
                  }
                  if (stream->endedAt >= 0) body += "#EXT-X-ENDLIST\n";
                  res.set_content(body, "application/vnd.apple.mpegurl");
                  return;
              }
              const long long sequence = std::stoll(request.matches[4]);
              // Counted before any refusal, so early requests and failed ones show up too.
              ++stream->requests[sequence];
              // Served a while after it left the window, as a CDN does; never before it is listed.
              if (sequence > newest || sequence < oldest - 3) {
                  res.status = 404;
                  return;
              }
              // erase removes the number, so only the first request for it fails.
              if (stream->failOnce.erase(sequence) > 0) {
                  res.status = 500;
                  return;
              }
              const std::string& bytes =
                  stream->segments[static_cast<std::size_t>(sequence) % stream->segments.size()];
              res.set_content(bytes, fragmented ? "video/iso.segment" : "video/mp2t");
          });
    // For whole-program figures: the switches of a live stream, by request.
    s.Get(R"(/control/stall/(\w+))", [this](const Request& request, Response& res) {
        // Without ms, the stall lasts 0 ms and does nothing visible.
        stallLiveStream(request.matches[1], intParam(request, "ms", 0));
        res.set_content("stalled\n", "text/plain");
    });
    s.Get(R"(/control/requests/(\w+))", [this](const Request& request, Response& res) {
        std::string body;
        for (const auto& [sequence, count] : liveSegmentRequests(request.matches[1])) {
            body += std::to_string(sequence) + " " + std::to_string(count) + "\n";
        }
        res.set_content(body, "text/plain");
    });
    s.Get("/mobyy/module/other/pnk1/448764", [this](const Request& request, Response& res) {
        // A missing page parameter counts as page 0.
        const int page = intParam(request, "page", 0);
        std::string body = R"({"code":0,"data":{"data":[]}})";
        {
            std::lock_guard lock(mutex_);
            ++pageRequests_[page];
            const auto status = pageStatus_.find(page);
            // A set status is answered before any page body and stays until it is set back to 0.
            if (status != pageStatus_.end() && status->second != 0) {
                res.status = status->second;
                res.set_content("slow down\n", "text/plain");
                return;
            }
            const auto found = pages_.find(page);
            if (found != pages_.end()) body = found->second;
        }
        res.set_content(body, "application/json; charset=utf-8");
    });
    // For trying things by hand: a page's answer, and a status answered instead of it.
    s.Post(R"(/control/page/(\d+))", [this](const Request& request, Response& res) {
        // The raw request body becomes the page's answer.
        setPageAnswer(std::stoi(request.matches[1]), request.body);
        res.set_content("set\n", "text/plain");
    });
    s.Get(R"(/control/page-status/(\d+))", [this](const Request& request, Response& res) {
        setPageStatus(std::stoi(request.matches[1]), intParam(request, "status", 0));
        res.set_content("set\n", "text/plain");
    });
    s.Get("/redirect", [](const Request& request, Response& res) {
        // Without `to`, the redirect target is empty. The code parameter defaults to 302.
        res.set_redirect(request.get_param_value("to"), intParam(request, "code", 302));
        res.set_content("moved", "text/plain");
    });
    s.Get(R"(/status/(\d+))", [](const Request& request, Response& res) {
        res.status = std::atoi(std::string(request.matches[1]).c_str());
        res.set_content("status body", "text/plain");
    });
    s.Get("/cookies", [](const Request&, Response& res) {
        // Three separate Set-Cookie headers are sent. The last one has the value "deleted".
        res.set_header("Set-Cookie", "a=1; path=/");
        res.set_header("Set-Cookie", "b=2");
        res.set_header("Set-Cookie", "gone=deleted; path=/");
        res.set_content("cookies", "text/plain");
    });
    s.Get("/bytes", [](const Request& request, Response& res) {
        const int n = intParam(request, "n", 0);
        std::string body(static_cast<std::size_t>(n), 'x');
        // Every 1000th byte is a letter, cycling from 'A': byte 0 is 'A', 1000 is 'B', 26000 is
        // 'A' again. A misplaced range shows in the letters.
        for (int i = 0; i < n; i += 1000) body[static_cast<std::size_t>(i)] = 'A' + (i / 1000) % 26;
        res.set_content(body, "application/octet-stream");
    });
    s.Get("/chunked", [](const Request& request, Response& res) {
        const int pieces = intParam(request, "pieces", 3);
        const int size = intParam(request, "size", 10);
        res.set_chunked_content_provider(
            "text/plain", [pieces, size, sent = 0](std::size_t, httplib::DataSink& sink) mutable {
                // After `pieces` chunks of `size` bytes each ('a', 'b', …), done() ends the
                // chunked body.
                if (sent == pieces) {
                    sink.done();
                    return true;
                }
                const std::string piece(static_cast<std::size_t>(size),
                                        static_cast<char>('a' + sent % 26));
                ++sent;
                return sink.write(piece.data(), piece.size());
            });
    });
    s.Get("/stall", [this](const Request& request, Response& res) {
        const int after = intParam(request, "after", 5);
        // Promises `after` + 100 bytes but sends only the first `after`, then waits up to a minute
        // and fails. With after=5, a client sees 5 's' bytes and then nothing.
        res.set_content_provider(
            static_cast<std::size_t>(after) + 100, "text/plain",
            [this, after](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (offset == 0) {
                    const std::string head(static_cast<std::size_t>(after), 's');
                    sink.write(head.data(), head.size());
                    return true;
                }
                sleepUnlessStopping(60000);
                return false;
            });
    });
    s.Get("/drop", [](const Request& request, Response& res) {
        const int after = intParam(request, "after", 5);
        // Like /stall, but the second call fails at once, so the body ends short with no wait.
        res.set_content_provider(static_cast<std::size_t>(after) + 100, "text/plain",
                                 [after](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     if (offset > 0) return false;  // closes the connection
                                     const std::string head(static_cast<std::size_t>(after), 'd');
                                     sink.write(head.data(), head.size());
                                     return true;
                                 });
    });
    s.Get("/trickle", [this](const Request& request, Response& res) {
        const int ms = intParam(request, "ms", 500);
        // One byte per `ms` milliseconds, ending only when the client leaves or the server stops.
        auto drip = [this, ms](std::size_t, httplib::DataSink& sink) {
            if (!sleepUnlessStopping(ms)) return false;
            return sink.write("t", 1);
        };
        if (intParam(request, "chunked", 0) != 0) {
            res.set_chunked_content_provider(
                "text/plain",
                [drip](std::size_t offset, httplib::DataSink& sink) { return drip(offset, sink); });
        } else {
            res.set_content_provider(
                std::size_t{1} << 20, "text/plain",
                [drip](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    return drip(offset, sink);
                });
        }
    });
    s.Get("/slow", [this](const Request& request, Response& res) {
        // Waits `ms` milliseconds, 1000 by default, then answers.
        sleepUnlessStopping(intParam(request, "ms", 1000));
        res.set_content("slow", "text/plain");
    });
    auto echo = [](const Request& request, Response& res) {
        // Echoes the method, the target with its query, and the body, so a test can see exactly
        // what arrived.
        res.set_content(request.method + " " + request.target + "\n" + request.body, "text/plain");
    };
    s.Get("/echo", echo);
    s.Post("/echo", echo);
    s.Put("/echo", echo);
    s.Delete("/echo", echo);
    s.Options("/echo", echo);
    s.Patch("/echo", echo);
}
