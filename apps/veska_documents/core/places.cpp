// The open document's reading place kept and taken up, and the recent list.
#include "apps/veska_documents/core/state.hpp"

namespace veska_documents {

void place_save(State& s) {
    if (!s.doc) return;
    s.place_dirty = false;
    Place p;
    // With top_page negative only the current page is stored, and y keeps Place's default.
    if (s.top_page >= 0) {
        p.page = s.top_page;
        p.y = s.top_y;
    } else {
        p.page = s.page;
    }
    p.zoom = s.zoom;
    p.scale = s.scale;
    place_write(s.doc->fp, s.doc->path, p);
}

void place_take(State& s) {
    if (!s.doc) return;
    const Place p = place_read(s.doc->fp, s.doc->path, s.doc->pages);
    s.zoom = p.zoom;
    s.scale = p.scale;
    place_restore(s, p.page, p.y);
}

void recent_note(State& s, const std::string& path) {
    recent_save(path);
    // Erased before it is inserted, so a path noted again moves to the front instead of standing
    // twice; the cut below then drops the paths noted longest ago.
    std::erase(s.recent, path);
    s.recent.insert(s.recent.begin(), path);
    if (s.recent.size() > recent_kept) s.recent.resize(recent_kept);
}

}  // namespace veska_documents
