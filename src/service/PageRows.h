#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "service/ServiceEndpoints.h"
#include "service/StreamerRow.h"

// The rooms of a category page's answer (UTF-8), read with a JSON parser: the items of the
// array data.data, each row holding the plain text of its name, desc and sid in program text,
// exactly as the window's script object reads them from a JSON answer. At most `maxRows`.
// Nothing when the answer is not one JSON text (a script expression, JSONP, trailing bytes):
// it is never evaluated.
std::optional<std::vector<StreamerRow>> readPageRows(std::string_view answer,
                                                     const ServiceEndpoints& endpoints,
                                                     int maxRows);
