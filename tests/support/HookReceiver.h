#pragma once
// A webhook or ntfy receiver on 127.0.0.1 (cpp-httplib): it keeps every POST and answers from
// a script of statuses, 200 once the script is spent.
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class HookReceiver {
  public:
    // `answerBytes`: every answer carries a body this long.
    explicit HookReceiver(std::vector<int> statuses = {}, std::size_t answerBytes = 0);
    ~HookReceiver();
    HookReceiver(const HookReceiver&) = delete;
    HookReceiver& operator=(const HookReceiver&) = delete;

    std::string url(const std::string& path) const;
    std::size_t count();
    // The requests once `count` came, or all there are after `within`.
    std::vector<httplib::Request> waitFor(std::size_t count,
                                          std::chrono::seconds within = std::chrono::seconds(30));

  private:
    httplib::Server server_;
    std::vector<int> statuses_;
    std::size_t answerBytes_ = 0;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<httplib::Request> received_;
};
