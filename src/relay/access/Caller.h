#pragma once

#include <memory>
#include <string>

#include "relay/access/AccessKeys.h"

// Who a request was taken to come from, once the access phase has let it in.
struct Caller {
    // The viewer key as presented; in the path (not on the tuner's port), every address
    // written for this caller carries it.
    std::string key;
    bool keyInAddresses = false;
    // The key's name for the log ("admin" for the admin key).
    std::string keyName;
    bool admin = false;
    std::shared_ptr<const ViewerKey> viewerKey;  // null: no viewer key, or no keys at all
    // Whether this caller's changes would be taken, so a page can offer only what works, and
    // whether it should be offered the login.
    bool mayChange = false;
    bool offerLogin = false;

    // "/k/KEY" to write into every address; empty without a key in the path.
    std::string keyPrefix() const { return keyInAddresses ? "/k/" + key : std::string(); }
};
