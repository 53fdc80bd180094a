// Links in a markdown document: found around a place in a line and opened. Sibling
// documents open in tabs (at a heading when the target names one), other files and web
// and mail addresses go to the desktop's opener, and any other kind of address is opened
// only once the user agrees.
#include <dirent.h>
#include <sys/stat.h>

#include <filesystem>
#include <format>
#include <system_error>

#include "apps/veska_editor/core/state.hpp"
#include "ostel/ucd/ucd.hpp"
#include "veska/run/url.hpp"

namespace veska_editor {

namespace {

std::string_view trimmed(std::string_view t) {
    return ostel::ucd::trim_white_space(t);
}

// The name is lowered first, so "README.MD" counts as text. link_open uses this to choose between
// a tab and the desktop's opener, and link_ask to pick the files it offers.
bool text_file_name(std::string_view path) {
    const std::string lower = ostel::ucd::lower_case(path);
    return lower.ends_with(".md") || lower.ends_with(".markdown") || lower.ends_with(".txt");
}

// A scheme ("name:" before any "/", "?" or "#") begins the target.
bool has_scheme(std::string_view t) {
    // The characters follow the URI rule: a letter first, then letters, digits, "+", "-" or ".".
    // "notes/a:b" fails at the slash and "1:x" at the digit.
    const std::size_t colon = t.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = t[i];
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
        if (!ok) return false;
    }
    return true;
}

// The target is one argument of its own, and "--" ends the options, so a target starting with "-"
// is not read as one.
Cmd opener(std::string target) {
    return run_detached({"gio", "open", "--", std::move(target)});
}

// The result points into the document's blocks, so it must not be used after an edit that adds or
// removes blocks.
const veska::Block* block_of(const Doc& d, std::int64_t block) {
    if (block < 0 || block >= std::int64_t(d.document.blocks.size())) return nullptr;
    return &d.document.blocks[std::size_t(block)];
}

}  // namespace

// Walks the line's links from left to right until one holds off. The result is a view into the
// block's text and is valid only while that text is unchanged.
std::optional<std::string_view> md_link_at(const Doc& d, std::int64_t block, std::int64_t off) {
    const veska::Block* b = block_of(d, block);
    if (!b) return std::nullopt;
    const std::string_view t = b->text;
    std::size_t from = 0;
    while (true) {
        const std::size_t open = t.find('[', from);
        if (open == std::string_view::npos) return std::nullopt;
        // A "[" after "!" starts a picture, so the search goes on behind that bracket.
        if (open > 0 && t[open - 1] == '!') {
            from = open + 1;
            continue;
        }
        const std::size_t mid = t.find("](", open);
        if (mid == std::string_view::npos) return std::nullopt;
        const std::size_t start = mid + 2, close = t.find(')', start);
        if (close == std::string_view::npos) return std::nullopt;
        // Both edges count. In "see [a](b.md) x" the bracket is at 4 and the parenthesis at 12, so
        // offsets 4 to 13 give "b.md".
        if (std::int64_t(open) <= off && off <= std::int64_t(close) + 1) {
            std::string_view target = trimmed(t.substr(start, close - start));
            // Cutting at the first space drops a title after the target. A space that belongs to a
            // file name must therefore be written as %20, as link_href does.
            target = target.substr(0, target.find(' '));
            if (target.empty()) return std::nullopt;
            return target;
        }
        from = close + 1;
    }
}

std::optional<std::string_view> wiki_at(const Doc& d, std::int64_t block, std::int64_t off) {
    const veska::Block* b = block_of(d, block);
    // A negative offset is refused before the cast to size_t below would turn it into a huge
    // number.
    if (!b || off < 0) return std::nullopt;
    const std::string_view t = b->text;
    // Looking two bytes past off finds the opening pair even when the caret stands before it: in
    // "[[a]]" with off 0 the searched part is "[[".
    const std::size_t open = t.substr(0, std::min(std::size_t(off) + 2, t.size())).rfind("[[");
    if (open == std::string_view::npos) return std::nullopt;
    const std::size_t close = t.find("]]", open + 2);
    if (close == std::string_view::npos || off > std::int64_t(close) + 2) return std::nullopt;
    std::string_view target = t.substr(open + 2, close - open - 2);
    // In "[[a|b]]" the target is the part before the bar, "a".
    target = trimmed(target.substr(0, target.find('|')));
    if (target.empty()) return std::nullopt;
    return target;
}

// Escapes the characters that would cut a target short in md_link_at, and "%" so that decoding in
// link_path gives the name back. "a (1).md" becomes "a%20%281%29.md".
std::string link_href(std::string_view target) {
    std::string out;
    for (char c : target) {
        switch (c) {
            case ' ': out += "%20"; break;
            case '%': out += "%25"; break;
            case '(': out += "%28"; break;
            case ')': out += "%29"; break;
            default: out += c;
        }
    }
    return out;
}

std::string link_path(std::string_view target, std::string_view base) {
    // The heading part is cut off before decoding, so a "%23" in the target stays part of the file
    // name.
    const std::string decoded = veska::uri_decode(target.substr(0, target.find('#')));
    std::filesystem::path p(decoded);
    if (!decoded.starts_with('/')) p = std::filesystem::path(base) / p;
    std::string out = p.lexically_normal().string();
    // A trailing slash is dropped so that base_name and extensions work on the last name; the size
    // test keeps the root "/" whole.
    if (out.size() > 1 && out.ends_with('/')) out.pop_back();
    return out;
}

// Turns a heading into the form used after "#": "What's New?" becomes "whats-new". Bytes from 0x80
// up are kept, so letters outside ASCII survive.
std::string heading_anchor(std::string_view heading) {
    std::string out;
    const std::string lower = ostel::ucd::lower_case(trimmed(heading));
    for (char c : lower) {
        const auto u = static_cast<unsigned char>(c);
        if (c == ' ')
            out += '-';
        else if (u >= 0x80 || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')
            out += c;
    }
    return out;
}

bool anchor_take(State& s, Doc& d) {
    auto it = s.pending_anchors.find(d.path);
    if (it == s.pending_anchors.end()) return false;
    // The text is moved out before erase destroys the entry. The entry goes whether or not a
    // heading matches, so each request is tried once.
    const std::string anchor = std::move(it->second);
    s.pending_anchors.erase(it);
    // When several headings give the same anchor, the first in the outline wins.
    for (const Heading& h : outline_headings(d.document)) {
        if (heading_anchor(h.text) != anchor) continue;
        const veska::Pos at{h.line, 0};
        d.view_request = View_Request{.pending = true, .anchor = at, .caret = at, .at = veska::Reveal_At::Center};
        return true;
    }
    return false;
}

Cmd link_open(State& s, std::int64_t id, std::string_view target) {
    Doc* d = doc_find(s, id);
    if (!d) return {};
    s.ctx_open = false;
    // A document without a path has no folder, so its relative links start from the project root,
    // or from "." when that is empty too.
    const std::string base = d->path.empty() ? s.project.root : folder_of(d->path);
    if (has_scheme(target) || target.find("://") != std::string_view::npos) {
        if (veska::url_openable(target)) return opener(std::string(target));
        // Nothing is opened yet: the target waits here until links_update receives the user's
        // answer in Link_Confirm.
        s.link_confirm = std::string(target);
        return {};
    }
    std::string path = link_path(target, base.empty() ? "." : base);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        // A target may leave out its extension. The order decides between several files: "notes"
        // finds "notes.md" before "notes.txt".
        for (std::string_view ext : {".md", ".markdown", ".txt"}) {
            if (std::filesystem::exists(path + std::string(ext), ec)) {
                path += ext;
                break;
            }
        }
    }
    if (!std::filesystem::exists(path, ec)) {
        toast_add(s, std::format("\u201C{}\u201D isn\u2019t there.", base_name(path)), veska::Tone::Warning);
        return {};
    }
    if (text_file_name(path) && !std::filesystem::is_directory(path, ec)) {
        // The anchor is stored before the open, under the absolute path that anchor_take looks up.
        // If the document is not the active one right after open_path, the entry stays pending. A
        // bare "#" at the end stores nothing.
        if (const std::size_t hash = target.find('#'); hash != std::string_view::npos && hash + 1 < target.size())
            s.pending_anchors[absolute_path(path)] = veska::uri_decode(target.substr(hash + 1));
        Cmd c = open_path(s, path, false);
        if (Doc* open = doc_active(s); open && open->path == absolute_path(path)) anchor_take(s, *open);
        return c;
    }
    if (!veska::path_openable(path)) {
        toast_add(s, std::format("\u201C{}\u201D can\u2019t be opened from a link.", base_name(path)),
                  veska::Tone::Warning);
        return {};
    }
    return opener(veska::path_for_opener(path));
}

void links_after_edit(State& s, Doc& d) {
    if (d.mode != Mode::Markdown || d.readonly || d.document.undo.empty()) return;
    const veska::Edit& e = d.document.undo.back();
    // Only a single typed "[" counts, so a pasted "[[" does not bring up the list.
    if (e.kind != veska::Edit_Kind::Insert || e.text != "[") return;
    const veska::Block* b = block_of(d, e.at.block);
    if (!b || e.at.off <= 0 || e.at.off >= std::int64_t(b->text.size()) || b->text[std::size_t(e.at.off - 1)] != '[')
        return;
    // The position passed on is that of the first bracket. After typing "a[[" the last edit is at
    // 2, so link_ask gets 1 and link_choose can replace both brackets.
    link_ask(s, d, {e.at.block, e.at.off - 1}, true);
}

// Closes the list and drops its names, so indexes from link_shown and references into link_names
// are no longer valid afterwards.
void link_forget(State& s) {
    s.link_names.clear();
    s.link_dir.clear();
    s.link_open = false;
}

void link_ask(State& s, Doc& d, veska::Pos at, bool typed) {
    if (d.path.empty()) {
        toast_add(s, "Save this document first, so a link knows where to point from.", veska::Tone::Neutral);
        return;
    }
    link_forget(s);
    s.link_dir = folder_of(d.path);
    if (s.link_dir.empty()) s.link_dir = ".";
    const std::string_view own = base_name(d.path);
    // Both folders are normalised before comparing, so "a/./b" and "a/b" count as the same.
    const auto clean = [](std::string_view p) { return std::filesystem::path(p).lexically_normal().string(); };
    // When the document lies directly in the project root, the names come from the items already
    // held in the state. Otherwise the folder is read from disk.
    if (!s.project.root.empty() && clean(s.project.root) == clean(s.link_dir)) {
        for (const Project_Item& it : s.project.items)
            if (it.name != own) s.link_names.push_back(it.name);
    } else if (DIR* dir = ::opendir(s.link_dir.c_str())) {
        while (dirent* e = ::readdir(dir)) {
            const std::string_view name = e->d_name;
            struct stat st{};
            if (name == own || name.starts_with('.') || name.size() < 3) continue;
            // With flags 0 symbolic links are followed: a link to a folder is skipped as a folder,
            // and a dangling one because the call fails.
            if (::fstatat(::dirfd(dir), e->d_name, &st, 0) != 0 || S_ISDIR(st.st_mode)) continue;
            if (text_file_name(name)) s.link_names.emplace_back(name);
        }
        ::closedir(dir);
    }
    if (s.link_names.empty()) {
        link_forget(s);
        toast_add(s, "There are no other documents in this folder to link to.", veska::Tone::Neutral);
        return;
    }
    s.link_open = true;
    // The id is kept and not a pointer, and link_choose looks the document up again, since it may
    // be closed while the list is open.
    s.link_doc = d.id;
    s.link_at = at;
    s.link_typed = typed;
    veska::text_set(s.link_filter, "");
}

// Returns positions in link_names and not in the filtered list, because link_choose indexes the
// full list. An empty filter shows every name.
std::vector<std::size_t> link_shown(const State& s) {
    const std::string filter = ostel::ucd::lower_case(trimmed(veska::text_view(s.link_filter)));
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < s.link_names.size(); ++i)
        if (filter.empty() || ostel::ucd::lower_case(s.link_names[i]).find(filter) != std::string::npos)
            out.push_back(i);
    return out;
}

namespace {

Cmd link_choose(State& s, std::int64_t index) {
    Doc* d = doc_find(s, s.link_doc);
    // Uses d without a check, so it may be called only once d is known to be set.
    const auto caret_back = [&](veska::Pos at) {
        d->view_request = View_Request{.pending = true, .anchor = at, .caret = at, .focus = true};
    };
    // An index out of range, such as the -1 sent by Link_Submit when nothing matches, cancels: the
    // list closes and the caret returns to the end of the selection.
    if (index < 0 || index >= std::int64_t(s.link_names.size()) || !d || d->path.empty()) {
        link_forget(s);
        if (d) caret_back(d->sel_to);
        return {};
    }
    // This refers into link_names, so the text must be built before link_forget clears them.
    const std::string& name = s.link_names[std::size_t(index)];
    const std::string text = std::format("[{}]({})", document_title(name), link_href(name));
    veska::Pos from = s.link_at, to = s.link_at;
    // The brackets are replaced only if they are still there, as the text may have changed since
    // the list opened. With link_at 1 in "a[[" the range is [1, 3); otherwise it is empty and the
    // link is just inserted.
    if (const veska::Block* b = block_of(*d, from.block);
        s.link_typed && b && std::string_view(b->text).substr(std::size_t(std::min<std::int64_t>(
                                 from.off, std::int64_t(b->text.size())))).starts_with("[["))
        to.off += 2;
    // The document may have become shorter in the meantime, so both ends are brought back inside
    // it.
    from = veska::pos_clamp(d->document, from);
    to = veska::pos_clamp(d->document, to);
    const veska::Pos after = veska::document_replace(&d->document, from, to, text, d->document.version + 1);
    caret_back(after);
    link_forget(s);
    return edited_cmd(*d);
}

}  // namespace

Cmd links_update(State& s, Msg& m) {
    if (auto* o = std::get_if<msg::Link_Ask>(&m)) {
        if (Doc* d = doc_find(s, o->id)) link_ask(s, *d, o->at, o->typed);
        return {};
    }
    if (auto* o = std::get_if<msg::Link_Choose>(&m)) return link_choose(s, o->index);
    if (std::holds_alternative<msg::Link_Submit>(m)) {
        const std::vector<std::size_t> shown = link_shown(s);
        // Submitting takes the first name shown under the current filter.
        return link_choose(s, shown.empty() ? -1 : std::int64_t(shown.front()));
    }
    if (auto* o = std::get_if<msg::Link_Open>(&m)) return link_open(s, o->id, o->href);
    if (auto* o = std::get_if<msg::Link_Open_At>(&m)) {
        Doc* d = doc_find(s, o->id);
        if (!d) return {};
        std::optional<std::string_view> t;
        // A markdown link is tried first and a wiki link only when there is none. In other modes
        // no link is found and only the context menu flag is cleared.
        if (d->mode == Mode::Markdown) t = md_link_at(*d, o->pos.block, o->pos.off);
        if (!t && d->mode == Mode::Markdown) t = wiki_at(*d, o->pos.block, o->pos.off);
        if (!t) {
            s.ctx_open = false;
            return {};
        }
        // The target is copied because t views the block's text, which should not have to outlive
        // the opening of another document.
        return link_open(s, o->id, std::string(*t));
    }
    if (auto* o = std::get_if<msg::Link_Confirm>(&m)) {
        // The waiting target is taken and cleared before the answer is read, so a "no" forgets it
        // and a second answer finds nothing to open.
        std::string target = std::move(s.link_confirm);
        s.link_confirm.clear();
        if (o->yes && !target.empty()) return opener(std::move(target));
    }
    return {};
}

}  // namespace veska_editor
