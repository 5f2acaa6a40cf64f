#pragma once

#include "relay/access/ClientAddresses.h"
#include "relay/access/ViewerRooms.h"
#include "relay/rooms/RoomPages.h"

// What covers whole pages of the category: the playlist and the XMLTV guide.
class ListEndpoints {
  public:
    ListEndpoints(RoomPages& pages, const ViewerRooms& rooms, const ClientAddresses& addresses)
        : pages_(pages), rooms_(rooms), addresses_(addresses) {}

    void playlist(const RelayRequest& request, const Caller& caller, RelayReply reply);
    void guide(const RelayRequest& request, const Caller& caller, RelayReply reply);

  private:
    RoomPages& pages_;
    const ViewerRooms& rooms_;
    const ClientAddresses& addresses_;
};
