#pragma once

#include <filesystem>
#include <string_view>

#include "files/RunDirectory.h"
#include "text/GbkText.h"

// The two settings as read at start-up; empty when start-up had to create the file.
struct AppConfig {
    GbkText playPath;
    GbkText autoPlay;  // the key `auto`
};

inline constexpr std::string_view kDefaultConfig = "[config]\r\nplayPath=null\r\nauto=false";

std::filesystem::path configPath(const RunDirectory& run);

// Reads the two settings of an existing config.conf into `config` and says true; creates the
// file with the defaults and says false when there is none. An existing file is never
// rewritten here.
bool readConfigFile(const RunDirectory& run, AppConfig& config);

// Writes one key of the section `config`; false when that fails.
bool storeConfigKey(const RunDirectory& run, std::string_view key, std::string_view value);
