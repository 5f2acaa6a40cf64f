#pragma once

#include <memory>
#include <string>

#include "relay/access/AccessKeys.h"

// Who a request was taken to come from, once the access phase has let it in.
struct Caller {
    // The key's prefix to write into every address ("/k/KEY", empty without one) and the
    // key's name for the log ("admin" for the admin key).
    std::string keyPrefix;
    std::string keyName;
    bool admin = false;
    std::shared_ptr<const ViewerKey> viewerKey;  // null: no viewer key, or no keys at all
    // Whether this caller's changes would be taken, so a page can offer only what works, and
    // whether it should be offered the login.
    bool mayChange = false;
    bool offerLogin = false;
};
