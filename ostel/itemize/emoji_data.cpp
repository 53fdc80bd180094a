/*
 * Embeds the emoji property file at build time, so none is read at run time.
 */
#include "ostel/itemize/emoji_data.hpp"

#include "ostel/ucd/ucd.hpp"

namespace ostel::itemize {

namespace {
const unsigned char emoji_data[] = {
#embed "/usr/share/unicode/emoji/emoji-data.txt"
};
}

std::string_view emoji_data_text() { return ucd::as_text(emoji_data); }

}  // namespace ostel::itemize
