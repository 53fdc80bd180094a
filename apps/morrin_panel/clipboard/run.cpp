// The clipboard messages in the panel: opening and closing the pop-up, and its buttons.
#include "apps/morrin_panel/clipboard/clipboard.hpp"
#include "apps/morrin_panel/core/msg.hpp"

namespace morrin_panel {

// Starts each opening afresh: the first row selected, no row remembered as hovered or revealed,
// the history reread, and the last search dropped so that it can't hide entries.
void open_clipboard(Panel& p) {
    close_popups(p, Popup::Clipboard);
    p.clip_open = true;
    p.clip_x = -1;
    p.clip.sel = 0;
    p.clip.last_hover = p.clip.revealed = -1;
    load_clip_index(p.clip);
    set_clip_query(p.clip, "");
}

void close_clipboard(Panel& p) {
    p.clip_open = false;
}

// True means the message was one of the clipboard's, even when its action did nothing, such as a
// delete for a position outside the entries. False leaves the message to other handlers.
bool clip_update(Panel& p, const Msg& m) {
    switch (m.kind) {
        case Kind::Clip_Open:
            open_clipboard(p);
            return true;
        case Kind::Clip_Close:
            close_clipboard(p);
            return true;
        case Kind::Clip_Query:
            set_clip_query(p.clip, m.text);
            return true;
        case Kind::Clip_Copy:
            // The card closes only when the copy reports success; a position that names no entry
            // leaves it open.
            if (clip_copy(p.clip, m.index)) close_clipboard(p);
            return true;
        case Kind::Clip_Save:
            clip_save(p.clip, m.index);
            return true;
        case Kind::Clip_Delete:
            clip_delete(p.clip, m.index);
            return true;
        case Kind::Clip_Pin:
            clip_pin_toggle(p.clip, m.index);
            return true;
        case Kind::Clip_Clear:
            clip_clear(p.clip);
            return true;
        case Kind::Clip_Private:
            clip_toggle_private(p.clip);
            return true;
        default:
            return false;
    }
}

}  // namespace morrin_panel
