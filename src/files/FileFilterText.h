#pragma once

#include <utility>
#include <vector>

#include "text/GbkText.h"

// Description and pattern pairs, as in "文本文件（*.txt）|*.txt".
using FileFilter = std::vector<std::pair<GbkText, GbkText>>;

// Splits "description|pattern|..." into pairs; a missing last pattern stays empty.
FileFilter parseFileFilter(const GbkText& filter);
