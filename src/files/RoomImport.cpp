/*
 * Takes room numbers from import text: the text is cut at its first NUL and split on CR LF, and
 * each line keeps only its text before the first comma.
 */
#include "files/RoomImport.h"

#include "text/ByteBuffer.h"

#include "text/TextCutting.h"
#include "text/TextPrimitives.h"

void forEachRoomNumber(std::string_view fileText, const std::function<void(GbkText)>& room) {
    forEachPiece(beforeNul(fileText), "\r\n",
                 [&](std::string_view line) { room(textLeftOf(line, ",")); });
}

std::vector<GbkText> roomNumbersOf(const GbkText& fileText) {
    std::vector<GbkText> rooms;
    forEachRoomNumber(fileText, [&](GbkText number) { rooms.push_back(std::move(number)); });
    return rooms;
}
