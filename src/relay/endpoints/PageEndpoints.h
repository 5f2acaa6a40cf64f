#pragma once

#include "relay/access/ClientAddresses.h"
#include "relay/access/ViewerRooms.h"
#include "relay/rooms/RoomPages.h"
#include "relay/web/WebFiles.h"

// The web player's pages: the room browser, a room's watch page, the recordings' and the watch
// rules' pages, and the files they load.
class PageEndpoints {
  public:
    PageEndpoints(const WebFiles& web, RoomPages& pages, const ViewerRooms& rooms,
                  const ClientAddresses& addresses)
        : web_(web), pages_(pages), rooms_(rooms), addresses_(addresses) {}

    void roomBrowser(const RelayRequest& request, const Caller& caller, RelayReply reply);
    void watchPage(const RelayRequest& request, const Caller& caller, RelayReply reply);
    // A page whose data its script fetches: the same file for every caller.
    void staticPage(const std::string& name, RelayReply reply) const;
    void webFile(const RelayRequest& request, RelayReply reply) const;

  private:
    const WebFiles& web_;
    RoomPages& pages_;
    const ViewerRooms& rooms_;
    const ClientAddresses& addresses_;
};
