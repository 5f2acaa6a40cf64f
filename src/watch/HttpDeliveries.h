#pragma once

#include <string>
#include <vector>

#include "watch/EventDelivery.h"

// A JSON POST of the event to the receiver's address, its id also in `Idempotency-Key`.
class WebhookDelivery : public EventDelivery {
  public:
    explicit WebhookDelivery(std::string url) : url_(std::move(url)) {}
    std::string name() const override;
    Attempt deliver(const WatchEvent& event) override;

  private:
    const std::string url_;
};

// A message to an ntfy topic (any ntfy server): the title as the message, a click that opens
// where to watch.
class NtfyDelivery : public EventDelivery {
  public:
    explicit NtfyDelivery(std::string topicUrl) : url_(std::move(topicUrl)) {}
    std::string name() const override;
    Attempt deliver(const WatchEvent& event) override;

  private:
    const std::string url_;
};

// The short text of an event for people: "节目 on in room 1000".
std::string eventHeadline(const WatchEvent& event);
// Whether the address can take deliveries: http or https, a host, no user name.
bool isDeliveryUrl(const std::string& url);
