#pragma once

#include <string_view>

// A room number the tools take: 1 to 20 ASCII digits.
bool isRoomNumber(std::string_view room);
