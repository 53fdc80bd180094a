// Loading documents from disk in their own encoding and line ending, saving them back
// through the text-file package, Save As and Save All, and files changed or deleted by
// other programs.
#include <format>
#include <utility>

#include "apps/veska_code/state.hpp"
#include "veska/rich/document.hpp"
#include "sys/files/small_file.hpp"
#include "veska/run/job.hpp"

namespace veska_code {

namespace {

constexpr std::size_t editorconfig_max = 1u << 20;

struct Load_Work {
    std::int64_t id = 0;
    std::string path, project;
    bool reload = false;
    std::int64_t reload_gen = 0;
};

void load_work(veska::Job& j) {
    auto w = veska::job_take<Load_Work>(j);
    if (!w) return;
    veska::job_post(j, Msg{load_doc(w->id, w->path, w->project, w->reload, w->reload_gen)});
}

struct Save_Work {
    std::int64_t id = 0;
    std::string path, text;
    textfile::Format format;
    std::int64_t version = 0;
    textfile::Stamp expect;  // the version of the file the document shows; zero when none is known
    textfile::Print expect_bytes;
};

void save_work(veska::Job& j) {
    auto w = veska::job_take<Save_Work>(j);
    if (!w) return;
    // Another program's version that the window never showed is not written over unasked.
    if (textfile::changed_since(w->path, w->expect, w->expect_bytes)) {
        veska::job_post(
            j, Msg{msg::Saved{w->id, std::move(w->path), w->version, {textfile::Save_Problem::Failed, {}}, true}});
        return;
    }
    textfile::Saved r = textfile::save(w->path, w->text, w->format);
    veska::job_post(j, Msg{msg::Saved{w->id, std::move(w->path), w->version, r}});
}

struct Check_Work {
    std::int64_t id = 0;
    std::string path;
    std::int64_t saves = 0;
    textfile::Stamp shown;
    textfile::Print shown_bytes;
};

void check_work(veska::Job& j) {
    auto w = veska::job_take<Check_Work>(j);
    if (!w) return;
    textfile::Stamp st;
    const bool same = textfile::still_shown(w->path, w->shown, w->shown_bytes, st);
    veska::job_post(
        j, Msg{msg::Disk_Checked{w->id, st, st != textfile::Stamp{}, w->saves, same, w->shown, w->shown_bytes}});
}


Msg save_as_chosen_msg(const veska::Ev<veska::Files>& ev) {
    return msg::Save_As_Chosen{std::int64_t(ev.tag),
                               ev.value.ok && !ev.value.paths.empty() ? ev.value.paths[0] : std::string()};
}

Cmd save_as_ask(Win& w, Doc& d) {
    std::string folder = folder_of(d.path);
    if (folder.empty()) folder = w.folder;
    if (folder.empty()) folder = home_dir();
    // The file's own name, bytes and all: `name` is only its shown form.
    const std::string name = d.path.empty() ? d.name : d.path.substr(d.path.rfind('/') + 1);
    return veska::save_file<Msg>(veska::handler_fn(save_as_chosen_msg), "Save As", name, {}, folder, {},
                                 std::uint64_t(d.id));
}

void cancel_close(Win& w, Doc& d) {
    d.close_after_save = false;
    w.closing = false;
}

std::string w_folder(State& s, const Doc& d) {
    const Win* w = win_find(s, d.win);
    return w ? w->folder : std::string();
}

}  // namespace

std::string problem_words(textfile::Problem p, std::string_view name) {
    using P = textfile::Problem;
    switch (p) {
        case P::Missing: return std::format("{} isn't there any more.", name);
        case P::Denied: return std::format("You don't have permission to read {}.", name);
        case P::Not_A_File: return std::format("{} isn't a file.", name);
        case P::Binary: return std::format("{} isn't a text file.", name);
        case P::Too_Big: return std::format("{} is too big to open here.", name);
        case P::Not_UTF8: return std::format("{} isn't text Code can read.", name);
        default: return std::format("{} couldn't be read.", name);
    }
}

std::string save_problem_words(textfile::Save_Problem p, std::string_view name) {
    using P = textfile::Save_Problem;
    switch (p) {
        case P::Denied:
            return std::format(
                "{} wasn't saved: you don't have permission to change it. Save As puts a copy somewhere else.", name);
        case P::Read_Only: return std::format("{} wasn't saved: the disk is read-only.", name);
        case P::No_Space: return std::format("{} wasn't saved: the disk is full.", name);
        case P::Unencodable: return std::format("{} wasn't saved: it has characters its encoding can't hold.", name);
        default: return std::format("{} wasn't saved.", name);
    }
}

textfile::Loaded load_text(const std::string& path) {
    textfile::Loaded r = textfile::load(path, false);
    // Text that is not UTF-8 opens as Windows-1252.
    if (r.problem == textfile::Problem::Not_UTF8) r = textfile::load(path, true);
    return r;
}

msg::Doc_Loaded load_doc(std::int64_t id, const std::string& path, const std::string& project, bool reload,
                         std::int64_t reload_gen) {
    auto loaded = std::make_shared<textfile::Loaded>(load_text(path));
    std::shared_ptr<veska::Document> document;
    // Off the loop thread: a big file's lines take a while to make.
    if (!reload && loaded->problem == textfile::Problem::None)
        document = std::make_shared<veska::Document>(veska::document_make(loaded->text));
    return msg::Doc_Loaded{id, std::move(loaded), editor_config_for(path, project), reload, std::move(document),
                           reload_gen};
}

codecore::Editor_Config editor_config_for(std::string_view path, std::string_view project) {
    struct Found {
        std::string folder, text;
    };
    std::vector<Found> found;  // innermost first
    std::string folder = folder_of(path);
    if (folder.empty()) folder = ".";
    for (;;) {
        bool ok = false;
        std::string text = files::read_small_file(join(folder, ".editorconfig"), editorconfig_max, &ok);
        if (ok) {
            codecore::Editor_Config ignored;
            const bool root = codecore::editorconfig_apply(text, "", ignored);
            found.push_back({folder, std::move(text)});
            if (root) break;
        }
        if (folder == project || folder == "/" || folder == ".") break;
        std::string parent = folder_of(folder);
        if (parent.empty() || parent == folder) break;
        folder = std::move(parent);
    }
    codecore::Editor_Config config;
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
        std::string_view rel;
        if (it->folder == "/")
            rel = path.substr(path.starts_with('/') ? 1 : 0);
        else if (path.size() > it->folder.size() + 1 && path.starts_with(it->folder) && path[it->folder.size()] == '/')
            rel = path.substr(it->folder.size() + 1);
        else
            rel = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
        codecore::editorconfig_apply(it->text, rel, config);
    }
    return config;
}

void save_cleanups(Doc& d) {
    veska::Document& t = d.text;
    const std::uint64_t group = t.version + (1ull << 49);
    if (d.config.trim_trailing == codecore::Tri::Yes)
        for (std::size_t i = 0; i < t.blocks.size(); ++i) {
            if (std::int64_t(i) == d.caret.block) continue;
            const std::string& line = t.blocks[i].text;
            std::size_t keep = line.find_last_not_of(" \t");
            keep = keep == std::string::npos ? 0 : keep + 1;
            if (keep == line.size()) continue;
            const auto row = std::int64_t(i);
            veska::document_replace(&t, {row, std::int64_t(keep)}, {row, std::int64_t(line.size())}, "", group);
        }
    if (d.config.final_newline == codecore::Tri::Yes && !t.blocks.back().text.empty()) {
        const auto last = std::int64_t(t.blocks.size()) - 1;
        const veska::Pos end{last, std::int64_t(t.blocks.back().text.size())};
        veska::document_replace(&t, end, end, "\n", group);
    }
}

Cmd load_job(Doc& d, std::string_view project, bool reload) {
    if (reload) d.reload_base = d.text.version;
    return veska::job<Msg>(load_work,
                           Load_Work{d.id, d.path, std::string(project), reload, reload ? ++d.reload_gen : 0},
                           veska::Handler<veska::Job_Done>{});
}

Cmd save_job(Doc& d, const std::string& path) {
    if (d.saving) return {};
    d.saving = true;
    ++d.saves;
    save_cleanups(d);
    return veska::job<Msg>(save_work,
                           Save_Work{d.id, path, veska::document_text(d.text), d.format, std::int64_t(d.text.version),
                                     path == d.path ? d.stamp : textfile::Stamp{}, d.file_print},
                           veska::Handler<veska::Job_Done>{});
}

Cmd disk_update(State& s, Msg& m) {
    if (auto* l = std::get_if<msg::Doc_Loaded>(&m)) {
        Doc* d = doc_find(s, l->id);
        Win* w = d ? win_find(s, d->win) : nullptr;
        if (!d || !w || !l->loaded) return {};
        // A reload begun before the one whose text the document took read an older version.
        if (l->reload && l->reload_gen < d->reload_taken) return {};
        textfile::Loaded& r = *l->loaded;
        if (r.problem != textfile::Problem::None) {
            if (l->reload) {
                d->reload_asked = false;
                if (r.problem == textfile::Problem::Missing) {
                    d->missing_on_disk = true;
                    return {};
                }
                // A version the window can't show: the document keeps its text and its stamp
                // (so a save asks first), and the banner says why it wasn't reloaded.
                d->changed_on_disk = true;
                d->disk_problem = r.problem;
                return {};
            }
            if (!d->loading) return {};
            const std::string text = problem_words(r.problem, d->name);
            Cmd restored = recovery_pending(s, *w, *d, false);
            doc_remove(*w, *d);
            toast_add(*w, text, veska::Tone::Danger);
            return then(std::move(restored), save_later(*w));
        }
        // The version the document showed unedited as the reload began (another reload of the
        // same change took it in): nothing to take, and typing since is no reason for the banner.
        if (l->reload && !d->reload_asked && r.stamp == d->stamp && r.print == d->file_print &&
            d->saved_version == d->reload_base)
            return {};
        if (l->reload && d->text.version != d->reload_base) {
            // Typed while the file was read: the edit stays, and the banner offers the file.
            d->reload_asked = false;
            d->changed_on_disk = true;
            d->disk_problem = textfile::Problem::None;
            return {};
        }
        // A program rewriting the file in place empties it first: an empty file under a
        // document with text is believed only when a second look finds it still so.
        const bool has_text = d->text.blocks.size() > 1 || !d->text.blocks[0].text.empty();
        if (l->reload) {
            switch (textfile::empty_read(r, has_text, d->empty_look)) {
                case textfile::Empty_Read::Look_Later:
                    return veska::delay<Msg>(textfile::empty_wait_ms, Msg{msg::Empty_Look{d->id, d->empty_look.seen}});
                case textfile::Empty_Read::Waiting:
                    return {};
                case textfile::Empty_Read::Take:
                    break;
            }
        }
        d->reload_asked = false;
        d->loading = false;
        d->format = r.format;
        d->read_only = r.readonly;
        d->large = r.large;
        d->mixed_endings = r.mixed;
        d->stamp = r.stamp;
        d->file_print = r.print;
        d->changed_on_disk = d->missing_on_disk = d->save_refused = false;
        d->disk_problem = textfile::Problem::None;
        d->config = l->config;
        if (l->reload) {
            doc_set_text(*d, r.text, true);
            // The reload's own change is no edit of the user's: a reload still in flight that
            // comes in after it takes its version in as well.
            d->reload_base = d->text.version;
            d->reload_taken = l->reload_gen;
        } else {
            const View_Request keep = d->view_request;
            d->text = l->document ? std::move(*l->document) : veska::document_make(r.text);
            d->view_request = keep;
            const bool two = d->lang == Lang::JSON || d->lang == Lang::JS || d->lang == Lang::CSS || d->lang == Lang::HTML;
            const codecore::Indent indent = codecore::indent_from_config(
                l->config, codecore::detect_indent(r.text), two ? codecore::Indent{true, 2} : codecore::Indent{false, 4});
            d->indent_spaces = indent.spaces;
            d->indent_width = indent.width;
        }
        d->saved_version = d->text.version;
        if (!l->reload) return recovery_pending(s, *w, *d, true);
        // The document is the file again: work it held is not offered back after a crash.
        recovery_delete(*d);
        return {};
    }
    if (auto* e = std::get_if<msg::Edited>(&m)) {
        Doc* d = doc_find(s, e->id);
        if (!d) return {};
        if (d->preview && doc_modified(*d)) d->preview = false;
        return veska::delay<Msg>(recovery_delay_ms, msg::Recovery_Tick{d->id, std::int64_t(d->text.version)});
    }
    if (auto* sv = std::get_if<msg::Save>(&m)) {
        Doc* d = doc_find(s, sv->id);
        Win* w = d ? win_find(s, d->win) : nullptr;
        if (!d || !w || d->loading) return {};
        if (d->path.empty() || (d->missing_on_disk && !is_dir(folder_of(d->path)))) return save_as_ask(*w, *d);
        return save_formatted(*w, *d);
    }
    if (auto* a = std::get_if<msg::Save_All>(&m)) {
        Win* w = win_find(s, a->w);
        if (!w) return {};
        Cmd out;
        for (auto& d : w->docs)
            if (doc_modified(*d) && !d->path.empty() && !d->loading) out = then(std::move(out), save_job(*d, d->path));
        return out;
    }
    if (auto* a = std::get_if<msg::Save_As>(&m)) {
        Doc* d = doc_find(s, a->id);
        Win* w = d ? win_find(s, d->win) : nullptr;
        if (!d || !w || d->loading) return {};
        return save_as_ask(*w, *d);
    }
    if (auto* c = std::get_if<msg::Save_As_Chosen>(&m)) {
        Doc* d = doc_find(s, c->id);
        Win* w = d ? win_find(s, d->win) : nullptr;
        if (!d || !w) return {};
        if (c->path.empty()) {
            cancel_close(*w, *d);
            return {};
        }
        return save_job(*d, clean_path(c->path));
    }
    if (auto* r = std::get_if<msg::Saved>(&m)) {
        Doc* d = doc_find(s, r->id);
        Win* w = d ? win_find(s, d->win) : nullptr;
        if (!d || !w) return {};
        d->saving = false;
        if (r->refused) {
            // The changed-on-disk banner says so; Keep Mine writes the document over the other version.
            cancel_close(*w, *d);
            d->changed_on_disk = d->save_refused = true;
            if (doc_active(*w) != d)
                toast_add(*w, std::format("{} wasn't saved: it changed on disk.", d->name), veska::Tone::Danger);
            return {};
        }
        if (r->result.problem != textfile::Save_Problem::None) {
            cancel_close(*w, *d);
            // A failed rewrite in place that could not put the file back left bytes of Code's
            // own there: not another program's change, and no reason to refuse the next save.
            if (r->result.print.size >= 0) {
                d->stamp = r->result.stamp;
                d->file_print = r->result.print;
            }
            toast_add(*w, save_problem_words(r->result.problem, d->name), veska::Tone::Danger);
            return {};
        }
        const bool moved = r->path != d->path;
        if (moved) doc_set_path(*d, r->path);
        d->saved_version = std::uint64_t(r->version);
        if (!doc_modified(*d)) recovery_delete(*d);
        d->stamp = r->result.stamp;
        d->file_print = r->result.print;
        d->changed_on_disk = d->missing_on_disk = d->preview = d->save_refused = false;
        d->disk_problem = textfile::Problem::None;
        ols_saved(*w, *d);
        Cmd out = is_web(d->lang) ? web_reindex_ask(*w) : Cmd{};
        if (moved) out = then(std::move(out), save_later(*w));
        if (d->close_after_save) {
            d->close_after_save = false;
            doc_remove(*w, *d);
            out = then(std::move(out), w->closing ? close_next(s, *w) : save_later(*w));
        }
        return out;
    }
    if (auto* c = std::get_if<msg::Disk_Changed>(&m)) {
        Doc* d = doc_find(s, c->id);
        if (!d || d->saving || d->path.empty()) return {};
        return veska::job<Msg>(check_work, Check_Work{d->id, d->path, d->saves, d->stamp, d->file_print},
                               veska::Handler<veska::Job_Done>{});
    }
    if (auto* c = std::get_if<msg::Disk_Checked>(&m)) {
        Doc* d = doc_find(s, c->id);
        // A check begun before our own save saw the file as it was before it.
        if (!d || d->saving || d->loading || c->saves != d->saves) return {};
        if (!c->exists) {
            d->missing_on_disk = true;
            return {};
        }
        d->missing_on_disk = false;
        // Looked at for the version the document still shows; else a reload since brought in
        // the one it shows now, and a file at that stamp is it.
        const bool current = c->shown == d->stamp && c->shown_bytes == d->file_print;
        if (current && c->same_bytes) {
            // Touched, or written again with the same bytes: still the version the window shows.
            d->stamp = c->stamp;
            return {};
        }
        if (!current && c->stamp == d->stamp) return {};
        if (!doc_modified(*d)) return load_job(*d, w_folder(s, *d), true);
        d->changed_on_disk = true;
        d->disk_problem = textfile::Problem::None;
        return {};
    }
    if (auto* r = std::get_if<msg::Reload>(&m)) {
        Doc* d = doc_find(s, r->id);
        if (!d || d->path.empty()) return {};
        d->changed_on_disk = false;
        d->reload_asked = true;
        // The banner's button goes with the banner: the keys go back to the text.
        d->view_request.focus = true;
        if (Win* w = win_find(s, d->win); w && w->compare_doc == d->id) compare_clear(*w);
        return load_job(*d, w_folder(s, *d), true);
    }
    if (auto* e = std::get_if<msg::Empty_Look>(&m)) {
        Doc* d = doc_find(s, e->id);
        if (!d) return {};
        textfile::empty_look_due(d->empty_look, e->seen);
        if (d->reload_asked && d->text.version != d->reload_base) {
            // Typed since the user's Reload found the file empty: the document is theirs again.
            d->reload_asked = false;
            d->changed_on_disk = true;
            return {};
        }
        Msg again = d->reload_asked ? Msg{msg::Reload{d->id}} : Msg{msg::Disk_Changed{d->id}};
        return disk_update(s, again);
    }
    if (auto* k = std::get_if<msg::Keep_Mine>(&m)) {
        Doc* d = doc_find(s, k->id);
        if (!d) return {};
        d->changed_on_disk = false;
        d->disk_problem = textfile::Problem::None;
        d->view_request.focus = true;
        if (Win* w = win_find(s, d->win); w && w->compare_doc == d->id) compare_clear(*w);
        textfile::Stamp st;
        if (textfile::stamp(d->path, st)) d->stamp = st;
        d->file_print = {};  // the other program's bytes, never read
        if (std::exchange(d->save_refused, false) && !d->path.empty()) return save_job(*d, d->path);
        return {};
    }
    return {};
}

}  // namespace veska_code
