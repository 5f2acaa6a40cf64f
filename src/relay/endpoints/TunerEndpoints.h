#pragma once

#include "relay/access/ClientAddresses.h"
#include "relay/access/ViewerRooms.h"
#include "relay/rooms/RoomCache.h"
#include "relay/rooms/RoomPages.h"
#include "relay/tuner/LiveHub.h"
#include "relay/tuner/TunerState.h"

struct TunerFace {
    int tuners = 4;  // 0: no tuner face
    std::string name = "Trovelin";
    PageRange pages{1, 16};  // what its lineup covers
};

// The relay as an HDHomeRun network tuner: discover.json, the lineup, its status and scan,
// the UPnP device description, and each channel as one continuous MPEG-TS stream.
class TunerEndpoints {
  public:
    TunerEndpoints(TunerFace face, const TunerIdentity& identity, LiveHub& hub, RoomPages& pages,
                   const RoomCache& cache, ClientBudget& budget, const ViewerRooms& rooms,
                   const ClientAddresses& addresses)
        : face_(std::move(face)),
          identity_(identity),
          hub_(hub),
          pages_(pages),
          cache_(cache),
          budget_(budget),
          rooms_(rooms),
          addresses_(addresses) {}

    void discover(const RelayRequest& request, const Caller& caller, RelayReply reply) const;
    void lineupStatus(RelayReply reply) const;
    void lineupPost(RelayReply reply) const;
    void device(const RelayRequest& request, const Caller& caller, RelayReply reply) const;
    void lineup(const RelayRequest& request, const Caller& caller, RelayReply reply);
    void channel(const RelayRequest& request, const Caller& caller, RelayReply reply);

  private:
    // False, with a 404 sent, when the tuner is off.
    bool on(const RelayReply& reply) const;

    const TunerFace face_;
    const TunerIdentity& identity_;
    LiveHub& hub_;
    RoomPages& pages_;
    const RoomCache& cache_;
    ClientBudget& budget_;
    const ViewerRooms& rooms_;
    const ClientAddresses& addresses_;
};

// A stable UUID shape from the device id: what the device description and SSDP name.
std::string tunerUuid(const TunerIdentity& identity);
