#pragma once

#include <filesystem>

// Where the relay and the shell tool keep what lasts across runs unless told otherwise:
// $XDG_STATE_HOME/trovelin, or ~/.local/state/trovelin.
std::filesystem::path defaultStateFolder();
