#include "relay/server/HttpServer.h"

#include <sys/resource.h>
#include <sys/socket.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/network_v4.hpp>
#include <boost/asio/ip/network_v6.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

#include "relay/server/AnswerHead.h"
#include "relay/server/BodyStream.h"
#include "relay/server/RequestTarget.h"
#include "text/ControlBytes.h"
#include "text/TextPrimitives.h"

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

using Executor = net::io_context::executor_type;
using Socket = net::basic_stream_socket<tcp, Executor>;
using Timer = net::basic_waitable_timer<std::chrono::steady_clock,
                                        net::wait_traits<std::chrono::steady_clock>, Executor>;

constexpr std::uint32_t kHeaderLimit = 16 * 1024;
constexpr std::uint64_t kBodyLimit = 64 * 1024;
constexpr auto kAcceptBackoff = std::chrono::milliseconds(100);
using Clock = std::chrono::steady_clock;

std::string_view toView(beast::string_view text) { return {text.data(), text.size()}; }

// Whether a Transfer-Encoding value ends in "chunked", the only coding a request body may end
// in; anything else leaves the body's length unknown (RFC 9112 section 6.3).
bool endsInChunked(std::string_view codings) {
    const std::size_t comma = codings.rfind(',');
    const std::string_view last =
        comma == std::string_view::npos ? codings : codings.substr(comma + 1);
    return equalsText(trimText(last), "chunked", true);
}

// The address a request comes from: the peer's, or, from a trusted balancer, the last one
// that balancer added to X-Forwarded-For.
std::string clientOf(const std::string& peer, std::string_view forwarded,
                     const std::set<std::string>& trusted) {
    if (forwarded.empty() || trusted.count(peer) == 0) return peer;
    const std::size_t comma = forwarded.rfind(',');
    const std::string last =
        trimText(comma == std::string_view::npos ? forwarded : forwarded.substr(comma + 1));
    beast::error_code error;
    const net::ip::address address = net::ip::make_address(last, error);
    return error ? peer : address.to_string();
}

// The connections open now and the cap; the accept loop pauses at the cap and the closing of
// a connection resumes it.
struct ConnectionGate {
    std::size_t max = 0;
    std::atomic<std::size_t> open{0};
    std::atomic<bool> paused{false};
    std::atomic<bool> stopping{false};  // no resuming once the accept loop is going away
    std::function<void()> resume;       // posts an accept to the accept loop
};

// The way into an event loop from other threads. Once the loop has ended, nothing more is
// posted to it: what was to run there is dropped where it is, so it may hold no connection.
class LoopDoor {
  public:
    explicit LoopDoor(Executor executor) : executor_(std::move(executor)) {}

    template <typename Handler>
    void post(Handler&& handler) {
        std::lock_guard lock(mutex_);
        if (open_) net::post(executor_, std::forward<Handler>(handler));
    }
    void shut() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }

  private:
    std::mutex mutex_;
    Executor executor_;
    bool open_ = true;
};

class Session;

// The sessions of one event loop, touched only on its thread. Every strong reference to a
// session lives on that thread too (its own pending operations, and the hold it keeps on
// itself while the service works on its request), so a session always ends there; other
// threads hold weak references and post back through the door.
struct LoopSessions {
    std::unordered_map<Session*, std::weak_ptr<Session>> live;
    bool closing = false;  // stop has begun: a session that starts now closes at once
};

// One connection. Every handler runs on its event loop's one thread, so no strand is needed;
// replies from worker threads come back through the loop's door. Every read and every write
// has a deadline.
class Session : public std::enable_shared_from_this<Session> {
  public:
    Session(Socket&& socket, RequestHandler& handler, RelayStats& stats, AccessLog* log,
            LoopSessions& sessions, std::shared_ptr<LoopDoor> door, ConnectionGate& gate,
            const ServerLimits& limits, const std::set<std::string>& trusted)
        : socket_(std::move(socket)),
          handler_(handler),
          stats_(stats),
          log_(log),
          sessions_(sessions),
          door_(std::move(door)),
          gate_(gate),
          limits_(limits),
          trusted_(trusted) {
        beast::error_code error;
        const tcp::endpoint peer = socket_.remote_endpoint(error);
        peer_ = error ? std::string("-") : peer.address().to_string();
        socket_.set_option(tcp::no_delay(true), error);
        stats_.connectionOpened();
    }

    ~Session() {
        sessions_.live.erase(this);
        stats_.connectionClosed();
        gate_.open.fetch_sub(1);
        if (!gate_.stopping.load() && gate_.paused.exchange(false)) gate_.resume();
    }

    bool overdue(Clock::time_point now) const { return !closed_ && deadline_ <= now; }

    void start() {
        sessions_.live.emplace(this, weak_from_this());
        if (sessions_.closing) return close();
        read();
    }

    // On the session's thread.
    void close() {
        closed_ = true;
        awaiting_.reset();  // the service's answer, if it still comes, finds nobody
        if (wait_) wait_->cancel();
        beast::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
    }

  private:
    // What every copy of one request's reply shares: whichever copy goes last, on whatever
    // thread, only posts back to the session's loop, and a reply never given closes the
    // connection there.
    struct PendingReply {
        std::weak_ptr<Session> session;
        std::shared_ptr<LoopDoor> door;
        std::thread::id loopThread;
        std::atomic<bool> replied{false};

        ~PendingReply() {
            if (replied.load()) return;
            door->post([weak = session] {
                if (const auto self = weak.lock()) self->close();
            });
        }
    };

    void read() {
        parser_.emplace();
        parser_->header_limit(kHeaderLimit);
        parser_->body_limit(kBodyLimit);
        deadline_ = Clock::now() + limits_.readTimeout;
        http::async_read(socket_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code error, std::size_t) {
                             self->onRead(error);
                         });
    }

    void onRead(beast::error_code error) {
        if (error == http::error::end_of_stream || error == net::error::operation_aborted ||
            error == net::error::connection_reset || error == net::error::eof ||
            error == net::error::bad_descriptor) {
            return close();
        }
        keepAlive_ = false;
        head_ = false;
        if (error) {
            // Malformed or oversized: one answer, then the connection goes.
            method_ = target_ = "-";
            keyInPath_ = false;
            client_ = peer_;
            respond(textAnswer(400, "malformed request"));
            return;
        }
        const auto& request = parser_->get();
        method_ = std::string(request.method_string());
        // Read once, before the gate and the log see it: no spelling of a target slips a key
        // past either.
        std::string authority;
        target_ = normalisedTarget(toView(request.target()), authority);
        client_ = clientOf(peer_, toView(request["X-Forwarded-For"]), trusted_);
        const auto codings = request[http::field::transfer_encoding];
        if (!codings.empty() && !endsInChunked(toView(codings))) {
            respond(textAnswer(400, "a request body must end in the chunked coding"));
            return;
        }
        keepAlive_ = request.keep_alive();
        head_ = request.method() == http::verb::head;
        version11_ = request.version() >= 11;
        RelayRequest relayRequest;
        relayRequest.method = method_;
        takeTarget(relayRequest, target_);
        keyInPath_ = relayRequest.keyInPath;
        target_ = relayRequest.target;
        relayRequest.host =
            authority.empty() ? std::string(request[http::field::host]) : std::move(authority);
        relayRequest.client = client_;
        relayRequest.range = std::string(request[http::field::range]);
        relayRequest.origin = std::string(request[http::field::origin]);
        relayRequest.contentType = std::string(request[http::field::content_type]);
        relayRequest.authorization = std::string(request[http::field::authorization]);
        relayRequest.cookie = std::string(request[http::field::cookie]);
        relayRequest.body = std::move(parser_->get().body());
        relayRequest.tunerFace = limits_.tunerFace;
        deadline_ = Clock::time_point::max();  // the service bounds its own work
        // The session holds itself until the answer comes: the reply's copies, wherever the
        // service keeps them, hold only a weak reference.
        awaiting_ = shared_from_this();
        auto pending = std::make_shared<PendingReply>();
        pending->session = weak_from_this();
        pending->door = door_;
        pending->loopThread = std::this_thread::get_id();
        // The request's texts stay in the session until its answer is written.
        RelayReply reply = [pending](RelayResponse response) {
            if (pending->replied.exchange(true)) return;
            if (std::this_thread::get_id() == pending->loopThread) {
                // Answered at once, on this connection's own thread.
                if (const auto self = pending->session.lock()) self->respond(std::move(response));
                return;
            }
            pending->door->post(
                [weak = pending->session, response = std::move(response)]() mutable {
                    if (const auto self = weak.lock()) self->respond(std::move(response));
                });
        };
        try {
            handler_.handle(relayRequest, std::move(reply));
        } catch (const std::exception& e) {
            // Whatever went wrong ends this one request, never the relay; a reply the service
            // kept is spent, so it can never answer a later request.
            if (!pending->replied.exchange(true)) {
                respond(textAnswer(500, std::string("internal error: ") + e.what()));
            }
        } catch (...) {
            if (!pending->replied.exchange(true)) respond(textAnswer(500, "internal error"));
        }
    }

    // The one write path: every answer's head comes from one writer, and its body (at hand,
    // shared with other answers, or arriving over time) follows it.
    void respond(RelayResponse response) {
        // The hold ends here, on this thread; the write below holds the session from now on.
        const std::shared_ptr<Session> self = std::move(awaiting_);
        if (closed_ || answering_) return;
        answering_ = true;
        // A key in the path never reaches the log: its name does.
        if (keyInPath_) {
            target_ =
                "/k/" + (response.keyName.empty() ? std::string("-") : response.keyName) + target_;
        }
        BodyFraming framing;
        if (response.stream) {
            framing.length = response.streamLength;
            framing.chunked = response.streamLength < 0 && version11_;
            // An HTTP/1.0 client learns the end of a body of unknown length from the close.
            if (response.streamLength < 0 && !version11_) keepAlive_ = false;
        } else if (response.status != 204) {
            framing.length = static_cast<long long>(
                response.sharedBody ? response.sharedBody->size() : response.body.size());
        }
        writeAnswerHead(response, framing, keepAlive_, wire_);
        if (response.stream) return respondStreamed(std::move(response), framing.chunked);
        recordAnswer(response.status, response.upstreamMs, response.cached);
        deadline_ = Clock::now() + limits_.writeTimeout;
        const auto written = [self = shared_from_this()](beast::error_code error, std::size_t) {
            self->shared_.reset();
            self->answering_ = false;
            if (error || !self->keepAlive_) return self->close();
            self->read();
        };
        if (head_ || response.status == 204) {
            net::async_write(socket_, net::buffer(wire_), written);
        } else if (response.sharedBody) {
            // Written from where it is kept, not copied.
            shared_ = std::move(response.sharedBody);
            const std::array<net::const_buffer, 2> buffers{net::buffer(wire_),
                                                           net::buffer(*shared_)};
            net::async_write(socket_, buffers, written);
        } else {
            wire_ += response.body;
            net::async_write(socket_, net::buffer(wire_), written);
        }
    }

    // Counts the answer and writes its access log line; a streamed answer is recorded when
    // it ends, with the bytes it sent.
    void recordAnswer(int status, long long upstreamMs, bool cached, long long sentBytes = -1,
                      bool complete = true) {
        stats_.countAnswer(status);
        if (sentBytes >= 0) stats_.recordStream(sentBytes, complete);
        if (log_ != nullptr) {
            log_->write(client_, method_, target_, status, upstreamMs, cached, sentBytes, complete);
        }
    }

    // An answer whose body arrives while it is sent: each piece goes out as it comes, and the
    // session waits, without a deadline of its own, while the source has nothing new. What
    // goes out is what the head announced: never a byte past its length.
    void respondStreamed(RelayResponse response, bool chunked) {
        body_ = std::move(response.stream);
        offset_ = 0;
        announced_ = response.streamLength;
        chunked_ = chunked;
        streamStatus_ = response.status;
        streamUpstreamMs_ = response.upstreamMs;
        deadline_ = Clock::now() + limits_.writeTimeout;
        net::async_write(socket_, net::buffer(wire_),
                         [self = shared_from_this()](beast::error_code error, std::size_t) {
                             if (error) return self->endStream(false);
                             if (self->head_) return self->endStream(true);
                             self->pump();
                         });
    }

    void pump() {
        if (closed_) return endStream(false);
        BodyStream::Piece piece = body_->piece(offset_);
        if (piece.size > 0 && announced_ >= 0) {
            const auto left = static_cast<std::size_t>(announced_) - offset_;
            // More than was announced: the source lied. What fits goes out, then the close.
            if (left == 0) return endStream(false);
            piece.size = std::min(piece.size, left);
        }
        if (piece.size > 0) {
            deadline_ = Clock::now() + limits_.writeTimeout;
            const auto sent = [self = shared_from_this(), size = piece.size](
                                  beast::error_code error, std::size_t) {
                if (error) return self->endStream(false);
                self->offset_ += size;
                self->body_->consumed(self->offset_);
                self->pump();
            };
            const net::const_buffer data(piece.data, piece.size);
            if (!chunked_) return net::async_write(socket_, data, sent);
            char size[20];
            const int length = std::snprintf(size, sizeof size, "%zx\r\n", piece.size);
            chunkHead_.assign(size, static_cast<std::size_t>(length));
            const std::array<net::const_buffer, 3> buffers{net::buffer(chunkHead_), data,
                                                           net::buffer("\r\n", 2)};
            net::async_write(socket_, buffers, sent);
        } else if (piece.ended &&
                   (announced_ < 0 || offset_ == static_cast<std::size_t>(announced_))) {
            if (!chunked_) return endStream(true);
            deadline_ = Clock::now() + limits_.writeTimeout;
            net::async_write(socket_, net::buffer("0\r\n\r\n", 5),
                             [self = shared_from_this()](beast::error_code error, std::size_t) {
                                 self->endStream(!error);
                             });
        } else if (piece.ended || piece.failed) {
            endStream(false);  // the body is short: only a close tells the client so
        } else {
            waitForBytes();
        }
    }

    // While a stream waits for its source, a client that hangs up is seen at once: its tuner
    // slot, its fetch, are freed now, not when the next write fails a segment later.
    void watchForHangUp() {
        if (watchingHangUp_) return;
        watchingHangUp_ = true;
        socket_.async_wait(
            net::socket_base::wait_read, [self = shared_from_this()](beast::error_code error) {
                self->watchingHangUp_ = false;
                if (self->body_ == nullptr || error == net::error::operation_aborted) return;
                char byte = 0;
                const ssize_t peeked =
                    ::recv(self->socket_.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
                const bool gone =
                    error || peeked == 0 || (peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
                // Bytes waiting (a pipelined request) are left for the next read.
                if (!gone) return;
                self->closed_ = true;
                if (self->wait_) self->wait_->cancel();
            });
    }

    void waitForBytes() {
        watchForHangUp();
        deadline_ = Clock::time_point::max();  // upstream stalls have deadlines of their own
        if (!wait_) wait_.emplace(socket_.get_executor());
        wait_->expires_at(Timer::time_point::max());
        wait_->async_wait([self = shared_from_this()](beast::error_code) { self->pump(); });
        // The source wakes the session from its own thread, through the loop's door: only
        // the loop's thread ever turns the weak reference into a strong one.
        body_->whenBeyond(offset_, [weak = weak_from_this(), door = door_] {
            door->post([weak] {
                if (const auto self = weak.lock()) {
                    if (self->wait_) self->wait_->cancel();
                }
            });
        });
    }

    void endStream(bool sent) {
        if (body_ != nullptr) {
            body_.reset();  // the reader is gone: a fetch nobody else reads ends
            recordAnswer(streamStatus_, streamUpstreamMs_, false, static_cast<long long>(offset_),
                         sent);
        }
        answering_ = false;
        if (!sent || !keepAlive_ || closed_) return close();
        read();
    }

    Socket socket_;
    // When the read or write under way must be done by; the loop's sweep closes the connection
    // once it has passed (a timer per operation would cost more than the request).
    Clock::time_point deadline_ = Clock::time_point::max();
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::string wire_;  // a whole answer's bytes; its room is kept for the next one
    RequestHandler& handler_;
    RelayStats& stats_;
    AccessLog* log_;
    LoopSessions& sessions_;
    const std::shared_ptr<LoopDoor> door_;
    ConnectionGate& gate_;
    const ServerLimits& limits_;
    const std::set<std::string>& trusted_;
    std::string peer_;
    // The request being answered.
    std::string method_;
    std::string target_;
    std::string client_;
    bool keyInPath_ = false;  // the log writes the key's name in its place
    bool keepAlive_ = false;
    bool head_ = false;
    bool version11_ = true;
    bool closed_ = false;
    bool answering_ = false;             // an answer is being written
    std::shared_ptr<Session> awaiting_;  // held while the service works on the request
    // A streamed answer being sent.
    std::shared_ptr<BodyStream> body_;
    std::size_t offset_ = 0;
    long long announced_ = -1;
    int streamStatus_ = 0;
    long long streamUpstreamMs_ = -1;
    bool chunked_ = false;
    std::string chunkHead_;      // the size line of the chunk being written
    std::optional<Timer> wait_;  // cancelled when the source has more
    bool watchingHangUp_ = false;
    // A shared body being sent.
    std::shared_ptr<const std::string> shared_;
};

// Runs a loop until it returns; an exception that escapes a handler is reported and the loop
// goes on, so that one request's fault never ends the process.
void runLoop(net::io_context& io) {
    while (true) {
        try {
            io.run();
            return;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "trovelin-relay: handler failed: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "trovelin-relay: handler failed\n");
        }
    }
}

// One event loop with its thread and its sessions.
struct Loop {
    LoopSessions sessions;  // outlives the io context, whose queued handlers may hold sessions
    net::io_context io{1};
    std::shared_ptr<LoopDoor> door = std::make_shared<LoopDoor>(io.get_executor());
    std::optional<net::executor_work_guard<Executor>> work{io.get_executor()};
    std::thread thread;
    Timer sweep{io.get_executor()};

    // Every `every`, on the loop's thread, closes the connections whose read or write is
    // overdue: one timer for the loop instead of one for every operation.
    void sweepEvery(std::chrono::milliseconds every) {
        sweep.expires_after(every);
        sweep.async_wait([this, every](beast::error_code error) {
            if (error || sessions.closing) return;
            const Clock::time_point now = Clock::now();
            std::vector<std::shared_ptr<Session>> overdue;
            for (const auto& [raw, weak] : sessions.live) {
                if (auto session = weak.lock(); session && session->overdue(now))
                    overdue.push_back(std::move(session));
            }
            for (const auto& session : overdue) session->close();
            sweepEvery(every);
        });
    }

    // Closes every session on the loop's own thread, through the references it owns.
    void closeAll() {
        net::post(io, [this] {
            sessions.closing = true;
            sweep.cancel();
            std::vector<std::shared_ptr<Session>> open;
            for (const auto& [raw, weak] : sessions.live) {
                if (auto session = weak.lock()) open.push_back(std::move(session));
            }
            for (const auto& session : open) session->close();
            work.reset();
        });
    }
};

bool outOfDescriptors(const beast::error_code& error) {
    const int code = error.value();
    return error.category() == boost::system::system_category() &&
           (code == EMFILE || code == ENFILE || code == ENOBUFS || code == ENOMEM);
}

}  // namespace

bool isIpAddress(const std::string& text) {
    beast::error_code error;
    net::ip::make_address(text, error);
    return !error;
}

bool isNetwork(const std::string& text) {
    beast::error_code error;
    if (text.find(':') == std::string::npos) {
        net::ip::make_network_v4(text, error);
    } else {
        net::ip::make_network_v6(text, error);
    }
    return !error && text.find('/') != std::string::npos;
}

std::size_t defaultMaxConnections(int maxUpstream) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 65536;
    const auto descriptors = static_cast<std::size_t>(limit.rlim_cur);
    // Each upstream exchange may hold a few descriptors (socket, resolver, wake-up pair);
    // the loops, the log and the files want some more.
    const std::size_t reserve =
        std::min(descriptors / 2, 64 + 4 * static_cast<std::size_t>(std::max(0, maxUpstream)));
    return std::max<std::size_t>(1, descriptors - reserve);
}

class HttpServer::Impl {
  public:
    Impl(RequestHandler& handler, RelayStats& stats, const std::string& host, int port, int threads,
         AccessLog* log, ServerLimits limits)
        : handler_(handler),
          stats_(stats),
          log_(log),
          limits_(std::move(limits)),
          trusted_(limits_.trustedProxies.begin(), limits_.trustedProxies.end()),
          acceptor_(acceptLoop_.io),
          backoff_(acceptLoop_.io) {
        gate_.max = limits_.maxConnections > 0 ? limits_.maxConnections : defaultMaxConnections(16);
        gate_.resume = [this] { net::post(acceptLoop_.io, [this] { accept(); }); };
        for (int i = 0; i < std::max(1, threads); ++i) loops_.push_back(std::make_unique<Loop>());
        beast::error_code error;
        const net::ip::address address = net::ip::make_address(host, error);
        if (error) {
            error_ = "not an IP address: " + host;
            return;
        }
        const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
        acceptor_.open(endpoint.protocol(), error);
        if (!error) acceptor_.set_option(net::socket_base::reuse_address(true), error);
        if (!error) acceptor_.bind(endpoint, error);
        if (!error) acceptor_.listen(net::socket_base::max_listen_connections, error);
        if (error) {
            error_ = error.message();
            acceptor_.close(error);
            return;
        }
        port_ = acceptor_.local_endpoint().port();
    }

    void start() {
        if (!error_.empty() || started_) return;
        started_ = true;
        accept();
        // Deadlines are kept to about an eighth of the shortest timeout.
        const auto every = std::clamp<std::chrono::milliseconds>(
            std::min(limits_.readTimeout, limits_.writeTimeout) / 8, std::chrono::milliseconds(5),
            std::chrono::milliseconds(1000));
        for (auto& loop : loops_) {
            net::post(loop->io, [&loop = *loop, every] { loop.sweepEvery(every); });
            loop->thread = std::thread([&io = loop->io] { runLoop(io); });
        }
        acceptLoop_.thread = std::thread([this] { runLoop(acceptLoop_.io); });
    }

    void stopAccepting() {
        net::post(acceptLoop_.io, [this] {
            beast::error_code ignored;
            acceptor_.close(ignored);
            backoff_.cancel();
            if (signals_) signals_->cancel(ignored);
            acceptLoop_.work.reset();
        });
    }

    void stop() {
        if (stopped_) return;
        {
            std::lock_guard lock(signalMutex_);
            stopped_ = true;
        }
        signalWake_.notify_all();
        gate_.stopping.store(true);
        stopAccepting();
        if (acceptLoop_.thread.joinable()) acceptLoop_.thread.join();
        for (auto& loop : loops_) loop->closeAll();
        // Closed sockets end their reads at once; then the loops run dry and return. Replies
        // still on their way from workers are dropped with the loops.
        for (auto& loop : loops_) {
            if (loop->thread.joinable()) loop->thread.join();
            loop->door->shut();
        }
    }

    // On the accept loop's thread only.
    void accept() {
        if (!acceptor_.is_open()) return;
        if (gate_.open.load() >= gate_.max) {
            // Full: wait for a connection to close rather than accept and drop. The second
            // look catches a close that came between the first look and the pause.
            gate_.paused.store(true);
            if (gate_.open.load() >= gate_.max || !gate_.paused.exchange(false)) return;
        }
        Loop& next = *loops_[nextLoop_++ % loops_.size()];
        acceptor_.async_accept(next.io, [this, &next](beast::error_code error, Socket socket) {
            if (error == net::error::operation_aborted || !acceptor_.is_open()) return;
            if (outOfDescriptors(error)) {
                // Nothing to accept with until something closes: look again shortly instead
                // of spinning on the same failure.
                backoff_.expires_after(kAcceptBackoff);
                backoff_.async_wait([this](beast::error_code waitError) {
                    if (!waitError) accept();
                });
                return;
            }
            if (!error) {
                gate_.open.fetch_add(1);
                // Started on its own loop's thread, where all its handlers run.
                net::post(next.io, [this, &next, socket = std::move(socket)]() mutable {
                    std::make_shared<Session>(std::move(socket), handler_, stats_, log_,
                                              next.sessions, next.door, gate_, limits_, trusted_)
                        ->start();
                });
            }
            accept();
        });
    }

    void handleSignals() {
        signals_.emplace(acceptLoop_.io, SIGINT, SIGTERM);
        signals_->async_wait([this](beast::error_code error, int) {
            if (error) return;
            {
                std::lock_guard lock(signalMutex_);
                signalled_ = true;
            }
            signalWake_.notify_all();
        });
    }

    void waitForSignal() {
        std::unique_lock lock(signalMutex_);
        signalWake_.wait(lock, [this] { return signalled_ || stopped_; });
    }

    RequestHandler& handler_;
    RelayStats& stats_;
    AccessLog* log_;
    const ServerLimits limits_;
    const std::set<std::string> trusted_;
    ConnectionGate gate_;
    std::vector<std::unique_ptr<Loop>> loops_;  // outlive the acceptor's pending handlers
    Loop acceptLoop_;
    net::basic_socket_acceptor<tcp, Executor> acceptor_;
    Timer backoff_;
    std::optional<net::basic_signal_set<Executor>> signals_;
    std::size_t nextLoop_ = 0;
    std::string error_;
    int port_ = 0;
    bool started_ = false;
    std::mutex signalMutex_;
    std::condition_variable signalWake_;
    bool signalled_ = false;
    bool stopped_ = false;
};

HttpServer::HttpServer(RequestHandler& handler, RelayStats& stats, const std::string& host,
                       int port, int threads, AccessLog* log, ServerLimits limits)
    : impl_(std::make_unique<Impl>(handler, stats, host, port, threads, log, std::move(limits))) {}

HttpServer::~HttpServer() { stop(); }

bool HttpServer::listening() const { return impl_->error_.empty(); }
std::string HttpServer::error() const { return impl_->error_; }
int HttpServer::port() const { return impl_->port_; }
std::size_t HttpServer::maxConnections() const { return impl_->gate_.max; }
void HttpServer::start() { impl_->start(); }
void HttpServer::stop() { impl_->stop(); }
void HttpServer::handleSignals() { impl_->handleSignals(); }
void HttpServer::waitForSignal() { impl_->waitForSignal(); }
