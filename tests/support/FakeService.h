#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

struct RecordedRequest {
    std::string method;
    std::string target;                                        // path with query
    std::vector<std::pair<std::string, std::string>> headers;  // sorted by name
    std::string body;

    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const;
};

// The YY service on 127.0.0.1 with an ephemeral port, for tests. Serves the HLS interface and
// the category interface, records every request, and has routes for the awkward answers:
//   /redirect?to=URL&code=N  /status/N  /cookies  /bytes?n=N  /chunked?pieces=N&size=M
//   /stall?after=N  /drop?after=N  /echo  /slow?ms=N
//   /trickle?ms=N[&chunked=1]  one byte every N ms, never ending
//   /live/ROOM.m3u8  a room's HLS playlist, "#EXTM3U" unless set otherwise
//   /media/PATH      files set with setMediaFile, Range answered, CORS headers when asked for
//   /hop/N/PATH      a CDN sending the player on: N redirects to itself, then to /media/PATH
//   /stream/ROOM/TOKEN/index.m3u8  a live stream set with setLiveStream
//   /control/stall/ROOM?ms=N  /control/requests/ROOM  a live stream's switch and its log
class FakeService {
  public:
    explicit FakeService(bool https = false);
    ~FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    int port() const { return port_; }
    std::string hostPort() const;  // 127.0.0.1:PORT
    std::string baseUrl() const;   // http(s)://127.0.0.1:PORT

    // The JSONP body for a room; rooms without one get an answer naming their address.
    void setRoomAnswer(const std::string& room, const std::string& body);
    // The JSON body of a category page; pages without one get an empty list.
    void setPageAnswer(int page, const std::string& body);
    // The page is answered with this status and a line of text instead (0: as set).
    void setPageStatus(int page, int status);
    // How many times the page was asked for.
    int pageRequests(int page) const;
    void setAnswerDelayMs(int ms) { delayMs_ = ms; }
    // Makes the HLS interface answer a room with this fake's own /live address for it.
    void setRoomLive(const std::string& room);
    // Rooms without an answer of their own get their live address on this fake too.
    void setAllRoomsLive(bool live) { allRoomsLive_ = live; }
    // How long /live/ answers without one of their own wait.
    void setLiveDelayMs(int ms) { liveDelayMs_ = ms; }
    std::string liveUrlOf(const std::string& room) const;
    // What /live/ROOM.m3u8 answers, after `delayMs`.
    void setStreamAnswer(const std::string& room, int status, const std::string& body,
                         int delayMs = 0);

    // While down, the HLS and category interfaces answer 503, as a service in trouble does.
    void setServiceDown(bool down) { down_ = down; }
    // Makes the HLS interface answer the room with `bytes` bytes, streamed without being held;
    // streamedBytes() tells how many of them went out before the client hung up.
    void setHugeRoomAnswer(const std::string& room, std::size_t bytes);
    std::size_t streamedBytes() const { return streamed_; }

    // Makes the HLS interface answer the room with this address.
    void setRoomAddress(const std::string& room, const std::string& url);
    // Rooms without an answer of their own get this address (empty: as before).
    void setAllRoomsAddress(const std::string& url);
    // A file under /media/; its requests are recorded like any other.
    void setMediaFile(const std::string& path, std::string bytes, std::string contentType);
    void setMediaCors(bool cors) { mediaCors_ = cors; }
    // Media bodies go out in 16 KiB pieces, this long apart.
    void setMediaPieceDelayMs(int ms) { mediaPieceDelayMs_ = ms; }
    // Media bodies being sent now, and the body bytes sent in all.
    int mediaSending() const { return mediaSending_; }
    std::size_t mediaBytesSent() const { return mediaBytesSent_; }
    // A live stream of the room: the HLS interface answers /stream/ROOM/TOKEN/index.m3u8, a
    // sliding window of `window` segments whose media sequence counts up by one every
    // `segmentMs` of real time from 100, each segment one of `segments` in turn. Segments
    // that left the window stop being served soon after.
    void setLiveStream(const std::string& room, std::vector<std::string> segments,
                       int segmentMs = 1000, int window = 4);
    // The live stream's segments are fragmented MP4 after this init section (EXT-X-MAP).
    void setLiveInit(const std::string& room, std::string init);
    // The playlist stays as it is now for `ms`, then jumps to where the clock is.
    void stallLiveStream(const std::string& room, int ms);
    // The segment of this sequence number answers 500 once.
    void failLiveSegmentOnce(const std::string& room, long long sequence);
    // The current address stops answering (404); the HLS interface gives a new one.
    void expireLiveAddress(const std::string& room);
    // The encoder starts again: the media sequence counts up anew from `from`.
    void restartLiveStream(const std::string& room, long long from);
    // The playlist ends (EXT-X-ENDLIST) after the segments it lists now.
    void endLiveStream(const std::string& room);
    // The newest media sequence number listed now; -1 without a stream.
    long long liveSequence(const std::string& room) const;
    // How many times a live segment of the room was asked for, by sequence number.
    std::map<long long, int> liveSegmentRequests(const std::string& room) const;

    // How many times a /media/ or /hop/ path was asked for.
    int requestsFor(const std::string& path) const;

    // The most requests held back by the answer delay at one time since the last reset.
    int maxConcurrentRequests() const { return maxInFlight_; }
    void resetConcurrency() { maxInFlight_ = 0; }

    std::vector<RecordedRequest> requests() const;
    void clearRequests();

    // The default address of a room, as the service writes it (slashes escaped) and decoded.
    static std::string escapedAddressOf(const std::string& room);
    static std::string addressOf(const std::string& room);

  private:
    void installRoutes();
    void record(const RecordedRequest& request);
    bool sleepUnlessStopping(int ms) const;

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    bool https_ = false;
    std::string certDir_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> delayMs_{0};
    std::atomic<bool> allRoomsLive_{false};
    std::atomic<int> liveDelayMs_{0};
    std::atomic<bool> down_{false};
    std::atomic<std::size_t> streamed_{0};
    std::map<std::string, std::size_t> hugeRooms_;
    std::string allRoomsAddress_;
    struct MediaFile {
        std::shared_ptr<const std::string> bytes;
        std::string contentType;
    };
    std::map<std::string, MediaFile> media_;
    std::atomic<bool> mediaCors_{false};
    std::atomic<int> mediaPieceDelayMs_{0};
    std::atomic<int> mediaSending_{0};
    std::atomic<std::size_t> mediaBytesSent_{0};
    mutable std::mutex mutex_;
    std::map<std::string, std::string> rooms_;
    std::map<int, std::string> pages_;
    std::map<int, int> pageStatus_;
    std::map<int, int> pageRequests_;
    struct StreamAnswer {
        int status = 200;
        std::string body;
        int delayMs = 0;
    };
    std::map<std::string, StreamAnswer> streams_;
    struct LiveStream;
    std::map<std::string, std::shared_ptr<LiveStream>> live_;
    std::shared_ptr<LiveStream> liveStreamOf(const std::string& room) const;
    std::atomic<int> inFlight_{0};
    std::atomic<int> maxInFlight_{0};
    std::vector<RecordedRequest> requests_;
};
