#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "hls/LiveFollower.h"
#include "relay/server/BodyStream.h"

// Rooms as continuous MPEG-TS streams for tuners and old players: one live follower per room
// however many read it, each reader starting at the newest segment and taking every later one
// in order. A reader that falls too far behind is let go; the follower stops when the last
// reader leaves.
class LiveHub {
  public:
    using ResolveRoom = std::function<LiveAddress(const std::string& room)>;

    LiveHub(HlsSource& source, ResolveRoom resolve, int maxReaders);
    ~LiveHub();
    LiveHub(const LiveHub&) = delete;
    LiveHub& operator=(const LiveHub&) = delete;

    // A reader of the room's stream; null when `maxReaders` read already.
    std::shared_ptr<BodyStream> open(const std::string& room);
    int readers() const;
    int followers() const;
    // Ends every stream and waits for the followers to stop.
    void stop();

    class Feed;
    class Reader;

  private:
    friend class Feed;
    friend class Reader;
    void feedEnded(const std::string& room, Feed* feed);
    void readerLeft();

    HlsSource& source_;
    ResolveRoom resolve_;
    const int maxReaders_;
    mutable std::mutex mutex_;
    std::condition_variable ended_;
    std::map<std::string, std::shared_ptr<Feed>> feeds_;
    int readers_ = 0;
    int running_ = 0;  // follower threads not yet ended
    bool stopping_ = false;
};
