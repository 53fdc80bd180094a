// Open documents: languages, names, tabs, opening a file once per window with a preview
// tab the next preview replaces, and the tab messages.
#include <algorithm>
#include <array>

#include <unistd.h>

#include "apps/veska_code/state.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/uri/uri.hpp"
#include "veska/rich/document.hpp"

namespace veska_code {

namespace {

// Keeps a window's tabs, w.docs, and the index of the shown one, w.active, in step while files are
// opened, previewed, closed and reopened. open_file shows the tab that already has the path, or
// has doc_add make an empty document and returns the job that loads it. doc_remove remembers the
// path for Tab_Reopen, drops the recovery file and corrects w.active. Documents sit behind
// unique_ptr, so a Doc& survives shifts in the vector but not doc_remove.
bool ascii_lower_equal(std::string_view a, std::string_view lower) {
    if (a.size() != lower.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

std::string_view base_name(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Reads d.lang, so the language must be set first. Languages outside the four get width 4 with
// indent_spaces off.
void default_indent(Doc& d) {
    const bool two = d.lang == Lang::JSON || d.lang == Lang::JS || d.lang == Lang::CSS || d.lang == Lang::HTML;
    d.indent_spaces = two;
    d.indent_width = two ? 2 : 4;
}

Cmd focus_and_save(State& s, Win& w) {
    if (Doc* d = doc_active(w)) d->view_request.focus = true;
    (void)s;
    return save_later(w);
}

}  // namespace

Lang lang_of(std::string_view path) {
    std::string_view name = base_name(path);
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return Lang::Plain;
    std::string_view ext = name.substr(dot + 1);
    struct Row {
        std::string_view ext;
        Lang lang;
    };
    // Extensions here must be lower case, as only the path's side is folded: "A.JSON" matches
    // "json", but a row written "JSON" would match nothing.
    static constexpr Row rows[] = {{"c", Lang::C},         {"h", Lang::C},           {"cc", Lang::C},
                                   {"cpp", Lang::C},       {"hpp", Lang::C},         {"glsl", Lang::C},
                                   {"frag", Lang::C},      {"vert", Lang::C},        {"odin", Lang::Odin},
                                   {"json", Lang::JSON},   {"jsonc", Lang::JSON},    {"webmanifest", Lang::JSON},
                                   {"sql", Lang::SQL},     {"js", Lang::JS},         {"mjs", Lang::JS},
                                   {"cjs", Lang::JS},      {"css", Lang::CSS},       {"scss", Lang::CSS},
                                   {"html", Lang::HTML},   {"htm", Lang::HTML},      {"xhtml", Lang::HTML},
                                   {"svg", Lang::HTML},    {"xml", Lang::HTML}};
    for (const Row& r : rows)
        if (ascii_lower_equal(ext, r.ext)) return r.lang;
    return Lang::Plain;
}

const veska::Language* lang_syntax(Lang l) {
    switch (l) {
        case Lang::Odin: return &veska::LANG_ODIN;
        case Lang::C: return &veska::LANG_C;
        case Lang::JSON: return &veska::LANG_JSON;
        case Lang::SQL: return &veska::LANG_SQL;
        case Lang::JS: return &LANG_JS;
        case Lang::CSS: return &LANG_CSS;
        case Lang::HTML: return &LANG_HTML;
        default: return &veska::LANG_PLAIN;
    }
}

// Ids come from one counter for all windows. A message that arrives after its document closed
// finds null here.
Doc* doc_find(State& s, std::int64_t id) {
    for (auto& w : s.windows)
        for (auto& d : w->docs)
            if (d->id == id) return d.get();
    return nullptr;
}

Doc* doc_active(Win& w) {
    if (w.active < 0 || w.active >= std::int64_t(w.docs.size())) return nullptr;
    return w.docs[std::size_t(w.active)].get();
}

Doc* doc_open_in(Win& w, std::string_view path) {
    for (auto& d : w.docs)
        if (!d->path.empty() && d->path == path) return d.get();
    return nullptr;
}

std::string untitled_name(const Win& w) {
    auto taken = [&](const std::string& n) {
        return std::any_of(w.docs.begin(), w.docs.end(), [&](const auto& d) { return d->name == n; });
    };
    std::string name = "Untitled";
    // Takes the first free number: with "Untitled" and "Untitled 3" open the result is "Untitled
    // 2".
    for (int i = 2; taken(name); ++i) name = "Untitled " + std::to_string(i);
    return name;
}

void doc_set_path(Doc& d, std::string_view path) {
    d.path = path;
    d.name = path.empty() ? "." : ostel::ucd::display_file_name(base_name(path).empty() ? path : base_name(path));
    d.lang = lang_of(path);
}

Doc& doc_add(State& s, Win& w, std::string_view path, bool preview) {
    auto d = std::make_unique<Doc>();
    d->id = s.next_id++;
    d->win = w.id;
    if (path.empty()) {
        d->name = untitled_name(w);
    } else {
        doc_set_path(*d, path);
    }
    d->lang = lang_of(path);
    default_indent(*d);
    d->text = veska::document_make("");
    d->saved_version = d->text.version;
    d->loading = !path.empty();
    d->preview = preview;
    // A new tab goes right after the active one: with four tabs and active 1, at is 2.
    std::size_t at = w.docs.empty() ? 0 : std::size_t(std::min<std::int64_t>(w.active + 1, std::int64_t(w.docs.size())));
    // A new preview takes the place of the first unmodified preview; an edited one stays open.
    // doc_remove may change w.active, which is set again below. Replacing the last of three tabs
    // gives i = 2 in a list of two, an insert at the end.
    if (preview)
        for (std::size_t i = 0; i < w.docs.size(); ++i)
            if (w.docs[i]->preview && !doc_modified(*w.docs[i])) {
                doc_remove(w, *w.docs[i]);
                at = std::min(i, w.docs.size());
                break;
            }
    w.docs.insert(w.docs.begin() + std::ptrdiff_t(at), std::move(d));
    w.active = std::int64_t(at);
    return *w.docs[at];
}

// The erase destroys d, so its recovery file and path are dealt with first, and callers must not
// touch d afterwards.
void doc_remove(Win& w, const Doc& d) {
    auto it = std::find_if(w.docs.begin(), w.docs.end(), [&](const auto& p) { return p.get() == &d; });
    if (it == w.docs.end()) return;
    const std::int64_t index = it - w.docs.begin();
    if (!d.recovery_path.empty()) ::unlink(d.recovery_path.c_str());
    if (!d.path.empty()) {
        w.closed_tabs.push_back(d.path);
        if (w.closed_tabs.size() > closed_tabs_max) w.closed_tabs.erase(w.closed_tabs.begin());
    }
    w.docs.erase(it);
    const auto n = std::int64_t(w.docs.size());
    // Closing the active tab shows its right neighbour, or the left one when it was last; closing
    // one further left keeps the same document shown. With three tabs, active 2 and index 0, n is
    // 2 and active becomes 1.
    if (w.active >= n)
        w.active = n - 1;
    else if (index < w.active)
        --w.active;
}

void doc_set_text(Doc& d, std::string_view text, bool reload) {
    veska::Document& t = d.text;
    const auto last = std::int64_t(t.blocks.size()) - 1;
    const veska::Pos end{last, std::int64_t(t.blocks[std::size_t(last)].text.size())};
    // Every reload passes this same number, so versions taken in one after another share one undo
    // step; the other branch builds its number from the version.
    constexpr std::uint64_t reload_group = (1ull << 49) + (1ull << 41);
    if (reload)
        veska::document_replace_all(&t, text, reload_group);
    else
        veska::document_replace(&t, veska::Pos{0, 0}, end, text, t.version + (1ull << 49) + (1ull << 40));
    const auto new_last = std::int64_t(t.blocks.size()) - 1;
    veska::Pos c = d.caret;
    // The block is clamped first because the offset's limit is read from it. A caret at block 9,
    // offset 30 lands at block 2, offset 5 when the new text has three blocks and the last has
    // size 5.
    c.block = std::clamp<std::int64_t>(c.block, 0, new_last);
    c.off = std::clamp<std::int64_t>(c.off, 0, std::int64_t(t.blocks[std::size_t(c.block)].text.size()));
    // The scroll position stays and focus is not asked for, so arriving text doesn't pull the user
    // over; anchor equal to caret leaves no selection.
    d.view_request = View_Request{.apply = true, .anchor = c, .caret = c, .top = d.top, .focus = false};
}

Cmd open_file(State& s, Win& w, std::string_view path, bool preview) {
    // Looked at first: a FIFO under a file's name would hold the tab's read for ever.
    if (const auto named = uri::file_to_open(path); !named) {
        toast_add(w, named.error(), veska::Tone::Danger);
        return {};
    }
    for (std::size_t i = 0; i < w.docs.size(); ++i) {
        Doc& d = *w.docs[i];
        if (d.path.empty() || d.path != path) continue;
        w.active = std::int64_t(i);
        // Opening for good turns a preview into a kept tab, while previewing a kept tab leaves it
        // kept.
        if (!preview) d.preview = false;
        d.view_request.focus = !preview;
        return save_later(w);
    }
    Doc& d = doc_add(s, w, path, preview);
    d.view_request.focus = !preview;
    return then(load_job(d, w.folder, false), save_later(w));
}

Cmd tab_update(State& s, Msg& m) {
    if (auto* t = std::get_if<msg::Tab_Select>(&m)) {
        Win* w = win_find(s, t->w);
        if (!w || t->index < 0 || t->index >= std::int64_t(w->docs.size())) return {};
        w->active = t->index;
        return focus_and_save(s, *w);
    }
    if (auto* t = std::get_if<msg::Tab_Step>(&m)) {
        Win* w = win_find(s, t->w);
        if (!w || w->docs.empty()) return {};
        const auto n = std::int64_t(w->docs.size());
        // A remainder can be negative in C++, so n is added before the second one: three tabs,
        // active 0 and by -1 give -1, then 2.
        w->active = ((t->by + w->active) % n + n) % n;
        return focus_and_save(s, *w);
    }
    if (auto* t = std::get_if<msg::Tab_Close>(&m)) {
        Doc* d = doc_find(s, t->id);
        if (!d) return {};
        Win* w = win_find(s, d->win);
        if (!w) return {};
        // Unsaved edits are not dropped: the tab is brought to the front, close_ask records the
        // question and the document stays open.
        if (doc_modified(*d)) {
            for (std::size_t i = 0; i < w->docs.size(); ++i)
                if (w->docs[i].get() == d) w->active = std::int64_t(i);
            w->close_ask = d->id;
            return {};
        }
        doc_remove(*w, *d);
        return focus_and_save(s, *w);
    }
    if (auto* t = std::get_if<msg::Tab_Keep>(&m)) {
        if (Doc* d = doc_find(s, t->id)) d->preview = false;
        return {};
    }
    if (auto* t = std::get_if<msg::Tab_Reopen>(&m)) {
        Win* w = win_find(s, t->w);
        if (!w) return {};
        // Newest first; paths already open or no longer a file are dropped from the list until one
        // can be opened.
        while (!w->closed_tabs.empty()) {
            std::string path = std::move(w->closed_tabs.back());
            w->closed_tabs.pop_back();
            if (doc_open_in(*w, path)) continue;
            if (is_file(path)) return open_file(s, *w, path, false);
        }
    }
    return {};
}

}  // namespace veska_code
