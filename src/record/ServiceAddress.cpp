/*
 * Maps a resolver answer to a LiveAddress: default on trouble, Offline when there is no address,
 * otherwise Live with the address converted from GBK to UTF-8.
 */
#include "record/ServiceAddress.h"

#include "text/Charset.h"

LiveAddress liveAddressOf(const LiveSource& source) {
    if (!troubleOf(source.outcome).empty()) return {};
    if (source.address.empty()) return {LiveAddress::Kind::Offline, {}};
    return {LiveAddress::Kind::Live, gbkToUtf8(source.address)};
}
