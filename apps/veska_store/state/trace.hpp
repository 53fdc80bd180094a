// The store's trace file: one plain line per event, appended to the file that
// TANVO_STORE_TRACE names (created 0600), or nothing when it is unset or empty.
#pragma once

#include <string>
#include <string_view>

namespace veska_store {

void trace(std::string_view line);
// A text in double quotes with its quotes, backslashes and control characters escaped.
std::string in_quotes(std::string_view s);

}  // namespace veska_store
