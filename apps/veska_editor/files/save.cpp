// Saving documents on job threads, the answers to it, and files changed by other programs.
#include <sys/stat.h>

#include <format>
#include <utility>

#include "apps/veska_editor/core/state.hpp"
#include "veska/run/job.hpp"

namespace veska_editor {

namespace {

struct Save_Work {
    std::int64_t id = 0;
    std::string path, text;
    textfile::Format format;
    std::int64_t version = 0;
    bool autosave = false;
    textfile::Stamp expect;  // the version of the file the document shows; zero when none is known
    textfile::Print expect_bytes;
};

void save_work(veska::Job& j) {
    auto w = veska::job_take<Save_Work>(j);
    if (!w) return;
    // Another program's version that the window never showed is not written over unasked.
    if (textfile::changed_since(w->path, w->expect, w->expect_bytes)) {
        veska::job_post(j, Msg{msg::Saved{.id = w->id,
                                          .path = std::move(w->path),
                                          .version = w->version,
                                          .result = {textfile::Save_Problem::Failed, {}},
                                          .autosave = w->autosave,
                                          .refused = true}});
        return;
    }
    textfile::Saved r = textfile::save(w->path, w->text, w->format);
    veska::job_post(j,
                    Msg{msg::Saved{w->id, std::move(w->path), w->version, r, w->autosave, textfile::print(w->text)}});
}

struct Check_Work {
    std::int64_t id = 0;
    std::string path;
    textfile::Stamp shown;
    textfile::Print shown_bytes;
};

void check_work(veska::Job& j) {
    auto w = veska::job_take<Check_Work>(j);
    if (!w) return;
    textfile::Stamp st;
    const bool same = textfile::still_shown(w->path, w->shown, w->shown_bytes, st);
    veska::job_post(j, Msg{msg::Disk_Checked{w->id, st, st != textfile::Stamp{}, same, w->shown, w->shown_bytes}});
}

Msg save_as_chosen_msg(const veska::Ev<veska::Files>& ev) {
    return msg::Save_As_Chosen{ev.value.ok && !ev.value.paths.empty() ? ev.value.paths[0] : std::string()};
}

bool dir_exists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Cmd broken_cant_save(State& s, const Doc& d) {
    toast_add(s,
              std::format("\u201c{}\u201d can't be saved from here: its long lines are shown broken up, and saving "
                          "would put those breaks in the file.",
                          d.name),
              veska::Tone::Warning);
    return {};
}

}  // namespace

std::string folder_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool autosave_ok(const State& s, const Doc& d) {
    return s.autosave && !d.path.empty() && doc_edited(d) && !d.readonly && !d.missing && !d.disk_changed &&
           !d.autosave_failed && !d.saving && d.broken.lines == 0 && !d.from_recovery &&
           d.format.encoding != textfile::Encoding::Windows1252;
}

Cmd save_job(Doc& d, const std::string& path, bool autosave) {
    if (d.saving || d.broken.lines > 0) return {};
    d.saving = true;
    return veska::job<Msg>(
        save_work,
        Save_Work{d.id, path, veska::document_text(d.document), d.format, std::int64_t(d.document.version), autosave,
                  path == d.path ? d.stamp : textfile::Stamp{}, d.file_print},
        veska::Handler<veska::Job_Done>{});
}

Cmd save_as_ask(State& s, Doc& d) {
    s.save_as_for = d.id;
    // The file's own name, bytes and all: `name` is only its shown form.
    std::string name = d.path.empty() ? d.name : std::string(base_name(d.path));
    if (d.path.empty()) name += d.mode == Mode::Text ? ".txt" : ".md";
    return veska::save_file<Msg>(veska::handler_fn(save_as_chosen_msg), "Save As", name, {}, folder_of(d.path));
}

Cmd save_msg(State& s, std::int64_t id) {
    Doc* d = doc_find(s, id);
    if (!d) return {};
    if (d->broken.lines > 0) return broken_cant_save(s, *d);
    if (d->path.empty()) return save_as_ask(s, *d);
    if (d->missing && !dir_exists(folder_of(d->path))) return save_as_ask(s, *d);
    return save_job(*d, d->path, false);
}

Cmd save_as_msg(State& s, std::int64_t id) {
    Doc* d = doc_find(s, id);
    if (!d) return {};
    if (d->broken.lines > 0) return broken_cant_save(s, *d);
    return save_as_ask(s, *d);
}

Cmd save_as_chosen(State& s, std::string path) {
    Doc* d = doc_find(s, s.save_as_for);
    s.save_as_for = 0;
    if (!d) return {};
    if (path.empty()) {
        if (d->close_after_save) s.quitting = false;
        d->close_after_save = false;
        return {};
    }
    return save_job(*d, path, false);
}

Cmd saved(State& s, msg::Saved& m) {
    Doc* d = doc_find(s, m.id);
    if (!d) return {};
    d->saving = false;
    using P = textfile::Save_Problem;
    const std::string name = d->name;
    if (m.refused) {
        // The changed-on-disk bar says so; Keep mine writes the document over the other version.
        d->disk_changed = true;
        d->save_refused = !m.autosave || d->save_refused;
        if (!m.autosave) return closing_saved(s, *d, m, false);
        return veska::batch(recovery_write(*d), closing_saved(s, *d, m, false));
    }
    switch (m.result.problem) {
        case P::None:
            if (m.path != d->path) {
                const bool was_untitled = d->path.empty();
                doc_set_path(*d, m.path);
                if (was_untitled && d->mode == Mode::Text) d->mode = mode_for(m.path, "");
            }
            d->saved_version = std::uint64_t(m.version);
            d->saved_print = m.print;
            d->stamp = m.result.stamp;
            d->file_print = m.result.print;
            d->disk_changed = d->disk_western = d->save_refused = false;
            d->missing = d->autosave_failed = d->from_recovery = false;
            if (!doc_edited(*d)) recovery_drop(*d);
            recent_note(s, d->path);
            // The project's word counts follow a save of one of its documents.
            if (Project& p = s.project; !p.root.empty() && d->path.starts_with(p.root + "/")) {
                ++p.gen;
                return veska::batch(project_scan_job(p.root, p.gen), closing_saved(s, *d, m, true));
            }
            return closing_saved(s, *d, m, true);
        case P::Denied:
            toast_add(s, std::format("You don't have permission to change \u201c{}\u201d.", name), veska::Tone::Danger,
                      Toast_Act::Save_As, d->id);
            break;
        case P::Read_Only:
            toast_add(s, std::format("\u201c{}\u201d is on a disk that can't be written to.", name),
                      veska::Tone::Danger, Toast_Act::Save_As, d->id);
            break;
        case P::No_Space:
            toast_add(s, std::format("There isn't room on the disk to save \u201c{}\u201d.", name),
                      veska::Tone::Danger);
            break;
        case P::Unencodable:
            if (!m.autosave) {
                s.utf8_ask = d->id;
                return {};
            }
            break;
        case P::Failed:
            toast_add(s, std::format("\u201c{}\u201d couldn't be saved.", name), veska::Tone::Danger,
                      Toast_Act::Save_As, d->id);
            break;
    }
    // A failed rewrite in place that could not put the file back left bytes of the editor's
    // own there: not another program's change, and no reason to refuse the next save.
    if (m.result.print.size >= 0) {
        d->stamp = m.result.stamp;
        d->file_print = m.result.print;
    }
    if (!m.autosave) return closing_saved(s, *d, m, false);
    // The text a failed autosave could not write is kept in its recovery file.
    d->autosave_failed = true;
    Cmd kept = recovery_write(*d);
    return veska::batch(std::move(kept), closing_saved(s, *d, m, false));
}

Cmd utf8_answer(State& s, bool save) {
    Doc* d = doc_find(s, s.utf8_ask);
    s.utf8_ask = 0;
    if (!d) return {};
    if (!save) {
        if (d->close_after_save) s.quitting = false;
        d->close_after_save = false;
        return {};
    }
    d->format.encoding = textfile::Encoding::UTF8;
    return save_job(*d, d->path, false);
}

Cmd disk_check(const Doc& d) {
    return veska::job<Msg>(check_work, Check_Work{d.id, d.path, d.stamp, d.file_print},
                           veska::Handler<veska::Job_Done>{});
}

Cmd disk_changed(State& s, std::int64_t id) {
    Doc* d = doc_find(s, id);
    if (!d || d->saving || d->path.empty()) return {};
    return disk_check(*d);
}

Cmd disk_checked(State& s, const msg::Disk_Checked& m) {
    Doc* d = doc_find(s, m.id);
    if (!d || d->saving) return {};
    if (!m.exists) {
        d->missing = true;
        return {};
    }
    d->missing = false;
    // Looked at for the version the document still shows; else a save or a reload since
    // brought in the one it shows now, and a file at that stamp is it.
    const bool current = m.shown == d->stamp && m.shown_bytes == d->file_print;
    if (current && m.same_bytes) {
        // Touched, or written again with the same bytes: still the version the window shows.
        d->stamp = m.stamp;
        return {};
    }
    if (!current && m.stamp == d->stamp) return {};
    if (!doc_edited(*d)) return reload_job(*d, false);
    d->disk_changed = true;
    return {};
}

Cmd empty_look(State& s, const msg::Empty_Look& m) {
    Doc* d = doc_find(s, m.id);
    if (!d) return {};
    textfile::empty_look_due(d->empty_look, m.seen);
    // The user's Reload that found the file empty reads it again as asked, unless a key
    // typed since makes the document theirs again.
    if (std::exchange(d->reload_asked, false) && !d->path.empty()) {
        if (d->document.version == d->reload_base) return reload_job(*d, true);
        d->disk_changed = true;
        return {};
    }
    return disk_changed(s, m.id);
}

Cmd reload_msg(State& s, std::int64_t id) {
    Doc* d = doc_find(s, id);
    if (!d || d->path.empty()) return {};
    // Unsaved edits are not thrown away without asking.
    if (doc_edited(*d)) {
        s.reload_ask = d->id;
        return {};
    }
    // The bar's button goes with the bar: the keys go back to the text.
    d->view_request.focus = true;
    return reload_job(*d, true);
}

Cmd reload_answer(State& s, bool reload) {
    Doc* d = doc_find(s, s.reload_ask);
    s.reload_ask = 0;
    if (!d || !reload || d->path.empty()) return {};
    d->view_request.focus = true;
    return reload_job(*d, true);
}

Cmd keep_mine(State& s, std::int64_t id) {
    Doc* d = doc_find(s, id);
    if (!d) return {};
    d->view_request.focus = true;
    d->disk_changed = d->disk_western = false;
    textfile::Stamp st;
    if (textfile::stamp(d->path, st)) d->stamp = st;
    d->file_print = {};  // the other program's bytes, never read
    if (std::exchange(d->save_refused, false)) return save_job(*d, d->path, false);
    if (autosave_ok(s, *d)) return save_job(*d, d->path, true);
    return {};
}

void doc_replace_text(Doc& d, std::string_view text) {
    // A group of its own, apart from typing's: Undo brings back the text from before.
    constexpr std::uint64_t reload_group = 1ull << 40;
    veska::document_replace_all(&d.document, text, reload_group);
}

}  // namespace veska_editor
