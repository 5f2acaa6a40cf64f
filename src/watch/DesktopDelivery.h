#pragma once

#include <memory>
#include <string>

#include "watch/EventDelivery.h"

class NoticeActions;

// A notice on the desktop through the freedesktop notification service on the session bus
// (org.freedesktop.Notifications): the headline, the room, and an "Open" action that opens
// where to watch with the desktop's opener (xdg-open).
class DesktopDelivery : public EventDelivery {
  public:
    DesktopDelivery();
    ~DesktopDelivery() override;
    // Whether a session bus is there to take notices (a desktop session, or a test's bus).
    static bool available();

    std::string name() const override { return "desktop"; }
    Attempt deliver(const WatchEvent& event) override;

  private:
    std::unique_ptr<NoticeActions> actions_;
};
