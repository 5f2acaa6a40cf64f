#pragma once

#include <functional>
#include <string>

#include "relay/access/AccessPhase.h"
#include "relay/access/Caller.h"
#include "relay/server/RelayMessages.h"

// Methods as a set; GET stands for HEAD too.
enum Method : unsigned { kGet = 1, kPost = 2, kDelete = 4 };

// Who may read an answer, and under which names it is given.
enum class Exposure {
    AnyOrigin,  // media, playlists, the guide: players and pages of any site may read them
    OwnPages,   // the relay's pages: read by its own pages only
    OwnNames,   // private lists and changes: never answered to a name not the relay's own
};

using RouteHandler = std::function<void(const RelayRequest&, const Caller&, RelayReply)>;

// One line of the route table: what a path answers, to whom, and by what handler.
struct Route {
    Route(std::string pattern, unsigned methods, AccessLevel access, Exposure exposure,
          RouteHandler handler, bool tuner = false, std::string change = {})
        : pattern(std::move(pattern)),
          methods(methods),
          access(access),
          exposure(exposure),
          handler(std::move(handler)),
          tuner(tuner),
          change(std::move(change)) {}

    std::string pattern;  // a path; ending in '*': every path that starts with what is before
    unsigned methods = kGet;
    AccessLevel access = AccessLevel::Viewer;
    Exposure exposure = Exposure::OwnPages;
    RouteHandler handler;
    bool tuner = false;  // part of the tuner's face (its own port answers only these)
    std::string change;  // for a change: names it in refusals ("watch rules are changed")

    bool matches(const std::string& path) const {
        if (!pattern.empty() && pattern.back() == '*')
            return path.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
        return path == pattern;
    }
};
