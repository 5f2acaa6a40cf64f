// The small parsers above the text layer: JSON string content, category pages read as JSON,
// import lines, date pictures, file filters and INI values.
#include <unistd.h>

#include <filesystem>

#include "files/DateTimeFormat.h"
#include "files/FileBytes.h"
#include "files/FileFilterText.h"
#include "files/IniFile.h"
#include "files/RoomImport.h"
#include "fuzz/FuzzInput.h"
#include "service/JsonStringContent.h"
#include "service/PageRows.h"

// FuzzInput splits the input into three strings and a number, and the same text reaches every
// parser, so a single input exercises all of them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const std::string text = in.next();
    const std::string picture = in.next();
    const std::string key = in.next();
    decodeJsonStringContent(text);
    // readPageRows is given a limit of 100 rows, and any rows it returns must stay within that
    // limit.
    if (const auto rows = readPageRows(text, ServiceEndpoints{}, 100)) {
        if (rows->size() > 100) __builtin_trap();
    }
    roomNumbersOf(text);
    parseFileFilter(text);
    // A fixed calendar value, with the low bit of the input size choosing the flag, so both
    // settings are covered without using any input bytes.
    formatWithPictures({2024, 5, 6, 13, 5, 9}, picture, text, (size & 1) != 0);
    // The fuzzed number divided by 1000 gives fractional dates; any calendar returned must have a
    // month from 1 to 12, a day from 1 to 31 and an hour up to 23.
    if (const auto t = calendarFromAutomationDate(static_cast<double>(in.number()) / 1000.0)) {
        if (t->month < 1 || t->month > 12 || t->day < 1 || t->day > 31 || t->hour > 23) {
            __builtin_trap();
        }
    }
    // Built once per process; the process id in the name keeps parallel fuzzing processes off each
    // other's file.
    static const std::filesystem::path file =
        std::filesystem::temp_directory_path() /
        ("trovelin-fuzz-" + std::to_string(getpid()) + ".conf");
    // The text becomes the file's whole content, then the key is read, written and read again, so
    // reading meets both raw bytes and a file the writer has just changed.
    writeFileBytes(file, text);
    readIniValue(file, "config", key);
    writeIniValue(file, "config", key, picture);
    readIniValue(file, "config", key);
    return 0;
}
