#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "service/StreamerRow.h"

// Tells programme starts from a room's rows across looks at its pages: a room whose title
// changed, or that is back after it was off the air. A room is off the air once two whole
// looks in a row read its page without it: pages are read one after another while rooms move
// between them, so one look can miss a room that never left. The first sight of a room tells
// nothing: its programme was on already.
class ProgrammeStarts {
  public:
    struct Start {
        std::string room;
        std::string title;
        std::string streamer;
        int page = 0;
    };

    void beginLook();
    // The rows of one page of this look (UTF-8 is taken from the rows' code page).
    std::vector<Start> observe(int page, const std::vector<StreamerRow>& rows);
    // `whole`: every page the look meant to read was read, so a room last seen on one of them
    // and not seen now is off the air.
    void endLook(bool whole);
    bool seenThisLook(const std::string& room) const { return seenThisLook_.count(room) > 0; }
    std::size_t roomsKnown() const { return rooms_.size(); }

  private:
    struct Room {
        std::string title;
        bool onAir = true;
        int page = 0;    // where it was last seen
        int misses = 0;  // whole looks in a row that read its page without it
    };
    std::set<int> pagesThisLook_;
    std::map<std::string, Room> rooms_;
    std::set<std::string> seenThisLook_;
};
