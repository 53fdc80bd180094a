// Closing tabs and the window: documents with unsaved changes are saved in the background
// when autosave may save them, or asked about one at a time in tab order; the session file
// is written when nothing unsaved is left.
#include <sys/stat.h>

#include "apps/conf/conf.hpp"
#include "apps/veska_editor/core/state.hpp"

namespace veska_editor {

namespace {

// The window always keeps one tab.
void keep_one_tab(State& s) {
    if (s.docs.empty()) doc_add(s, "", "", Mode::Text);
}

std::int64_t tab_of(const State& s, std::int64_t id) {
    for (std::size_t i = 0; i < s.docs.size(); ++i)
        if (s.docs[i]->id == id) return std::int64_t(i);
    return -1;
}

}  // namespace

std::string editor_state_dir() {
    std::string dir = conf::state_path("editor");
    if (dir.empty()) return {};
    ::mkdir(dir.c_str(), 0700);
    struct stat st{};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    return dir;
}

std::string session_text(const std::vector<std::string>& paths, std::int64_t active) {
    std::string out;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (std::int64_t(i) == active) out += "> ";
        out += paths[i];
        out += '\n';
    }
    return out;
}

Cmd tab_close(State& s, std::int64_t id) {
    Doc* d = doc_find(s, id);
    if (!d) return {};
    if (!doc_edited(*d) || doc_back_to_saved(*d)) {
        doc_close(s, id);
        keep_one_tab(s);
        return {};
    }
    if (autosave_ok(s, *d)) {
        d->close_after_save = true;
        return save_job(*d, d->path, true);
    }
    s.close_ask = id;
    return {};
}

Cmd close_requested(State& s) {
    if (s.quitting) return close_next(s);
    s.quitting = true;
    s.session.clear();
    s.session_active = -1;
    for (std::size_t i = 0; i < s.docs.size(); ++i) {
        const Doc& d = *s.docs[i];
        if (d.path.empty()) continue;
        if (std::int64_t(i) == s.active) s.session_active = std::int64_t(s.session.size());
        s.session.push_back(d.path);
    }
    return close_next(s);
}

Cmd close_next(State& s) {
    for (std::size_t i = 0; i < s.docs.size(); ++i) {
        Doc& d = *s.docs[i];
        if (d.saving) return {};
        if (!doc_edited(d) || doc_back_to_saved(d)) continue;
        if (autosave_ok(s, d)) {
            d.close_after_save = true;
            return save_job(d, d.path, true);
        }
        s.close_ask = d.id;
        s.active = std::int64_t(i);
        d.view_request.focus = true;
        return {};
    }
    if (bus_close(s)) return {};  // a later start's files are on their way
    write_state_file("session", session_text(s.session, s.session_active));
    for (const auto& d : s.docs) position_note(s, *d);
    write_state_file("positions", positions_text(s.positions));
    for (auto& d : s.docs) recovery_drop(*d);
    s.running = false;
    return {};
}

Cmd close_answer(State& s, msg::Close_Kind kind) {
    Doc* d = doc_find(s, s.close_ask);
    s.close_ask = 0;
    if (!d) return {};
    switch (kind) {
        case msg::Close_Kind::Save:
            d->close_after_save = true;
            return save_msg(s, d->id);
        case msg::Close_Kind::Discard:
            doc_close(s, d->id);
            if (s.quitting) return close_next(s);
            keep_one_tab(s);
            return {};
        case msg::Close_Kind::Cancel:
            s.quitting = false;
            return {};
    }
    return {};
}

// What a finished save means for a close under way (called by `saved`).
Cmd closing_saved(State& s, Doc& d, const msg::Saved& m, bool ok) {
    if (!d.close_after_save) return {};
    d.close_after_save = false;
    if (ok) {
        if (std::uint64_t(m.version) != d.document.version) return {};  // edited during the save: it stays
        doc_close(s, d.id);
        if (s.quitting) return close_next(s);
        keep_one_tab(s);
        return {};
    }
    if (m.autosave) {
        d.autosave_failed = true;
        s.close_ask = d.id;
        if (s.quitting) s.active = tab_of(s, d.id);
        return {};
    }
    s.quitting = false;
    return {};
}

}  // namespace veska_editor
