#pragma once

#include "relay/access/ClientAddresses.h"
#include "relay/access/ViewerRooms.h"
#include "relay/rooms/RoomResolver.h"
#include "relay/stream/HlsProxy.h"

// The permanent addresses: a redirect to the room's live address (/dl/yy1.php?t=ROOM), or its
// stream through the relay (/live/ROOM.m3u8 and the signed paths under /live/).
class RoomEndpoints {
  public:
    RoomEndpoints(RoomResolver& resolver, HlsProxy& proxy, ClientBudget& budget,
                  const ViewerRooms& rooms, const ClientAddresses& addresses)
        : resolver_(resolver),
          proxy_(proxy),
          budget_(budget),
          rooms_(rooms),
          addresses_(addresses) {}

    void redirect(const RelayRequest& request, const Caller& caller, RelayReply reply);
    void live(const RelayRequest& request, const Caller& caller, RelayReply reply);

  private:
    RoomResolver& resolver_;
    HlsProxy& proxy_;
    ClientBudget& budget_;
    const ViewerRooms& rooms_;
    const ClientAddresses& addresses_;
};
