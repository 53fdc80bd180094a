// The notes as a whole: the list rebuilt from the folder, notes opened, closed and put in
// the bin, stuck notes kept on their screen, and the record of which notes are open.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "apps/veska_notes/core/state.hpp"
#include "sys/files/small_file.hpp"
#include "sys/spawn/spawn.hpp"
#include "sys/xdg/folders/folders.hpp"
#include "veska/surface/surface.hpp"

namespace veska_notes {

// The last line is the mark by which shown_changed knows an entry as its own; an entry without it
// is left in place.
const std::string_view autostart_entry =
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Name=Notes\n"
    "Comment=Puts back the notes that were on the screen\n"
    "Exec=tanvo-notes --restore\n"
    "Icon=tanvo-notes\n"
    "NoDisplay=true\n"
    "OnlyShowIn=Tanvo;\n"
    "X-Tanvo-Notes-Restore=true\n";

std::string autostart_path() {
    std::string c = xdg::config_home();
    return c.empty() ? std::string() : c + "/autostart/tanvo-notes.desktop";
}

int index_of(const State& s, int id) {
    for (std::size_t i = 0; i < s.notes.size(); ++i)
        if (s.notes[i].id == id) return int(i);
    return -1;
}

// The pointer leads into s.notes, so it is no longer valid once rescan has put a new list there.
Note* note_by_id(State& s, int id) {
    int i = index_of(s, id);
    return i < 0 ? nullptr : &s.notes[std::size_t(i)];
}

// The list is made anew, but a note whose stem was there before keeps its id. Open documents are
// held by id, so they stay with their notes; a stem not in the old list gets a fresh id.
void rescan(State& s) {
    auto listed = notestore::list_notes(s.dir);
    // A folder that cannot be listed (gone, unreadable for a moment) changes nothing: the
    // open notes keep their windows and their unsaved text.
    if (!listed) return;
    const int current_id =
        s.current >= 0 && std::size_t(s.current) < s.notes.size() ? s.notes[std::size_t(s.current)].id : 0;
    std::map<std::string, int, std::less<>> ids;
    for (const Note& n : s.notes) ids.emplace(n.stem, n.id);
    const notestore::Meta meta = notestore::read_meta(s.dir);
    std::vector<Note> fresh;
    fresh.reserve(listed->size());
    for (const notestore::Stamp& st : *listed) {
        Note n;
        n.stem = st.stem;
        notestore::apply_meta(n, meta, !s.started);
        notestore::load_body(s.dir, n, notestore::scan_body_limit);
        fresh.push_back(std::move(n));
    }
    s.notes = std::move(fresh);
    s.current = 0;
    for (std::size_t i = 0; i < s.notes.size(); ++i) {
        Note& n = s.notes[i];
        auto it = ids.find(n.stem);
        n.id = it != ids.end() ? it->second : ++s.next_id;
        if (n.id == current_id) s.current = int(i);
        // Once started, the documents decide what is open; before that the flag stays as
        // apply_meta left it.
        if (s.started) n.open = s.docs.contains(n.id);
    }
    // Documents whose note is gone go with it.
    std::erase_if(s.docs, [&](const auto& d) { return index_of(s, d.first) < 0; });
}

void open_note(State& s, int id) {
    int i = index_of(s, id);
    if (i < 0) return;
    s.current = i;
    if (s.docs.contains(id)) return;
    Note& n = s.notes[std::size_t(i)];
    // The list's own load passes scan_body_limit, so the body is loaded again without it before it
    // becomes a document to edit.
    notestore::load_body(s.dir, n);
    Note_Doc d;
    d.doc = veska::document_make(n.body);
    // Must come before the two calls below, as both look the document up in s.docs.
    s.docs.emplace(id, std::move(d));
    spell_recheck(s, id);
    shown_changed(s);
}

// False when the text could not be written; the document then stays open with its changes.
bool close_note(State& s, int id) {
    if (!s.docs.contains(id)) return true;
    if (!flush(s, id)) return false;
    s.docs.erase(id);
    shown_changed(s);
    return true;
}

void remove_note(State& s, int id) {
    Note* n = note_by_id(s, id);
    if (!n) return;
    // Copied, because rescan replaces the list that n points into and the last message still needs
    // the stem.
    const std::string stem = n->stem, path = notestore::note_path(s.dir, stem);
    spawn::Options o;
    o.argv = {"gio", "trash", "--", path};
    o.out = spawn::Output::Null;
    o.err = spawn::Output::Null;
    o.new_group = true;
    auto r = spawn::run(o, std::chrono::milliseconds(s.trash_deadline_ms));
    // No result, a death by signal or a non-zero exit all mean not binned, and the file is then
    // unlinked directly. A file already gone (ENOENT) does not count as a failure there.
    const bool binned = r && r->exit.exited && r->exit.code == 0;
    if (!binned && ::unlink(path.c_str()) != 0 && errno != ENOENT) {
        note(s, "couldn't delete \u201c" + stem + "\u201d");
        return;
    }
    // The document goes unwritten, so that the file is not made again.
    if (s.docs.erase(id)) shown_changed(s);
    rescan(s);
    (void)notestore::save_meta(s.dir, s.notes);
    note(s, binned ? std::string("Moved to the bin")
                   : "\u201c" + stem + "\u201d couldn't be moved to the bin, so it was deleted for good");
}

void clamp_sticky(State& s, Note& n) {
    // The screens the toolkit knows, when it runs (outside it the list stays as it is).
    if (std::span<const veska::Screen> known = veska::known_outputs(); !known.empty()) {
        s.outputs.clear();
        for (const veska::Screen& o : known) s.outputs.push_back({o.name, o.size});
    }
    // This size holds when no screen matches the note's output by name; a note without an output
    // takes the first screen listed.
    std::array<std::int32_t, 2> screen{1920, 1080};
    for (const Screen& o : s.outputs)
        if (n.output.empty() || o.name == n.output) {
            screen = o.size;
            break;
        }
    // A 400 by 300 note on 1920 by 1080 may sit at 1520, 780 at most. The floor of 0 is for a note
    // larger than its screen, since std::clamp needs its bounds in order.
    const std::int32_t max_x = std::max<std::int32_t>(0, std::int32_t(float(screen[0]) - n.size[0]));
    const std::int32_t max_y = std::max<std::int32_t>(0, std::int32_t(float(screen[1]) - n.size[1]));
    n.at[0] = std::clamp(n.at[0], 0, max_x);
    n.at[1] = std::clamp(n.at[1], 0, max_y);
}

void shown_changed(State& s) {
    // Until the start is done, neither the record of open notes nor the autostart entry is
    // touched.
    if (!s.started) return;
    bool changed = false, any = false;
    for (Note& n : s.notes) {
        const bool open = s.docs.contains(n.id);
        changed |= open != n.open;
        n.open = open;
        any |= open;
    }
    if (changed) (void)notestore::save_meta(s.dir, s.notes);
    if (s.autostart.empty()) return;
    struct stat st{};
    // lstat looks at a link itself, so even one that leads nowhere counts as an entry and is not
    // written over.
    const bool exists = ::lstat(s.autostart.c_str(), &st) == 0;
    if (any && !exists) {
        (void)notestore::write_file(s.autostart, autostart_entry);
    } else if (!any && exists) {
        bool ok = false;
        std::string text = files::read_small_file(s.autostart, 1 << 16, &ok);
        if (ok && text.find("X-Tanvo-Notes-Restore=true") != std::string::npos) ::unlink(s.autostart.c_str());
    }
}

}  // namespace veska_notes
