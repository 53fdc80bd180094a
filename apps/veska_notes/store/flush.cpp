// An edited note's text put in its file.
#include <chrono>

#include "apps/veska_notes/core/state.hpp"

namespace veska_notes {

// A clock set in the state takes the system clock's place, which lets time be moved by hand.
std::int64_t now_ns(const State& s) {
    if (s.clock) return s.clock();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void note(State& s, std::string_view text) {
    s.status = text;
}

// True also when there is nothing to write or no such note. On failure changed and unsaved stay
// set, so a later call tries again.
bool flush(State& s, int id) {
    auto d = s.docs.find(id);
    Note* n = note_by_id(s, id);
    if (d == s.docs.end() || !n || !d->second.changed) return true;
    const veska::Document& doc = d->second.doc;
    n->body = veska::document_text(doc);
    n->unsaved = true;
    std::string e = notestore::write_file(notestore::note_path(s.dir, n->stem), n->body);
    if (!e.empty()) {
        note(s, e);
        // Kept with the document as well, so that a later success clears the status only if it
        // still shows this complaint.
        d->second.failed = e;
        return false;
    }
    // A write that works again takes its old complaint away.
    if (!d->second.failed.empty() && s.status == d->second.failed) s.status.clear();
    d->second.failed.clear();
    n->unsaved = false;
    n->loaded = true;
    d->second.changed = false;
    return true;
}

}  // namespace veska_notes
