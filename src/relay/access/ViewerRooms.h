#pragma once

#include <string>
#include <vector>

#include "relay/access/Caller.h"
#include "relay/rooms/PageCache.h"
#include "relay/server/RelayMessages.h"
#include "relay/web/WebPages.h"

// The rooms a limited viewer key opens: those it names, or those on the pages it names as
// they were last fetched.
class ViewerRooms {
  public:
    explicit ViewerRooms(const PageCache& pages) : pages_(pages) {}

    // Whether the caller may see the room (always without a limited key).
    bool opens(const Caller& caller, const std::string& room) const;
    // Leaves the rooms of a list the caller may see.
    void keepOpen(const Caller& caller, std::vector<RoomListing>& rooms) const;
    // Answers 403 when the caller may not see the room; false then.
    bool admits(const Caller& caller, const std::string& room, const RelayReply& reply) const;

  private:
    const PageCache& pages_;
};
