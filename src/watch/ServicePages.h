#pragma once

#include "service/ServiceEndpoints.h"
#include "watch/WatchPoller.h"

// Category pages straight from the service, each look a request (the shell tool's watch).
class ServicePages : public WatchPageSource {
  public:
    explicit ServicePages(ServiceEndpoints endpoints) : endpoints_(std::move(endpoints)) {}
    WatchPage page(int number, std::chrono::milliseconds maxAge) override;

  private:
    const ServiceEndpoints endpoints_;
};
