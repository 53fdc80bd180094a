// A key of the terminal view sent to the tab's program.
#include "apps/veska_console/core/state.hpp"

namespace veska_console {

void key_in(Tab& t, const veska::Term_Key& k) {
    bool sent = false;
    if (!k.text.empty()) {
        termcore::term_text(*t.term, k.text);
        sent = true;
    } else {
        int mods = VTERM_MOD_NONE;
        if (k.mods.has(veska::Mod::Shift)) mods |= VTERM_MOD_SHIFT;
        if (k.mods.has(veska::Mod::Ctrl)) mods |= VTERM_MOD_CTRL;
        if (k.mods.has(veska::Mod::Alt)) mods |= VTERM_MOD_ALT;
        sent = termcore::term_key(*t.term, k.keysym, k.ch, mods);
    }
    if (sent && t.scroll > 0) {
        t.scroll = 0;
        t.dirty = true;
    }
}

}  // namespace veska_console
