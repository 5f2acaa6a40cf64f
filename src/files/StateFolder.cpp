/*
 * Picks the state folder. XDG_STATE_HOME counts only when it is an absolute path; without HOME,
 * the folder is relative to the current directory.
 */
#include "files/StateFolder.h"

#include <cstdlib>

std::filesystem::path defaultStateFolder() {
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state == '/') {
        return std::filesystem::path(state) / "trovelin";
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : ".") / ".local/state/trovelin";
}
