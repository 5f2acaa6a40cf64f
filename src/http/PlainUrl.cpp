#include "http/PlainUrl.h"

#include <algorithm>

#include "text/ControlBytes.h"
#include "text/TextPrimitives.h"

bool isPlainHttpUrl(std::string_view address) {
    const auto startsWithScheme = [&](std::string_view scheme) {
        return address.size() > scheme.size() &&
               equalsText(address.substr(0, scheme.size()), scheme, true);
    };
    if (!startsWithScheme("http://") && !startsWithScheme("https://")) return false;
    return address.find(' ') == std::string_view::npos && !holdsControlByte(address);
}
