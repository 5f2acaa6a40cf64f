#pragma once

#include "text/GbkText.h"

// One room of a category page, as its row in the streamer list shows it.
struct StreamerRow {
    GbkText ordinal;
    GbkText room;
    GbkText title;
    GbkText streamer;
    GbkText permanent;  // the relay address that names the room
};
