/*
 * Copies a menu label byte by byte, leaving out its mnemonic marks.
 */
#include "apps/dbusmenu/label.hpp"

namespace dbusmenu {

std::string menu_label(std::string_view label) {
    std::string out;
    out.reserve(label.size());
    for (std::size_t i = 0; i < label.size(); ++i) {
        if (label[i] != '_') {
            out += label[i];
        } else if (i + 1 < label.size() && label[i + 1] == '_') {
            out += '_';
            // Skips the pair's second mark, so "___x" gives "_x" and not "__x".
            ++i;
        }
    }
    return out;
}

}  // namespace dbusmenu
