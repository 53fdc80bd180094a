// emoji-data.txt, shared by the grapheme and word builders.
#pragma once

#include <string_view>

namespace ostel::itemize {
std::string_view emoji_data_text();
}
