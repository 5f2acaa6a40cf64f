/*
 * Accepts a room number only when it is 1 to 20 ASCII digits, so signs, spaces and other digits
 * fail.
 */
#include "service/RoomNumber.h"

#include <algorithm>

bool isRoomNumber(std::string_view room) {
    return !room.empty() && room.size() <= 20 &&
           std::all_of(room.begin(), room.end(),
                       [](unsigned char c) { return c >= '0' && c <= '9'; });
}
