#pragma once

#include "relay/access/ViewerRooms.h"
#include "relay/record/RelayRecordings.h"
#include "relay/rooms/RoomResolver.h"

// Recording: POST /record/ROOM starts, DELETE /record/ROOM stops, /recordings.json lists, and
// the finished files are served with ranges so that a browser can seek in them.
class RecordEndpoints {
  public:
    RecordEndpoints(RelayRecordings& recordings, RoomResolver& resolver, const ViewerRooms& rooms)
        : recordings_(recordings), resolver_(resolver), rooms_(rooms) {}

    void start(const RelayRequest& request, RelayReply reply);
    void stop(const RelayRequest& request, RelayReply reply);
    void list(const Caller& caller, RelayReply reply) const;
    void file(const RelayRequest& request, const Caller& caller, RelayReply reply) const;

  private:
    // The room of /record/ROOM; nothing, with the refusal sent, when the relay does not
    // record or the room is no room.
    std::optional<std::string> roomAsked(const RelayRequest& request,
                                         const RelayReply& reply) const;

    RelayRecordings& recordings_;
    RoomResolver& resolver_;
    const ViewerRooms& rooms_;
};
