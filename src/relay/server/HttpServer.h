#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "relay/server/AccessLog.h"
#include "relay/server/RelayStats.h"
#include "relay/server/RequestHandler.h"

// Bounds on the relay's connections, after nginx's defaults.
struct ServerLimits {
    // The request head must arrive within this, and a keep-alive connection may idle this long.
    std::chrono::milliseconds readTimeout{30000};
    // An answer the client does not take within this closes the connection.
    std::chrono::milliseconds writeTimeout{60000};
    // Open connections at most; at the cap no new one is accepted until one closes.
    // 0: the process's file descriptor limit less a reserve for upstream sockets and files.
    std::size_t maxConnections = 0;
    // Peers whose X-Forwarded-For names the client (a balancer in front of the relay).
    std::vector<std::string> trustedProxies;
    // A port of the tuner's own: every request on it is taken as the tuner key's.
    bool tunerFace = false;
};

// Whether the text is an IPv4 or IPv6 address.
bool isIpAddress(const std::string& text);
// Whether the text is a network in CIDR form (192.168.0.0/16, fd00::/8).
bool isNetwork(const std::string& text);

// The connection cap that ServerLimits' 0 stands for, given the process's descriptor limit.
std::size_t defaultMaxConnections(int maxUpstream);

// The relay's HTTP/1.1 front: keep-alive connections on a few event-loop threads, each
// request read once and handed to the handler, HEAD answered as GET without the body.
class HttpServer {
  public:
    // Binds at once; port 0 takes a free one. `log` may be null.
    // `stats` counts connections and answers.
    HttpServer(RequestHandler& handler, RelayStats& stats, const std::string& host, int port,
               int threads, AccessLog* log, ServerLimits limits = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    bool listening() const;
    std::string error() const;  // why it does not listen
    int port() const;
    std::size_t maxConnections() const;
    void start();
    // Stops accepting, closes every connection and joins the threads.
    void stop();
    // SIGINT and SIGTERM stop accepting and end waitForSignal.
    void handleSignals();
    // Blocks until a handled signal arrives, or stop() is called.
    void waitForSignal();

    class Impl;

  private:
    std::unique_ptr<Impl> impl_;
};
