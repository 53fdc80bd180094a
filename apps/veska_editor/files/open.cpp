// Opening: paths made absolute and matched against the open documents, files read one
// after another on a job thread, long lines cut into pieces, and the result turned into a
// tab or a short toast saying why the file can't be shown.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <format>
#include <thread>

#include "apps/veska_editor/core/state.hpp"
#include "sys/spawn/spawn.hpp"
#include "sys/uri/uri.hpp"
#include "veska/run/job.hpp"

namespace veska_editor {

namespace {

struct Load_Work {
    std::vector<std::string> paths;
    bool allow_1252 = false, quiet = false;
    std::int64_t reload = 0, reload_gen = 0;
};

std::string extension(std::string_view path) {
    std::string_view file = base_name(path);
    std::size_t dot = file.rfind('.');
    if (dot == std::string_view::npos) return {};
    std::string ext(file.substr(dot));
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

void load_work(veska::Job& j) {
    auto w = veska::job_take<Load_Work>(j);
    if (!w) return;
    for (std::string& path : w->paths) {
        if (veska::job_stopped(j)) return;
        veska::job_post(j, load_one(std::move(path), w->allow_1252, w->quiet, w->reload, w->reload_gen));
    }
}

Msg open_chosen_msg(const veska::Ev<veska::Files>& ev) {
    return msg::Open_Chosen{ev.value.ok ? ev.value.paths : std::vector<std::string>{}};
}

// The open document that is this file: the same path, or the same file reached another way.
Doc* doc_of_file(State& s, const std::string& path, const textfile::Stamp* st) {
    for (auto& d : s.docs) {
        if (d->path == path) return d.get();
        if (st && st->ino && d->stamp.ino == st->ino && d->stamp.dev == st->dev) return d.get();
    }
    return nullptr;
}

void select(State& s, const Doc& d) {
    for (std::size_t i = 0; i < s.docs.size(); ++i)
        if (s.docs[i].get() == &d) s.active = std::int64_t(i);
    s.docs[std::size_t(s.active)]->view_request.focus = true;
}

void copy_loaded(Doc& d, const textfile::Loaded& l, const Broken& b) {
    d.format = l.format;
    d.stamp = l.stamp;
    d.file_print = l.print;
    d.readonly = l.readonly || b.lines > 0;
    d.mixed = l.mixed;
    d.large = l.large;
    d.broken = b;
}

Cmd count_now(Doc& d, bool count = true) {
    ++d.count_gen;
    return veska::delay<Msg>(0, Msg{msg::Count_Tick{d.id, d.count_gen, count}});
}

}  // namespace

std::string absolute_path(const std::string& path) {
    if (path.starts_with("/")) return path;
    if (path.empty()) return path;
    // realpath resolves without opening: a FIFO named here cannot block the loop.
    if (char* r = ::realpath(path.c_str(), nullptr)) {
        std::string out = r;
        std::free(r);
        return out;
    }
    return path;
}

std::string_view office_app_for(std::string_view path) {
    static constexpr std::pair<std::string_view, std::string_view> OFFICE_KINDS[] = {
        {".docx", "Word"},
        {".doc", "Word"},
        {".dotx", "Word"},
        {".rtf", "rich text"},
        {".odt", "OpenDocument text"},
        {".fodt", "OpenDocument text"},
        {".ott", "OpenDocument text"},
        {".xlsx", "Excel"},
        {".xls", "Excel"},
        {".ods", "OpenDocument spreadsheet"},
        {".pptx", "PowerPoint"},
        {".ppt", "PowerPoint"},
        {".odp", "OpenDocument presentation"},
    };
    const std::string ext = extension(path);
    for (const auto& [e, kind] : OFFICE_KINDS)
        if (ext == e) return kind;
    return {};
}

bool book_path(std::string_view path) {
    const std::string ext = extension(path);
    for (std::string_view e : {".epub", ".kepub", ".mobi", ".azw", ".azw3", ".prc"})
        if (ext == e) return true;
    return false;
}

Broken break_long_lines(std::string& text) {
    Broken b;
    auto cont = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (std::int64_t(end - start) > long_line_bytes) {
            ++b.lines;
            std::int64_t chars = 0;
            for (std::size_t i = start; i < end; ++i) chars += !cont(text[i]);
            if (chars > b.longest) {
                b.longest = chars;
                b.at = std::int64_t(std::count(text.begin(), text.begin() + std::ptrdiff_t(start), '\n')) + 1;
            }
        }
        if (end == text.size()) break;
        start = end + 1;
    }
    if (b.lines == 0) return b;
    std::string out;
    out.reserve(text.size() + text.size() / std::size_t(piece_bytes) + 1);
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\n', start);
        const bool last = end == std::string::npos;
        if (last) end = text.size();
        std::string_view line(text.data() + start, end - start);
        if (std::int64_t(line.size()) > long_line_bytes) {
            while (std::int64_t(line.size()) > piece_bytes) {
                std::size_t cut = std::size_t(piece_bytes);
                for (std::size_t at = std::size_t(piece_bytes); at >= 1; --at) {
                    if (!cont(line[at])) {
                        cut = at;
                        break;
                    }
                }
                out.append(line.substr(0, cut));
                out.push_back('\n');
                line.remove_prefix(cut);
            }
        }
        out.append(line);
        if (last) break;
        out.push_back('\n');
        start = end + 1;
    }
    text = std::move(out);
    return b;
}

Msg load_one(std::string path, bool allow_1252, bool quiet, std::int64_t reload, std::int64_t reload_gen) {
    auto loaded = std::make_shared<textfile::Loaded>(textfile::load(path, allow_1252));
    Broken broken;
    std::shared_ptr<msg::Made_Doc> made;
    if (loaded->problem == textfile::Problem::None) {
        broken = break_long_lines(loaded->text);
        // A new tab's document is made here, off the loop thread (a big file's lines,
        // print and counts take a while).
        if (!reload) {
            made = std::make_shared<msg::Made_Doc>();
            // The print and the counts read the text on a thread of their own while its
            // document is made (the counts of the text are those of its lines).
            std::jthread counting([&made, &loaded] {
                made->print = textfile::print(loaded->text);
                count_text(loaded->text, made->words, made->chars);
            });
            made->document = veska::document_make(loaded->text);
        }
    }
    return msg::Opened{std::move(path), std::move(loaded), quiet, reload, broken, std::move(made), reload_gen};
}

Cmd load_many_job(std::vector<std::string> paths, bool allow_1252, bool quiet, std::int64_t reload) {
    return veska::job<Msg>(load_work, Load_Work{std::move(paths), allow_1252, quiet, reload},
                           veska::Handler<veska::Job_Done>{});
}

Cmd reload_job(Doc& d, bool asked) {
    d.reload_base = d.document.version;
    d.reload_asked = asked;
    const bool western = d.format.encoding == textfile::Encoding::Windows1252 || (asked && d.disk_western);
    return veska::job<Msg>(load_work, Load_Work{{d.path}, western, false, d.id, ++d.reload_gen},
                           veska::Handler<veska::Job_Done>{});
}

namespace {

// Whether `given` may be read: a FIFO, a socket or a device under a text's name is refused
// at once, the toast naming it (unless quiet), rather than read.
bool may_read(State& s, const std::string& given, bool quiet) {
    const auto named = uri::file_to_open(given, uri::Takes::Files_And_Folders);
    if (!named && !quiet) toast_add(s, named.error(), veska::Tone::Danger);
    return named.has_value();
}

}  // namespace

Cmd open_path(State& s, const std::string& given, bool quiet) {
    if (!may_read(s, given, quiet)) return {};
    const std::string path = absolute_path(given);
    if (Doc* d = doc_of_file(s, path, nullptr)) {
        select(s, *d);
        return {};
    }
    return load_many_job({path}, false, quiet, 0);
}

Cmd open_paths(State& s, const std::vector<std::string>& paths) {
    std::vector<std::string> todo;
    for (const std::string& given : paths) {
        if (!may_read(s, given, false)) continue;
        std::string path = absolute_path(given);
        if (Doc* d = doc_of_file(s, path, nullptr))
            select(s, *d);
        else
            todo.push_back(std::move(path));
    }
    if (todo.empty()) return {};
    return load_many_job(std::move(todo), false, false, 0);
}

Cmd opened(State& s, msg::Opened& m) {
    using P = textfile::Problem;
    if (!m.loaded) return {};
    textfile::Loaded& l = *m.loaded;
    const std::string name(base_name(m.path));
    if (m.reload) {
        Doc* d = doc_find(s, m.reload);
        // A reload begun before the one whose text the document took read an older version.
        if (!d || m.reload_gen < d->reload_taken) return {};
        // Still the user's Reload only while it waits for a second look.
        const bool asked = std::exchange(d->reload_asked, false);
        if (l.problem == P::Missing) {
            d->missing = true;
            return {};
        }
        // The version the document showed unedited as the reload began (another reload of the
        // same change took it in): nothing to take, and typing since is no reason for the bar.
        if (!asked && l.problem == P::None && l.stamp == d->stamp && l.print == d->file_print &&
            d->saved_version == d->reload_base)
            return {};
        // A version the window can't show as it is, or an edit made while the file was read:
        // the document keeps its text and its stamp (so a save asks first) and the bar
        // offers to keep it or read the new one.
        if (l.problem != P::None || d->document.version != d->reload_base) {
            d->disk_changed = true;
            d->disk_western = l.problem == P::Not_UTF8;
            return {};
        }
        // A program rewriting the file in place empties it first: an empty file under a
        // document with text is believed only when a second look finds it still so.
        switch (textfile::empty_read(l, doc_has_text(*d), d->empty_look)) {
            case textfile::Empty_Read::Look_Later:
                d->reload_asked = asked;
                return veska::delay<Msg>(empty_wait_ms, Msg{msg::Empty_Look{d->id, d->empty_look.seen}});
            case textfile::Empty_Read::Waiting:
                d->reload_asked = asked;
                return {};
            case textfile::Empty_Read::Take:
                break;
        }
        doc_replace_text(*d, l.text);
        // The reload's own change is no edit of the user's: a reload still in flight that
        // comes in after it takes its version in as well.
        d->reload_base = d->document.version;
        d->reload_taken = m.reload_gen;
        // The caret stays where it was, as far as the new text reaches.
        d->view_request.pending = true;
        d->view_request.anchor = veska::pos_clamp(d->document, d->sel_from);
        d->view_request.caret = veska::pos_clamp(d->document, d->sel_to);
        d->view_request.at = veska::Reveal_At::Nearest;
        d->saved_version = d->document.version;
        d->saved_print = textfile::print(l.text);
        copy_loaded(*d, l, m.broken);
        d->disk_changed = d->disk_western = d->save_refused = d->missing = false;
        recovery_drop(*d);
        return count_now(*d);
    }
    if (l.problem == P::None) {
        if (Doc* d = doc_of_file(s, m.path, &l.stamp)) {
            select(s, *d);
            return {};
        }
        if (s.docs.size() == 1 && doc_blank(*s.docs[0])) {
            doc_retire(s, std::move(s.docs[0]));
            s.docs.clear();
            s.active = -1;
        }
        const std::string_view head = std::string_view(l.text).substr(0, 256);
        const Mode mode = mode_for(m.path, head);
        Doc& d = m.made ? doc_add(s, m.path, std::move(m.made->document), m.made->print, mode)
                        : doc_add(s, m.path, l.text, mode);
        if (m.made) {
            d.words = m.made->words;
            d.chars = m.made->chars;
        }
        copy_loaded(d, l, m.broken);
        if (!goto_take(s, d) && !anchor_take(s, d)) position_take(s, d);
        recent_note(s, d.path);
        return count_now(d, !m.made);
    }
    if (m.quiet) return {};
    switch (l.problem) {
        case P::Missing:
            toast_add(s, std::format("\u201c{}\u201d couldn't be found.", name), veska::Tone::Danger);
            break;
        case P::Denied:
            toast_add(s, std::format("You don't have permission to read \u201c{}\u201d.", name), veska::Tone::Danger);
            break;
        case P::Not_A_File:
        case P::Binary: {
            std::string_view kind = office_app_for(m.path);
            if (book_path(m.path))
                toast_add(s, std::format("\u201c{}\u201d is a book to read.", name), veska::Tone::Neutral,
                          Toast_Act::Open_In_Books, 0, m.path);
            else if (!kind.empty() && office_installed())
                toast_add(s, std::format("\u201c{}\u201d is a {} document.", name, kind), veska::Tone::Neutral,
                          Toast_Act::Open_Elsewhere, 0, m.path);
            else
                toast_add(s, std::format("\u201c{}\u201d isn't a text file.", name), veska::Tone::Warning);
            break;
        }
        case P::Too_Big:
            toast_add(s, std::format("\u201c{}\u201d is too big to open here.", name), veska::Tone::Warning);
            break;
        case P::Not_UTF8:
            s.western_path = m.path;
            break;
        case P::Unreadable:
            toast_add(s, std::format("\u201c{}\u201d couldn't be read.", name), veska::Tone::Danger);
            break;
        case P::None:
            break;
    }
    return {};
}

Cmd open_ask(State& s) {
    std::string folder;
    if (const Doc* d = doc_active(s); d && !d->path.empty()) {
        std::size_t slash = d->path.rfind('/');
        folder = slash == 0 ? "/" : d->path.substr(0, slash);
    }
    return veska::open_files<Msg>(veska::handler_fn(open_chosen_msg), "Open", true, false, {}, folder);
}

Cmd legacy_answer(State& s, bool open) {
    std::string path = std::move(s.western_path);
    s.western_path.clear();
    if (!open || path.empty()) return {};
    return load_many_job({std::move(path)}, true, false, 0);
}

}  // namespace veska_editor
