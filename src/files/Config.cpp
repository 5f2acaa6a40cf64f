#include "files/Config.h"

#include <system_error>

#include "files/FileBytes.h"
#include "files/IniFile.h"

std::filesystem::path configPath(const RunDirectory& run) { return run.file("config.conf"); }

bool readConfigFile(const RunDirectory& run, AppConfig& config) {
    const std::filesystem::path path = configPath(run);
    std::error_code error;
    if (std::filesystem::exists(path, error)) {
        config.playPath = readIniValue(path, "config", "playPath");
        config.autoPlay = readIniValue(path, "config", "auto");
        return true;
    }
    // Only ever a new plain file: a read-only folder shows up at the first key write.
    createNewFile(path, kDefaultConfig);
    return false;
}

bool storeConfigKey(const RunDirectory& run, std::string_view key, std::string_view value) {
    return writeIniValue(configPath(run), "config", key, value);
}
