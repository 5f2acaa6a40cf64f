// The relay's reading of what a client sends: the request target, the room, a stream path,
// the Host header and the page range, each with the promise the relay relies on.
#include "fuzz/FuzzInput.h"
#include "http/PlainUrl.h"
#include "relay/server/RequestTarget.h"
#include "relay/stream/AddressSigner.h"
#include "service/PageRange.h"
#include "text/ControlBytes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const RequestTarget target = splitTarget(in.next());
    if (target.path.find('?') != std::string::npos) __builtin_trap();
    const std::optional<std::string> room = roomOfQuery(target);
    // A stream path: only what the relay signed comes back, and that is a plain address.
    static const AddressSigner signer("fuzz");
    if (const auto signedTarget = signer.verify(target.path)) {
        if (!isPlainHttpUrl(signedTarget->url) || !isRoomNumber(signedTarget->room)) {
            __builtin_trap();
        }
    }
    const std::optional<std::string> live = roomOfLivePath(target.path);
    if (live && !isRoomNumber(*live)) __builtin_trap();
    if (room && !isRoomNumber(*room)) __builtin_trap();
    for (const std::string& pages : target.values("pages")) {
        const std::optional<PageRange> range = parsePageRange(pages);
        if (range &&
            (range->first < 1 || range->last < range->first || range->count() > kMaxPagesAtOnce)) {
            __builtin_trap();
        }
    }
    // A host that goes into playlist addresses can carry nothing but a host and a port.
    const std::optional<std::string> host = usableHost(in.next());
    if (host &&
        (holdsControlByte(*host) || host->find_first_of(" /?#@\"<>") != std::string::npos)) {
        __builtin_trap();
    }
    return 0;
}
