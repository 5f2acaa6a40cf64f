// The tuner's discovery packets come from anyone on the LAN: any datagram is a request or
// nothing, and a request read back from its own packet is the same request.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "relay/tuner/DiscoveryPacket.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view datagram(reinterpret_cast<const char*>(data), size);
    if (const auto request = parseDiscoverRequest(datagram)) {
        const auto again = parseDiscoverRequest(discoverRequestPacket(*request));
        if (!again || again->deviceId != request->deviceId ||
            again->deviceType != request->deviceType) {
            __builtin_trap();
        }
    }
    return 0;
}
