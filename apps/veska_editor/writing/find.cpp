// The find bar's matching, its current match and its messages: find, step, replace one or
// every match (one undo step).
#include <algorithm>
#include <format>

#include "apps/veska_editor/core/state.hpp"
#include "ostel/ucd/category.hpp"
#include "ostel/ucd/ucd.hpp"

namespace veska_editor {

namespace {

// The character that ends just before byte `at` of a line, or -1 at its start.
std::int32_t char_before(std::string_view line, std::size_t at) {
    // Steps back over UTF-8 continuation bytes (10xxxxxx) to the character's first byte, at most
    // four bytes before `at`. For the two bytes C3 A9 with `at` 2, it moves from 1 to 0 and
    // decodes the é.
    if (at == 0) return -1;
    std::size_t from = at - 1;
    while (from > 0 && at - from < 4 && (static_cast<unsigned char>(line[from]) & 0xC0) == 0x80) --from;
    ostel::ucd::Decoded d = ostel::ucd::decode_strict(line, from);
    // The decoded character must end exactly at `at`; if the bytes are malformed and it doesn't,
    // the replacement character stands in.
    return from + std::max<std::size_t>(d.size, 1) == at ? d.cp : 0xFFFD;
}

std::int32_t char_at(std::string_view line, std::size_t at) {
    return at < line.size() ? ostel::ucd::decode_strict(line, at).cp : -1;
}

// Only the neighbours outside the match count, and a line's start or end is a boundary. "cat" is
// whole in "cat." but not in "cat_1", as the underscore is a word character.
bool whole_word(std::string_view line, std::size_t from, std::size_t to) {
    const std::int32_t before = char_before(line, from), after = char_at(line, to);
    return !(before >= 0 && find_word_char(before)) && !(after >= 0 && find_word_char(after));
}

Cmd nothing() {
    return {};
}

// Leaves the recorded selection selected again and gives the editor the keyboard focus.
void find_close(State& s) {
    // The query, the replacement and the options stay in the state for the next opening.
    s.find_open = false;
    s.matches.clear();
    s.match_index = -1;
    if (Doc* d = doc_active(s))
        d->view_request = View_Request{.pending = true, .anchor = d->sel_from, .caret = d->sel_to, .focus = true};
}

void find_step(State& s, bool back) {
    if (find_stale(s)) find_refresh(s);
    const auto n = std::int64_t(s.matches.size());
    if (n == 0) return;
    // With no current match the first one is taken; otherwise the index wraps at both ends. Going
    // back adds n - 1 so that the remainder is never negative: with 5 matches, 0 goes back to (0 +
    // 4) % 5 = 4.
    s.match_index = s.match_index < 0 ? 0 : (s.match_index + (back ? n - 1 : 1)) % n;
    find_select(s);
}

// Replacements that share an id form one undo step, so the counter is raised once per command,
// before its first replacement. The high bit sets these ids apart from small numbers.
std::uint64_t replace_group_id(const State& s) {
    return (1ull << 48) + s.replace_group;
}

Cmd replace_one(State& s) {
    Doc* d = doc_active(s);
    if (!d || d->readonly) return nothing();
    if (find_stale(s)) find_refresh(s);
    if (s.match_index < 0 || s.match_index >= std::int64_t(s.matches.size())) return nothing();
    const Find_Match m = s.matches[std::size_t(s.match_index)];
    // The first press only selects the match, so the user sees what will change; the next press,
    // with that selection recorded, replaces it.
    if (d->sel_from != m.from || d->sel_to != m.to) {
        find_select(s);
        return nothing();
    }
    ++s.replace_group;
    const veska::Pos after =
        veska::document_replace(&d->document, m.from, m.to, veska::text_view(s.replace_with), replace_group_id(s));
    // The selection moves behind the inserted text before the refresh, which picks the first match
    // from there on. Replacing "a" with "aa" therefore goes on to the next match and not into the
    // new text.
    d->sel_from = d->sel_to = after;
    find_refresh(s);
    find_select(s);
    return edited_cmd(*d);
}

Cmd replace_all(State& s) {
    Doc* d = doc_active(s);
    if (!d || d->readonly) return nothing();
    find_refresh(s);
    if (s.matches.empty()) return nothing();
    ++s.replace_group;
    // Counted before the refresh below fills the list anew.
    const std::size_t n = s.matches.size();
    // Runs from the last match to the first, so a replacement never shifts the positions still to
    // come. In "a a", changing bytes 2 to 3 first leaves the match at 0 to 1 where it was.
    for (auto it = s.matches.rbegin(); it != s.matches.rend(); ++it)
        veska::document_replace(&d->document, it->from, it->to, veska::text_view(s.replace_with), replace_group_id(s));
    find_refresh(s);
    toast_add(s, n == 1 ? std::string("Replaced 1 match.") : std::format("Replaced {} matches.", n),
              veska::Tone::Neutral);
    return edited_cmd(*d);
}

}  // namespace

bool find_word_char(std::int32_t cp) {
    return cp == '_' || ostel::ucd::is_letter(cp) || ostel::ucd::is_digit(cp);
}

// Searches block by block, so a match never spans two blocks, and the results come in document
// order without overlaps: "aa" in "aaaa" is found at 0 and 2. An empty query finds nothing.
void find_matches(const veska::Document& doc, std::string_view query, bool match_case, bool whole,
                  std::vector<Find_Match>& out) {
    out.clear();
    if (query.empty()) return;
    const std::string lowered = match_case ? std::string() : veska::find_lower(query, nullptr);
    const std::string_view q = match_case ? query : std::string_view(lowered);
    std::string low;
    std::vector<std::int64_t> src;
    for (std::size_t b = 0; b < doc.blocks.size(); ++b) {
        const std::string_view line = doc.blocks[b].text;
        // Without "Match case" the search runs over the lowered line, whose bytes map back
        // to the line's through `src`.
        if (!match_case) low = veska::find_lower(line, &src);
        const std::string_view hay = match_case ? line : std::string_view(low);
        // Lowering can change a character's byte length, so offsets in `low` can't be used on the
        // line directly. `src` is also read at the end of a match, which may be the end of the
        // lowered line.
        auto orig = [&](std::size_t at) { return match_case ? at : std::size_t(src[at]); };
        for (std::size_t at = hay.find(q); at != std::string_view::npos;) {
            const std::size_t from = orig(at), to = orig(at + q.size());
            if (whole && !whole_word(line, from, to)) {
                // A rejected candidate moves the search on by one byte only, as a whole word may
                // start inside it.
                at = hay.find(q, at + 1);
                continue;
            }
            out.push_back({veska::Pos{std::int64_t(b), std::int64_t(from)}, veska::Pos{std::int64_t(b), std::int64_t(to)}});
            // Stops at the cap, which also limits how many matches one "replace all" changes.
            if (out.size() >= find_cap) return;
            at = hay.find(q, at + q.size());
        }
    }
}

// Compares only the document and its version; changes to the query or options don't show here, so
// their messages must refresh the list themselves.
bool find_stale(const State& s) {
    const Doc* d = doc_active(s);
    return !d || s.find_doc != d->id || s.find_version != d->document.version;
}

// Rebuilds the list for the active document; with the bar closed or in Code mode it stays empty
// with no current match.
void find_refresh(State& s) {
    s.matches.clear();
    s.match_index = -1;
    Doc* d = doc_active(s);
    if (!d || !s.find_open || d->mode == Mode::Code) return;
    s.find_doc = d->id;
    s.find_version = d->document.version;
    find_matches(d->document, veska::text_view(s.find_query), s.find_case, s.find_whole, s.matches);
    if (s.matches.empty()) return;
    // The current match is the first that starts at or after the selection's start, wrapping to
    // the first of all. With matches at 2 and 9 on one line, a selection at 5 gives index 1 and
    // one at 12 gives index 0.
    auto it = std::ranges::find_if(s.matches, [&](const Find_Match& m) { return !(m.from < d->sel_from); });
    s.match_index = it == s.matches.end() ? 0 : std::int64_t(it - s.matches.begin());
}

void find_select(State& s) {
    Doc* d = doc_active(s);
    if (!d || s.match_index < 0 || s.match_index >= std::int64_t(s.matches.size())) return;
    const Find_Match& m = s.matches[std::size_t(s.match_index)];
    // Only leaves a request that is carried out when the editor area is next built. It doesn't ask
    // for the focus, unlike find_close.
    d->view_request =
        View_Request{.pending = true, .anchor = m.from, .caret = m.to, .at = veska::Reveal_At::Center};
}

Cmd find_update(State& s, Msg& m) {
    if (auto* o = std::get_if<msg::Find_Open>(&m)) {
        Doc* d = doc_active(s);
        if (!d || d->mode == Mode::Code) return nothing();
        // Must be set before find_refresh below, which finds nothing while the bar is closed.
        s.find_open = s.find_focus = true;
        s.find_replace = o->replace;
        // A selection within one block becomes the query; an empty one, or one across blocks,
        // leaves the previous query in place.
        if (d->sel_from != d->sel_to && d->sel_from.block == d->sel_to.block &&
            d->sel_from.block < std::int64_t(d->document.blocks.size())) {
            const std::string_view line = d->document.blocks[std::size_t(d->sel_from.block)].text;
            // The recorded offsets are clamped to the line, because substr throws when its start
            // lies past the end.
            const auto from = std::size_t(std::clamp<std::int64_t>(d->sel_from.off, 0, std::int64_t(line.size())));
            const auto to = std::size_t(std::clamp<std::int64_t>(d->sel_to.off, 0, std::int64_t(line.size())));
            veska::text_set(s.find_query, line.substr(from, to - from));
        }
        find_refresh(s);
    } else if (std::holds_alternative<msg::Find_Close>(m)) {
        find_close(s);
    } else if (std::holds_alternative<msg::Find_Changed>(m) || std::holds_alternative<msg::Find_Case>(m) ||
               std::holds_alternative<msg::Find_Whole>(m)) {
        // The options are stored before the refresh, which reads them from the state; a changed
        // query is read from there too.
        if (auto* c = std::get_if<msg::Find_Case>(&m)) s.find_case = c->on;
        if (auto* w = std::get_if<msg::Find_Whole>(&m)) s.find_whole = w->on;
        find_refresh(s);
        find_select(s);
    } else if (auto* st = std::get_if<msg::Find_Step>(&m)) {
        find_step(s, st->back);
    } else if (auto* k = std::get_if<msg::Find_Key>(&m)) {
        if (k->key == veska::Key::Escape) find_close(s);
        if (k->key == veska::Key::Enter) find_step(s, k->mods.has(veska::Mod::Shift));
    } else if (std::holds_alternative<msg::Replace_One>(m)) {
        return replace_one(s);
    } else if (std::holds_alternative<msg::Replace_All>(m)) {
        return replace_all(s);
    }
    return nothing();
}

}  // namespace veska_editor
