#pragma once

// The HDHomeRun discovery packet (UDP port 65001): type and payload length (big-endian), a
// payload of tag, length (one or two bytes), value, then an Ethernet CRC-32, little-endian.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::uint16_t kDiscoverRequest = 0x0002;
inline constexpr std::uint16_t kDiscoverReply = 0x0003;
inline constexpr std::uint32_t kDeviceTypeTuner = 0x00000001;
inline constexpr std::uint32_t kDeviceWildcard = 0xFFFFFFFF;

struct DiscoverRequest {
    std::uint32_t deviceType = kDeviceWildcard;  // wildcard when the request names none
    std::uint32_t deviceId = kDeviceWildcard;
};

// A discover request read from a datagram; nothing for anything else (a bad CRC, a reply, a
// truncated tag).
std::optional<DiscoverRequest> parseDiscoverRequest(std::string_view datagram);

struct DiscoverReply {
    std::uint32_t deviceId = 0;
    int tunerCount = 0;
    std::string baseUrl;
    std::string lineupUrl;
    std::string deviceAuth;
};
std::string discoverReplyPacket(const DiscoverReply& reply);
std::string discoverRequestPacket(const DiscoverRequest& request);

std::uint32_t ethernetCrc32(std::string_view bytes);
// Whether the id passes the HDHomeRun device-id check.
bool validDeviceId(std::uint32_t id);
// The id made valid by its last hex digit.
std::uint32_t withValidCheckDigit(std::uint32_t id);
