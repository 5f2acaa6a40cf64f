/*
 * Builds and reads discovery datagrams: tag-length-value payloads that packet() wraps in a type
 * and length header and a CRC-32 trailer. The reply and request builders write their tags in a
 * fixed order. The parser checks size and CRC before walking the tags, keeping only four-byte
 * device type and id values. validDeviceId and withValidCheckDigit test and set the check nibble
 * of a device id.
 */
#include "relay/tuner/DiscoveryPacket.h"

namespace {

constexpr std::uint8_t kTagDeviceType = 0x01;
constexpr std::uint8_t kTagDeviceId = 0x02;
constexpr std::uint8_t kTagTunerCount = 0x10;
constexpr std::uint8_t kTagLineupUrl = 0x27;
constexpr std::uint8_t kTagBaseUrl = 0x2A;
constexpr std::uint8_t kTagDeviceAuth = 0x2B;

// Big-endian: high byte first.
void putU16(std::string& out, std::uint16_t value) {
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value & 0xFF);
}
void putU32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}
std::uint32_t u32(std::string_view bytes) {
    std::uint32_t value = 0;
    // Big-endian read of up to four bytes; two bytes give a 16-bit value.
    for (const char c : bytes) value = value << 8 | static_cast<unsigned char>(c);
    return value;
}

void putTag(std::string& out, std::uint8_t tag, std::string_view value) {
    out += static_cast<char>(tag);
    // Lengths are capped at 0x7FFF, the most that two length bytes carry, and longer values are
    // cut. 300 is written as 0xAC (its low 7 bits, 44, with the high bit set), then 0x02 (300 >>
    // 7).
    const std::size_t length = std::min<std::size_t>(value.size(), 0x7FFF);
    if (length <= 127) {
        out += static_cast<char>(length);
    } else {
        out += static_cast<char>((length & 0x7F) | 0x80);
        out += static_cast<char>(length >> 7);
    }
    out.append(value.substr(0, length));
}

std::string packet(std::uint16_t type, const std::string& payload) {
    std::string out;
    putU16(out, type);
    putU16(out, static_cast<std::uint16_t>(payload.size()));
    out += payload;
    const std::uint32_t crc = ethernetCrc32(out);
    // The CRC goes out least significant byte first, unlike the big-endian header.
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((crc >> shift) & 0xFF);
    return out;
}

}  // namespace

std::uint32_t ethernetCrc32(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        // Bitwise reflected CRC-32: 0u - (crc & 1) is all ones only when the low bit is set, so
        // the polynomial is XORed in only then.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
    }
    return crc ^ 0xFFFFFFFF;
}

bool validDeviceId(std::uint32_t id) {
    static constexpr std::uint8_t kLookup[16] = {0xA, 0x5, 0xF, 0x6, 0x7, 0xC, 0x1, 0xB,
                                                 0x9, 0x2, 0x8, 0xD, 0x4, 0x3, 0xE, 0x0};
    std::uint8_t check = 0;
    for (int nibble = 7; nibble >= 0; --nibble) {
        const std::uint8_t digit = (id >> (nibble * 4)) & 0x0F;
        // Odd-position nibbles go through the table and even ones are XORed as they are; a valid
        // id cancels to 0.
        check ^= nibble % 2 == 1 ? kLookup[digit] : digit;
    }
    return check == 0;
}

std::uint32_t withValidCheckDigit(std::uint32_t id) {
    id &= 0xFFFFFFF0;
    for (std::uint32_t digit = 0; digit < 16; ++digit) {
        if (validDeviceId(id | digit)) return id | digit;
    }
    return id;  // the last digit always fixes the check: never reached
}

std::optional<DiscoverRequest> parseDiscoverRequest(std::string_view datagram) {
    if (datagram.size() < 8) return std::nullopt;
    const auto type = static_cast<std::uint16_t>(u32(datagram.substr(0, 2)));
    const std::size_t length = u32(datagram.substr(2, 2));
    // The datagram must be exactly header, payload and four CRC bytes, so trailing bytes also fail
    // it.
    if (type != kDiscoverRequest || datagram.size() != 4 + length + 4) return std::nullopt;
    std::uint32_t crc = 0;
    // Reads the trailer from its last byte down, matching the little-endian order that packet()
    // writes.
    for (int i = 3; i >= 0; --i) {
        crc = crc << 8 |
              static_cast<unsigned char>(datagram[4 + length + static_cast<std::size_t>(i)]);
    }
    if (crc != ethernetCrc32(datagram.substr(0, 4 + length))) return std::nullopt;
    DiscoverRequest request;
    std::string_view payload = datagram.substr(4, length);
    while (!payload.empty()) {
        if (payload.size() < 2) return std::nullopt;
        const auto tag = static_cast<std::uint8_t>(payload[0]);
        std::size_t size = static_cast<unsigned char>(payload[1]);
        std::size_t header = 2;
        // A two-byte length takes its low 7 bits from the first byte and the second byte shifted
        // up by 7, undoing putTag: 0xAC 0x02 gives 44 + 256 = 300.
        if (size & 0x80) {
            if (payload.size() < 3) return std::nullopt;
            size = (size & 0x7F) | static_cast<std::size_t>(static_cast<unsigned char>(payload[2]))
                                       << 7;
            header = 3;
        }
        if (payload.size() < header + size) return std::nullopt;
        const std::string_view value = payload.substr(header, size);
        // Unknown tags and wrong-size values are skipped, leaving the wildcard defaults.
        if (tag == kTagDeviceType && size == 4) request.deviceType = u32(value);
        if (tag == kTagDeviceId && size == 4) request.deviceId = u32(value);
        payload.remove_prefix(header + size);
    }
    return request;
}

std::string discoverReplyPacket(const DiscoverReply& reply) {
    std::string payload;
    std::string value;
    putU32(value, kDeviceTypeTuner);
    putTag(payload, kTagDeviceType, value);
    value.clear();
    putU32(value, reply.deviceId);
    putTag(payload, kTagDeviceId, value);
    // Only the low byte of tunerCount is sent.
    putTag(payload, kTagTunerCount, std::string(1, static_cast<char>(reply.tunerCount & 0xFF)));
    putTag(payload, kTagDeviceAuth, reply.deviceAuth);
    putTag(payload, kTagBaseUrl, reply.baseUrl);
    putTag(payload, kTagLineupUrl, reply.lineupUrl);
    return packet(kDiscoverReply, payload);
}

std::string discoverRequestPacket(const DiscoverRequest& request) {
    std::string payload;
    std::string value;
    putU32(value, request.deviceType);
    putTag(payload, kTagDeviceType, value);
    value.clear();
    putU32(value, request.deviceId);
    putTag(payload, kTagDeviceId, value);
    return packet(kDiscoverRequest, payload);
}
