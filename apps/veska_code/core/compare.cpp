// A document with unsaved edits compared with its file as it is on disk now: the file read
// again (as Windows-1252 when it is not UTF-8), a line diff against the editor's text, and
// only the changed lines with their context kept in the window for the compare dialog.
#include "apps/veska_code/state.hpp"

namespace veska_code {

void compare_clear(Win& w) {
    w.compare_lines.clear();
    w.compare_note.clear();
    w.compare_doc = 0;
}

Cmd compare_update(State& s, Msg& m) {
    if (auto* c = std::get_if<msg::Compare_Close>(&m)) {
        if (Win* w = win_find(s, c->w)) compare_clear(*w);
        return {};
    }
    auto* o = std::get_if<msg::Compare_Open>(&m);
    if (!o) return {};
    Doc* d = doc_find(s, o->id);
    Win* w = d ? win_find(s, d->win) : nullptr;
    if (!d || !w || d->path.empty()) return {};
    compare_clear(*w);
    w->compare_doc = d->id;
    textfile::Loaded disk = textfile::load(d->path, false);
    if (disk.problem == textfile::Problem::Not_UTF8) disk = textfile::load(d->path, true);
    if (disk.problem != textfile::Problem::None) {
        w->compare_note = problem_words(disk.problem, d->name);
        return {};
    }
    w->compare_lines = codecore::diff_with_context(codecore::line_diff(disk.text, veska::document_text(d->text)));
    if (w->compare_lines.empty()) w->compare_note = "They're the same now: nothing differs.";
    return {};
}

}  // namespace veska_code
