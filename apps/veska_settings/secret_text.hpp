// Forgetting a secret the settings program held: a password or a join code in a string or
// in a text field.
#pragma once

#include <string>

#include "veska/tree/wipe.hpp"
#include "veska/edit/text_edit.hpp"

namespace veska_settings {

// Zeroes the whole buffer, so a short string's inline bytes go too.
inline void wipe(std::string& s) {
    veska::wipe(s.data(), s.capacity());
    s.clear();
}

// Empties a field that holds a secret (its store zeroes what it frees).
inline void wipe_text(veska::Text& t) {
    t.secret = true;
    veska::text_set(t, "");
}

}  // namespace veska_settings
