// The web smarts of HTML, CSS and JavaScript documents: each project window's index of its
// web files (made on a job when the first web document opens, made again 1200 ms after a
// save or a change on disk), go to declaration across them with the list of places when a
// name is in several, and each document checked 300 ms after an edit.
#include <algorithm>
#include <format>

#include "apps/codecore/html_place.hpp"
#include "apps/codecore/web_check.hpp"
#include "apps/codecore/web_format.hpp"
#include "apps/veska_code/state.hpp"

namespace veska_code {

namespace {

// The job's own copy of what it needs, so index_work reads nothing from the Win. The window id and
// generation travel back in Web_Indexed, where web_update uses them to find the window again and
// to drop a stale result.
struct Index_Work {
    std::int64_t w = 0, gen = 0;
    std::string folder;
};

// Runs as a job and touches no window: the finished index goes back as a message, and web_update
// alone puts it in place.
void index_work(veska::Job& j) {
    auto job = veska::job_take<Index_Work>(j);
    if (!job) return;
    auto index = std::make_shared<Web_Index>(web_index(job->folder));
    veska::job_post(j, Msg{msg::Web_Indexed{job->w, job->gen, std::move(index)}});
}

// The generation is raised before it is copied into the work, so the result of a job still running
// no longer matches. If job 1 is under way when job 2 starts, web_gen is 2 and the result carrying
// 1 is dropped.
Cmd index_start(Win& w) {
    ++w.web_gen;
    w.web_indexing = true;
    return veska::job<Msg>(index_work, Index_Work{w.id, w.web_gen, w.folder}, veska::Handler<veska::Job_Done>{});
}

// ASCII only: a byte of 0x80 or more is not in the set, so a run ends at a non-ASCII character.
bool css_word_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}
// The CSS set without '-' and with '$': "a-b" is one word in a style sheet and two in a script.
bool js_word_byte(unsigned char c) {
    return css_word_byte(c) ? c != '-' : c == '$';
}

// The run of bytes of the class around `col`: [from, to).
template <class In>
std::pair<std::size_t, std::size_t> run_around(std::string_view line, std::size_t col, In in) {
    // Looks both ways, so a caret just behind a word still finds it: column 2 of "go()" gives [0,
    // 2). With no matching byte on either side the range is empty. `col` may equal the line's
    // length but not pass it.
    std::size_t from = col, to = col;
    while (from > 0 && in(static_cast<unsigned char>(line[from - 1]))) --from;
    while (to < line.size() && in(static_cast<unsigned char>(line[to]))) ++to;
    return {from, to};
}

std::string_view trimmed(std::string_view s) {
    const std::size_t a = s.find_first_not_of(" \t\r\n\f\v");
    // Blank text leaves here, so the search from the end below is sure to find a byte.
    if (a == std::string_view::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t\r\n\f\v") - a + 1);
}

// Line `line` of a file on disk; empty when it cannot be read.
std::string disk_line(const std::string& path, std::int64_t line) {
    std::string text;
    if (!codecore::read_small(path, text)) return {};
    // Steps over `line` newlines to reach the zero-based line; a file with fewer lines gives an
    // empty string.
    std::size_t at = 0;
    for (std::int64_t i = 0; i < line; ++i) {
        at = text.find('\n', at);
        if (at == std::string::npos) return {};
        ++at;
    }
    // On a last line without a newline find gives npos; the count is then still larger than what
    // is left, and substr stops at the end of the text.
    return text.substr(at, text.find('\n', at) - at);
}

// Both pointers are borrowed: `path` from the list web_scans returned, `decl` from a document's or
// an indexed file's scan. They hold only while that list lives and the scans stay unchanged.
struct Found {
    const std::string* path;
    const codecore::Web_Decl* decl;
};

// Jumps to a place: in the document itself, or in the file opened there.
Cmd web_go(State& s, Win& w, Doc& d, const std::string& path, veska::Pos at) {
    nav_push(w, d);
    if (path.empty() || path == d.path) {
        d.view_request = View_Request{.apply = true, .anchor = at, .caret = at, .at = veska::Reveal_At::Center,
                                      .focus = true};
        return {};
    }
    return open_at(s, w, path, at, at);
}

// Looks `word` up among declarations whose kind is in the `kinds` bit mask. One match is jumped
// to, none gives a toast, and several fill w.def_places, from which Def_Pick later chooses.
Cmd web_goto_decls(State& s, Win& w, Doc& d, std::string_view word, unsigned kinds, bool js) {
    if (word.empty()) return {};
    const auto scans = web_scans(w);
    std::vector<Found> here, elsewhere;
    for (const auto& [path, scan] : scans)
        for (const codecore::Web_Decl& decl : scan->decls)
            if (decl.name == word && (kinds & codecore::web_kind_bit(decl.kind)) != 0)
                (path == d.path ? here : elsewhere).push_back({&path, &decl});
    // For a script name the document's own declarations hide the others: if local() is declared
    // both here and in app.js, only the one here counts. Otherwise both groups are kept, this
    // document's first.
    if (!(js && !here.empty())) here.insert(here.end(), elsewhere.begin(), elsewhere.end());
    if (here.size() == 1) return web_go(s, w, d, *here[0].path, veska::Pos{here[0].decl->line, here[0].decl->col});
    if (here.empty()) {
        toast_add(w, std::format("Couldn't find where \u201c{}\u201d is.", word), veska::Tone::Neutral);
        return {};
    }
    w.def_places.clear();
    for (const Found& f : here) {
        const std::string& path = *f.path;
        // The slash added to the folder keeps a sibling from matching: with folder /p/site,
        // /p/site/css/a.css is shown as css/a.css, while /p/site2/a.css keeps its full path.
        const std::string shown = path.empty()                                          ? d.name
                                  : !w.folder.empty() && path.starts_with(w.folder + "/") ? path.substr(w.folder.size() + 1)
                                                                                          : path;
        std::string text;
        // An open document was scanned from its text in memory, so the line number fits that text
        // and perhaps not the file on disk.
        if (Doc* open = path.empty() ? nullptr : doc_open_in(w, path); open && !open->loading) {
            if (f.decl->line < std::int64_t(open->text.blocks.size()))
                text = open->text.blocks[std::size_t(f.decl->line)].text;
        } else if (path.empty()) {
            if (f.decl->line < std::int64_t(d.text.blocks.size())) text = d.text.blocks[std::size_t(f.decl->line)].text;
        } else {
            // The file may have changed since it was indexed; a line that is gone or a failed read
            // leaves the label without text, and the place is still listed.
            text = disk_line(path, f.decl->line);
        }
        w.def_places.push_back({path, f.decl->line, f.decl->col, def_label(shown, f.decl->line, text)});
    }
    w.def_word = std::string(word);
    return {};
}

// An href or src value: the file it names opened, or a note that there is none.
Cmd open_value(State& s, Win& w, Doc& d, std::string_view value) {
    if (value.empty() || value.find("://") != std::string_view::npos || value.starts_with('#')) return {};
    // Values are resolved against the document's folder, or the project's for a document without a
    // path. With neither there is nothing to resolve against.
    const std::string base = d.path.empty() ? w.folder : folder_of(d.path);
    if (base.empty()) return {};
    // Only the path loses its query: css/site.css?v=2 in /p/index.html opens /p/css/site.css,
    // while the toast below shows the value as written.
    const std::string path = clean_path(join(base, value.substr(0, value.find('?'))));
    if (!is_file(path)) {
        toast_add(w, std::format("There's no {} here.", value), veska::Tone::Neutral);
        return {};
    }
    // Pushed only once the file is known to exist, so a missing one adds no step to go back
    // through.
    nav_push(w, d);
    return open_file(s, w, path, false);
}

}  // namespace

bool is_web(Lang l) {
    return l == Lang::JS || l == Lang::CSS || l == Lang::HTML;
}

// Whatever is neither JS nor CSS comes out as HTML, so the answer means something only where
// is_web holds.
codecore::Web_Lang web_lang(Lang l) {
    return l == Lang::JS ? codecore::Web_Lang::JS : l == Lang::CSS ? codecore::Web_Lang::CSS : codecore::Web_Lang::HTML;
}

Web_Index web_index(const std::string& folder) {
    codecore::Walk_Result walk = codecore::walk(folder);
    Web_Index out;
    std::string text;
    for (const std::string& rel : walk.files) {
        // The cap counts scanned files, not walked ones, so skipped files use none of it. The
        // paths after the cap still reach out.all.
        if (out.files.size() >= web_index_max) break;
        const Lang lang = lang_of(rel);
        if (rel.ends_with(".min.js") || !is_web(lang) || rel.find("node_modules/") != std::string::npos) continue;
        if (!codecore::read_small(join(folder, rel), text)) continue;
        Web_File f{rel, web_lang(lang), {}};
        codecore::web_scan(f.lang, text, f.scan);
        out.files.push_back(std::move(f));
    }
    // Moved only after the loop, which is still reading walk.files.
    out.all = std::move(walk.files);
    return out;
}

// Asks only for work that is neither done nor already asked for, so calling it again without a
// change adds no commands.
Cmd web_upkeep(State& s) {
    Cmd out;
    for (const auto& wp : s.windows) {
        Win& w = *wp;
        bool web = false;
        for (const auto& dp : w.docs) {
            Doc& d = *dp;
            if (!is_web(d.lang)) continue;
            web = true;
            const std::uint64_t v = d.text.version;
            // web_check_version is the last version a check was asked for, web_checked_version the
            // last one checked. Ten quick edits, each followed by a call, ask ten times, but when
            // the delays end only the tenth still matches the text.
            if (d.loading || v == d.web_checked_version || v == d.web_check_version) continue;
            d.web_check_version = v;
            out = then(std::move(out), veska::delay<Msg>(web_check_delay_ms, msg::Web_Check{d.id, std::int64_t(v)}));
        }
        // This starts the first index only; later ones come through web_reindex_ask and its delay.
        if (web && !w.folder.empty() && !w.web_indexed && !w.web_indexing) out = then(std::move(out), index_start(w));
    }
    return out;
}

Cmd web_reindex_ask(Win& w) {
    if (w.folder.empty() || !w.web_indexed) return {};
    // The ticket holds the newest ask. After two quick saves numbered 1 and 2 it is 2, so message
    // 1 does nothing and message 2 starts the job.
    w.reindex_ticket = ++w.reindex_seq;
    return veska::delay<Msg>(web_reindex_delay_ms, msg::Web_Reindex{w.id, w.reindex_seq});
}

// Open documents come first, then the indexed files that are not open. The scan pointers lead into
// w.docs and w.web_files, so use them before a document is edited or closed or a new index
// arrives.
std::vector<std::pair<std::string, const codecore::Web_Scan*>> web_scans(Win& w) {
    std::vector<std::pair<std::string, const codecore::Web_Scan*>> out;
    for (const auto& dp : w.docs) {
        Doc& d = *dp;
        if (!is_web(d.lang) || d.loading) continue;
        // The scan is kept with the version it was made from, so repeated lookups scan only edited
        // documents again.
        if (d.web_scan_version == 0 || d.web_scan_version != d.text.version) {
            d.web_scan = {};
            codecore::web_scan(web_lang(d.lang), veska::document_text(d.text), d.web_scan);
            d.web_scan_version = d.text.version;
        }
        out.emplace_back(d.path, &d.web_scan);
    }
    // Only the first `open` entries are compared below, since only they come from documents. An
    // open file thus counts once, with its unsaved text, and one still loading is served by the
    // index.
    const std::size_t open = out.size();
    for (const Web_File& f : w.web_files) {
        std::string path = join(w.folder, f.rel);
        if (std::any_of(out.begin(), out.begin() + std::ptrdiff_t(open), [&](const auto& o) { return o.first == path; }))
            continue;
        out.emplace_back(std::move(path), &f.scan);
    }
    return out;
}

std::string web_text_before(const Doc& d, std::int64_t line, std::int64_t col) {
    const auto& blocks = d.text.blocks;
    if (blocks.empty()) return {};
    line = std::clamp<std::int64_t>(line, 0, std::int64_t(blocks.size()) - 1);
    std::string out;
    for (std::int64_t i = 0; i < line; ++i) {
        out += blocks[std::size_t(i)].text;
        out += '\n';
    }
    const std::string_view last = blocks[std::size_t(line)].text;
    out += last.substr(0, std::size_t(std::clamp<std::int64_t>(col, 0, std::int64_t(last.size()))));
    return out;
}

// The language at the caret decides the search: a selector leads to the HTML that uses it, a class
// or id value to its CSS selector, an href or src to its file, and a script name to its
// declaration.
Cmd web_goto(State& s, Doc& d, veska::Pos at) {
    Win* w = win_find(s, d.win);
    if (!w || d.loading || !is_web(d.lang) || d.text.blocks.empty()) return {};
    const std::int64_t li = std::clamp<std::int64_t>(at.block, 0, std::int64_t(d.text.blocks.size()) - 1);
    const std::string_view line = d.text.blocks[std::size_t(li)].text;
    const std::size_t col = std::size_t(std::clamp<std::int64_t>(at.off, 0, std::int64_t(line.size())));
    codecore::Web_Lang lang = web_lang(d.lang);
    std::string before;
    if (lang == codecore::Web_Lang::HTML) {
        before = web_text_before(d, li, std::int64_t(col));
        // Inside a page's style or script the caret is handled as in a file of that language.
        // `before` stays empty for plain CSS and JS, where nothing below reads it.
        lang = codecore::web_region(before).lang;
    }
    using K = codecore::Web_Decl_Kind;
    if (lang == codecore::Web_Lang::CSS) {
        auto [from, to] = run_around(line, col, css_word_byte);
        if (from == 0) return {};
        const char lead = line[from - 1];
        // Only a word right behind '.' or '#' is looked up. In ".card" at column 2 the run is [1,
        // 5) and the lead '.'; a property name has no such lead and ends here quietly.
        if (lead != '#' && lead != '.') return {};
        return web_goto_decls(s, *w, d, line.substr(from, to - from),
                              codecore::web_kind_bit(lead == '#' ? K::Html_Id : K::Html_Class), false);
    }
    if (lang == codecore::Web_Lang::HTML) {
        const codecore::Html_Caret place = codecore::html_place(before);
        if (place.place == codecore::Html_Place::Attr_Value) {
            // Stops at spaces as well as quotes, so in class="card big" only the name at the caret
            // is looked up.
            auto [from, to] = run_around(line, col, [](unsigned char c) { return c != ' ' && c != '"' && c != '\''; });
            const std::string_view value = line.substr(from, to - from);
            if (place.attr == "class") return web_goto_decls(s, *w, d, value, codecore::web_kind_bit(K::Css_Class), false);
            if (place.attr == "id") return web_goto_decls(s, *w, d, value, codecore::web_kind_bit(K::Css_Id), false);
            if (place.attr == "href" || place.attr == "src") return open_value(s, *w, d, value);
            return {};
        }
    }
    auto [from, to] = run_around(line, col, js_word_byte);
    const unsigned js = codecore::web_kind_bit(K::Function) | codecore::web_kind_bit(K::Class) |
                        codecore::web_kind_bit(K::Variable) | codecore::web_kind_bit(K::Method) |
                        codecore::web_kind_bit(K::Key);
    return web_goto_decls(s, *w, d, line.substr(from, to - from), js, true);
}

std::string def_label(std::string_view shown, std::int64_t line, std::string_view text) {
    text = trimmed(text);
    // Sizes are in bytes. Text of 61 or more is cut to at most 57, which with the three-byte
    // ellipsis makes 60. If byte 57 is the second byte of a character, the cut moves back to 56.
    if (text.size() >= 61) {
        std::size_t cut = 57;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
        return std::format("{}:{} \u2014 {}\u2026", shown, line + 1, text.substr(0, cut));
    }
    return std::format("{}:{} \u2014 {}", shown, line + 1, text);
}

void web_format_doc(Doc& d) {
    const std::string text = veska::document_text(d.text);
    if (d.loading || !is_web(d.lang) || text.size() > web_text_max) return;
    const std::string formatted = codecore::web_format(
        web_lang(d.lang), text, {.spaces = d.indent_spaces, .width = int(std::clamp<std::int64_t>(d.indent_width, 1, 16))});
    // Text that is already laid out is left alone, so formatting it makes no edit.
    if (formatted != text) doc_set_text(d, formatted);
}

void web_check_now(Doc& d) {
    d.web_problems.clear();
    // Set before the size test, so a text too big to check also counts as done and web_upkeep
    // doesn't ask for it again.
    d.web_checked_version = d.text.version;
    const std::string text = veska::document_text(d.text);
    if (text.size() > web_text_max) return;
    std::vector<codecore::Web_Problem> found = codecore::web_check(web_lang(d.lang), text);
    // Turns the checker's byte columns into UTF-16 ones: a bracket after a four-byte emoji moves
    // from column 4 to 2. A line outside the document keeps its column.
    auto col16 = [&](int line, int col) {
        if (line < 0 || line >= int(d.text.blocks.size())) return col;
        return codecore::lsp_col_utf16(d.text.blocks[std::size_t(line)].text, std::size_t(std::max(col, 0)));
    };
    d.web_problems.reserve(found.size());
    for (codecore::Web_Problem& p : found)
        d.web_problems.push_back(codecore::Lsp_Diag{
            {{p.line, col16(p.line, p.col)}, {p.end_line, col16(p.end_line, p.end_col)}},
            p.severity == codecore::Web_Severity::Error ? codecore::Lsp_Severity::Error : codecore::Lsp_Severity::Warning,
            std::move(p.message)});
}

Cmd web_update(State& s, Msg& m) {
    if (auto* x = std::get_if<msg::Web_Indexed>(&m)) {
        Win* w = win_find(s, x->w);
        // web_indexing stays true when an older result is dropped, as the newer job has yet to
        // answer.
        if (!w || x->gen != w->web_gen || !x->index) return {};
        w->web_files = std::move(x->index->files);
        w->web_paths = std::move(x->index->all);
        w->web_indexed = true;
        w->web_indexing = false;
        return {};
    }
    if (auto* r = std::get_if<msg::Web_Reindex>(&m)) {
        Win* w = win_find(s, r->w);
        if (!w || w->folder.empty() || r->n != w->reindex_ticket) return {};
        // Spent here, so the same message arriving twice starts one job.
        w->reindex_ticket = 0;
        return index_start(*w);
    }
    if (auto* p = std::get_if<msg::Def_Pick>(&m)) {
        Win* w = win_find(s, p->w);
        if (!w || p->index < 0 || p->index >= std::int64_t(w->def_places.size())) return {};
        // Taken out before the list is cleared, which would destroy it.
        const Def_Place place = std::move(w->def_places[std::size_t(p->index)]);
        w->def_places.clear();
        Doc* d = doc_active(*w);
        return d ? web_go(s, *w, *d, place.path, veska::Pos{place.line, place.col}) : Cmd{};
    }
    if (auto* c = std::get_if<msg::Def_Close>(&m)) {
        if (Win* w = win_find(s, c->w)) w->def_places.clear();
        return {};
    }
    if (auto* c = std::get_if<msg::Web_Check>(&m)) {
        Doc* d = doc_find(s, c->id);
        // The document is looked up by id because it may have closed during the delay. Another
        // version means it was edited since, and that version gets its own ask from web_upkeep.
        if (!d || std::int64_t(d->text.version) != c->version || !is_web(d->lang)) return {};
        web_check_now(*d);
        return {};
    }
    return {};
}

}  // namespace veska_code
