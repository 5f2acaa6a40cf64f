#include "relay/server/HttpServer.h"

#include <sys/resource.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "relay/server/BodyStream.h"
#include "text/TextPrimitives.h"

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

using Executor = net::io_context::executor_type;
using Socket = net::basic_stream_socket<tcp, Executor>;
using Stream = beast::basic_stream<tcp, Executor>;
using Timer = net::basic_waitable_timer<std::chrono::steady_clock,
                                        net::wait_traits<std::chrono::steady_clock>, Executor>;

constexpr std::uint32_t kHeaderLimit = 16 * 1024;
constexpr std::uint64_t kBodyLimit = 64 * 1024;
constexpr auto kAcceptBackoff = std::chrono::milliseconds(100);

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

class Session;

// The sessions of one event loop, touched only by its thread: all of them close at stop.
struct SessionSet {
    std::set<Session*> live;
};

// One connection. Every handler runs on its event loop's one thread, so no strand is needed;
// replies from worker threads are posted there. Every read and every write has a deadline.
class Session : public std::enable_shared_from_this<Session> {
  public:
    Session(Socket&& socket, RelayService& service, AccessLog* log, SessionSet& sessions,
            ConnectionGate& gate, const ServerLimits& limits, const std::set<std::string>& trusted)
        : stream_(std::move(socket)),
          service_(service),
          log_(log),
          sessions_(sessions),
          gate_(gate),
          limits_(limits),
          trusted_(trusted) {
        beast::error_code error;
        const tcp::endpoint peer = stream_.socket().remote_endpoint(error);
        peer_ = error ? std::string("-") : peer.address().to_string();
        stream_.socket().set_option(tcp::no_delay(true), error);
        service_.stats().connectionOpened();
    }

    ~Session() {
        sessions_.live.erase(this);
        service_.stats().connectionClosed();
        gate_.open.fetch_sub(1);
        if (!gate_.stopping.load() && gate_.paused.exchange(false)) gate_.resume();
    }

    void start() {
        sessions_.live.insert(this);
        read();
    }

    // Runs on the session's thread.
    void close() {
        closed_ = true;
        if (wait_) wait_->cancel();
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.close();
    }

  private:
    void read() {
        parser_.emplace();
        parser_->header_limit(kHeaderLimit);
        parser_->body_limit(kBodyLimit);
        stream_.expires_after(limits_.readTimeout);
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code error, std::size_t) {
                             self->onRead(error);
                         });
    }

    void onRead(beast::error_code error) {
        if (error == http::error::end_of_stream || error == net::error::operation_aborted ||
            error == net::error::connection_reset || error == net::error::eof ||
            error == net::error::bad_descriptor || error == beast::error::timeout) {
            return close();
        }
        keepAlive_ = false;
        head_ = false;
        if (error) {
            // Malformed or oversized: one answer, then the connection goes.
            method_ = target_ = "-";
            client_ = peer_;
            respond(textAnswer(400, "malformed request"));
            return;
        }
        const auto& request = parser_->get();
        method_ = std::string(request.method_string());
        target_ = std::string(request.target());
        client_ = clientOf(peer_, toView(request["X-Forwarded-For"]), trusted_);
        const auto codings = request[http::field::transfer_encoding];
        if (!codings.empty() && !endsInChunked(toView(codings))) {
            respond(textAnswer(400, "a request body must end in the chunked coding"));
            return;
        }
        keepAlive_ = request.keep_alive();
        head_ = request.method() == http::verb::head;
        version11_ = request.version() >= 11;
        const RelayRequest relayRequest{method_, target_, std::string(request[http::field::host]),
                                        client_, std::string(request[http::field::range])};
        stream_.expires_never();  // the service bounds its own work
        replied_.store(false);
        const std::thread::id handlingThread = std::this_thread::get_id();
        // The request's texts stay in the session until its answer is written.
        auto reply = [self = shared_from_this(), handlingThread](RelayResponse response) {
            if (self->replied_.exchange(true)) return;
            if (std::this_thread::get_id() == handlingThread) {
                // Answered at once, on this connection's own thread.
                self->respond(std::move(response));
                return;
            }
            net::post(self->stream_.get_executor(),
                      [self, response = std::move(response)]() mutable {
                          self->respond(std::move(response));
                      });
        };
        try {
            service_.handle(relayRequest, reply);
        } catch (const std::exception& e) {
            // Whatever went wrong ends this one request, never the relay.
            reply(textAnswer(500, std::string("internal error: ") + e.what()));
        } catch (...) {
            reply(textAnswer(500, "internal error"));
        }
    }

    void respond(RelayResponse response) {
        if (response.stream) return respondStreamed(std::move(response));
        try {
            build(keepAlive_, head_, response);
        } catch (const std::exception& e) {
            // A header the response cannot carry: answered as a failure instead.
            response = textAnswer(500, std::string("internal error: ") + e.what());
            keepAlive_ = false;
            build(keepAlive_, head_, response);
        }
        recordAnswer(response);
        stream_.expires_after(limits_.writeTimeout);
        http::async_write(stream_, message_,
                          [self = shared_from_this()](beast::error_code error, std::size_t) {
                              if (error || !self->keepAlive_) return self->close();
                              self->read();
                          });
    }

    // Counts the answer and writes its access log line.
    void recordAnswer(const RelayResponse& response) {
        service_.stats().countAnswer(response.status);
        if (log_ != nullptr) {
            log_->write(client_, method_, target_, response.status, response.upstreamMs,
                        response.cached);
        }
    }

    template <typename Fields>
    static void setHeaders(Fields& fields, const RelayResponse& response) {
        fields.set(http::field::server, "trovelin-relay");
        if (response.status != 204) fields.set(http::field::content_type, response.contentType);
        for (const auto& [name, value] : response.headers) fields.set(name, value);
        // Every answer, errors and redirects too, may be read by a page of any origin (a
        // redirect without it stops a browser's player); set, never added, so it is there once.
        fields.set(http::field::access_control_allow_origin, "*");
        fields.set(http::field::access_control_expose_headers, "Content-Length, Content-Range");
    }

    // An answer whose body arrives while it is sent: each piece goes out as it comes, and the
    // session waits, without a deadline of its own, while the source has nothing new.
    void respondStreamed(RelayResponse response) {
        body_ = std::move(response.stream);
        offset_ = 0;
        serializer_.reset();  // before the message it points at
        streamed_.emplace();
        auto& message = *streamed_;
        try {
            message.version(11);
            message.result(static_cast<unsigned>(response.status));
            setHeaders(message, response);
        } catch (const std::exception& e) {
            body_.reset();
            streamed_.reset();
            keepAlive_ = false;
            return respond(textAnswer(500, std::string("internal error: ") + e.what()));
        }
        if (response.streamLength >= 0) {
            message.content_length(static_cast<std::uint64_t>(response.streamLength));
        } else if (version11_) {
            message.chunked(true);
        } else {
            keepAlive_ = false;  // an HTTP/1.0 client learns the end from the close
        }
        message.keep_alive(keepAlive_);
        message.body().data = nullptr;
        message.body().more = !head_;
        recordAnswer(response);
        serializer_.emplace(message);
        stream_.expires_after(limits_.writeTimeout);
        http::async_write_header(stream_, *serializer_,
                                 [self = shared_from_this()](beast::error_code error, std::size_t) {
                                     if (error) return self->endStream(false);
                                     if (self->head_) return self->endStream(true);
                                     self->pump();
                                 });
    }

    void pump() {
        if (closed_) return;
        const BodyStream::Piece piece = body_->piece(offset_);
        auto& body = streamed_->body();
        if (piece.size > 0) {
            body.data = const_cast<char*>(piece.data);
            body.size = piece.size;
            body.more = true;
            stream_.expires_after(limits_.writeTimeout);
            http::async_write(stream_, *serializer_,
                              [self = shared_from_this(), size = piece.size](
                                  beast::error_code error, std::size_t) {
                                  // The piece went out and the serializer asks for the next.
                                  if (error == http::error::need_buffer) error = {};
                                  if (error) return self->endStream(false);
                                  self->offset_ += size;
                                  self->body_->consumed(self->offset_);
                                  self->pump();
                              });
        } else if (piece.ended) {
            body.data = nullptr;
            body.size = 0;
            body.more = false;
            stream_.expires_after(limits_.writeTimeout);
            http::async_write(stream_, *serializer_,
                              [self = shared_from_this()](beast::error_code error, std::size_t) {
                                  self->endStream(!error);
                              });
        } else if (piece.failed) {
            endStream(false);  // the body is short: only a close tells the client so
        } else {
            waitForBytes();
        }
    }

    void waitForBytes() {
        stream_.expires_never();  // upstream stalls have deadlines of their own
        if (!wait_) wait_.emplace(stream_.get_executor());
        wait_->expires_at(Timer::time_point::max());
        wait_->async_wait([self = shared_from_this()](beast::error_code) { self->pump(); });
        // The source wakes the session from its own thread; a session that has gone by then
        // is not kept alive for it.
        body_->whenBeyond(offset_, [weak = weak_from_this()] {
            if (const auto self = weak.lock()) {
                net::post(self->stream_.get_executor(), [self] {
                    if (self->wait_) self->wait_->cancel();
                });
            }
        });
    }

    void endStream(bool sent) {
        body_.reset();  // the reader is gone: a fetch nobody else reads ends
        if (!sent || !keepAlive_ || closed_) return close();
        read();
    }

    void build(bool keepAlive, bool head, RelayResponse& response) {
        message_ = {};
        message_.version(11);
        message_.result(static_cast<unsigned>(response.status));
        setHeaders(message_, response);
        message_.keep_alive(keepAlive);
        const std::size_t length = response.body.size();
        if (!head) message_.body() = std::move(response.body);
        if (response.status != 204) message_.content_length(length);
    }

    Stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    http::response<http::string_body> message_;
    RelayService& service_;
    AccessLog* log_;
    SessionSet& sessions_;
    ConnectionGate& gate_;
    const ServerLimits& limits_;
    const std::set<std::string>& trusted_;
    std::string peer_;
    // The request being answered.
    std::string method_;
    std::string target_;
    std::string client_;
    bool keepAlive_ = false;
    bool head_ = false;
    bool version11_ = true;
    bool closed_ = false;
    std::atomic<bool> replied_{false};
    // A streamed answer being sent.
    std::shared_ptr<BodyStream> body_;
    std::size_t offset_ = 0;
    std::optional<http::response<http::buffer_body>> streamed_;
    std::optional<http::response_serializer<http::buffer_body>> serializer_;
    std::optional<Timer> wait_;  // cancelled when the source has more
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
    SessionSet sessions;  // outlives the io context, whose queued handlers may hold sessions
    net::io_context io{1};
    std::optional<net::executor_work_guard<Executor>> work{io.get_executor()};
    std::thread thread;

    void closeAll() {
        net::post(io, [this] {
            const std::vector<Session*> open(sessions.live.begin(), sessions.live.end());
            for (Session* session : open) session->close();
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
    Impl(RelayService& service, const std::string& host, int port, int threads, AccessLog* log,
         ServerLimits limits)
        : service_(service),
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
        for (auto& loop : loops_) {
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
                    std::make_shared<Session>(std::move(socket), service_, log_, next.sessions,
                                              gate_, limits_, trusted_)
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

    RelayService& service_;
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

HttpServer::HttpServer(RelayService& service, const std::string& host, int port, int threads,
                       AccessLog* log, ServerLimits limits)
    : impl_(std::make_unique<Impl>(service, host, port, threads, log, std::move(limits))) {}

HttpServer::~HttpServer() { stop(); }

bool HttpServer::listening() const { return impl_->error_.empty(); }
std::string HttpServer::error() const { return impl_->error_; }
int HttpServer::port() const { return impl_->port_; }
std::size_t HttpServer::maxConnections() const { return impl_->gate_.max; }
void HttpServer::start() { impl_->start(); }
void HttpServer::stop() { impl_->stop(); }
void HttpServer::handleSignals() { impl_->handleSignals(); }
void HttpServer::waitForSignal() { impl_->waitForSignal(); }
