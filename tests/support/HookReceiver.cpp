/*
 * Runs a cpp-httplib server on a free loopback port in its own thread, keeping every POST it gets.
 * The handler stores each request under mutex_ and wakes arrived_, which waitFor blocks on. The
 * answer to the Nth request is the Nth status of the script, then 200.
 */
#include "support/HookReceiver.h"

HookReceiver::HookReceiver(std::vector<int> statuses, std::size_t answerBytes)
    : statuses_(std::move(statuses)), answerBytes_(answerBytes) {
    server_.Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mutex_);
        received_.push_back(request);
        // E.g. a script of {500, 503}: the first POST gets 500, the second 503, the third and
        // later 200.
        response.status =
            received_.size() <= statuses_.size() ? statuses_[received_.size() - 1] : 200;
        if (answerBytes_ > 0) response.set_content(std::string(answerBytes_, 'x'), "text/plain");
        arrived_.notify_all();
    });
    // The port is bound here, before the thread starts, so url() is valid as soon as the
    // constructor returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
}

HookReceiver::~HookReceiver() {
    server_.stop();
    thread_.join();
}

std::string HookReceiver::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::size_t HookReceiver::count() {
    std::lock_guard lock(mutex_);
    return received_.size();
}

std::vector<httplib::Request> HookReceiver::waitFor(std::size_t count,
                                                    std::chrono::seconds within) {
    std::unique_lock lock(mutex_);
    // wait_for also returns on timeout, so the caller may get fewer than `count` requests and has
    // to check the size.
    arrived_.wait_for(lock, within, [&] { return received_.size() >= count; });
    return received_;
}
