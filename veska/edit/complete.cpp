// Completion in text areas: when the popup opens, refreshes and closes, where its
// candidates come from, how answers to requests are taken, ranking and acceptance.
#include <algorithm>
#include <array>
#include <unordered_set>

#include "ostel/ucd/ucd.hpp"
#include "veska/edit/text_area.hpp"
#include "veska/input/input.hpp"

namespace veska {

namespace {

// Returns an empty string for 0, so with no trigger set complete_query adds nothing to `from.off`
// and complete_after_type has no trigger text to compare with.
std::string utf8_of(char32_t cp) {
    std::string out;
    if (cp) ostel::ucd::append_utf8(out, static_cast<std::int32_t>(cp));
    return out;
}

bool has_ask(Tree& t, Node n) {
    return t.text_areas && t.text_areas->on_ask.contains(n);
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool starts_nocase(std::string_view s, std::string_view q) {
    if (q.size() > s.size()) return false;
    for (std::size_t i = 0; i < q.size(); ++i)
        if (lower(s[i]) != lower(q[i])) return false;
    return true;
}

// The ranking class of a label against the query; -1 when it does not match.
int rank_of(std::string_view label, std::string_view q) {
    if (label.starts_with(q)) return 0;
    if (starts_nocase(label, q)) return 1;
    for (std::size_t at = 1; at + q.size() <= label.size(); ++at)
        if (starts_nocase(label.substr(at), q)) return 2;
    std::size_t k = 0;
    for (char c : label)
        if (k < q.size() && lower(c) == lower(q[k])) ++k;
    return k == q.size() ? 3 : -1;
}

void show_all(Complete_State& c) {
    c.items.clear();
    for (std::size_t i = 0; i < c.answer.size(); ++i) c.items.push_back(static_cast<std::uint32_t>(i));
    c.sel = 0;
}

// After the rows changed: a view pass unless the popup was and stays closed.
void rows_changed(Tree& t, Complete_State& c, bool was_open, const char* why) {
    c.open = !c.items.empty();
    if (was_open || c.open) request_view(t, why);
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

// Where the word that ends at `caret` starts.
std::int64_t word_start(std::string_view text, std::int64_t caret) {
    while (caret > 0 && complete_word_byte(static_cast<unsigned char>(text[static_cast<std::size_t>(caret - 1)])))
        --caret;
    return caret;
}

// A single code point of `typed`, or 0.
char32_t single_char(std::string_view typed) {
    if (typed.empty()) return 0;
    ostel::ucd::Decoded d = ostel::ucd::decode_strict(typed, 0);
    return d.size == typed.size() ? static_cast<char32_t>(d.cp) : 0;
}

}  // namespace

const Completion& complete_item(const Complete_State& c, std::size_t i) {
    return c.answer[c.items[i]];
}

bool complete_word_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
}

// `from` marks the trigger itself, so the query begins after its bytes: with a one-byte trigger at
// offset 4 and the caret at 7, the query is bytes 5 and 6. The result is a view into the block's
// text and must not be used after an edit.
bool complete_query(const Text_Area_State& s, std::string_view& query) {
    query = {};
    const Complete_State& c = s.complete;
    if (!s.doc || s.caret.block != c.from.block || s.caret.block < 0 || s.caret.block >= area_blocks(s)) return false;
    std::int64_t start = c.from.off + static_cast<std::int64_t>(utf8_of(c.trigger).size());
    std::string_view text = area_block_text(s, s.caret.block);
    if (s.caret.off < start || s.caret.off > static_cast<std::int64_t>(text.size())) return false;
    query = text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(s.caret.off - start));
    return true;
}

void complete_items_clear(Complete_State& c) {
    c.answer.clear();
    c.items.clear();
}

void complete_take(Complete_State& c, std::span<const Completion> list) {
    complete_items_clear(c);
    for (const Completion& item : list)
        if (!item.label.empty()) c.answer.push_back(item);
}

void complete_close(Ui& ui, Text_Area_State& s) {
    Complete_State& c = s.complete;
    // Reset even when no popup is shown: editor_completions drops answers when the state is
    // neither open nor waiting, so this is what cancels a request still out.
    c.waiting = false;
    c.forced = false;
    if (!c.open) return;
    c.open = false;
    complete_items_clear(c);
    request_view(ui.tree, "complete_close");
}

void complete_move(Ui& ui, Text_Area_State& s, std::int64_t d) {
    Complete_State& c = s.complete;
    auto rows = static_cast<std::int64_t>(c.items.size());
    if (!c.open || rows == 0) return;
    // The remainder may be negative, hence the added `rows` and the second remainder. With 5 rows,
    // from row 0 by -1: -1 + 5 = 4, the last row; from row 4 by 1: 0 + 5 = 5, which wraps to 0.
    c.sel = (rows + (c.sel + d) % rows) % rows;
    request_view(ui.tree, "complete_move");
}

void complete_filter(Ui& ui, Text_Area_State& s, std::string_view query) {
    Complete_State& c = s.complete;
    bool was_open = c.open;
    c.items.clear();
    std::vector<int> ranks(c.answer.size());
    for (std::size_t i = 0; i < c.answer.size(); ++i) ranks[i] = query.empty() ? 0 : rank_of(c.answer[i].label, query);
    // One pass per class keeps the received order within a class, and rank -1 is never collected.
    // An empty query puts all candidates in class 0, so they appear just as received.
    for (int r = 0; r <= 3; ++r)
        for (std::size_t i = 0; i < ranks.size(); ++i)
            if (ranks[i] == r) c.items.push_back(static_cast<std::uint32_t>(i));
    c.sel = 0;
    rows_changed(ui.tree, c, was_open, "complete_filter");
}

void complete_open(Ui& ui, Node n, Text_Area_State& s, Pos from, bool by_key, char32_t opened_by) {
    if (s.readonly || !s.doc) return;
    Complete_State& c = s.complete;
    // `from_gen` is the oldest request whose answer still fits. A new start position or a fresh
    // popup makes it the number the next request will get, so answers for an earlier word are
    // refused. This must compare with the old `c.from`, before the line below overwrites it.
    if (from != c.from || (!c.open && !c.waiting)) c.from_gen = c.gen + 1;
    c.from = from;
    // Only set here, never cleared, so later keystrokes that pass neither a key nor an opening
    // character keep the popup open on a short query. complete_close ends it.
    if (by_key || opened_by) c.forced = true;
    std::string_view query;
    if (!complete_query(s, query) || (!c.forced && !c.trigger && query.size() < 2)) {
        complete_close(ui, s);
        return;
    }
    const Handler<Complete_Ask>* ask = ui.tree.text_areas ? ui.tree.text_areas->on_ask.find(n) : nullptr;
    // With a request handler the answer arrives through editor_completions. Until then the
    // candidates on hand are narrowed to the new query, so an open popup follows the typing.
    if (ask) {
        c.waiting = true;
        Complete_Ask req{.caret = s.caret,
                         .from = from,
                         .prefix = std::string(query),
                         .by_key = by_key,
                         .trigger = opened_by,
                         .gen = ++c.gen};
        handler_send(ui, *ask, req, n);
        complete_filter(ui, s, query);
        return;
    }
    bool was_open = c.open;
    std::vector<Completion> list;
    const Language* lang = s.code.on ? s.code.lang : nullptr;
    (c.completer ? c.completer : default_completer)(*s.doc, s.caret, query, lang, list);
    complete_take(c, list);
    // The completer already received the query, so its list is shown in its own order and is not
    // ranked again.
    show_all(c);
    rows_changed(ui.tree, c, was_open, "complete_open");
}

void complete_after_type(Ui& ui, Node n, Text_Area_State& s, std::string_view typed) {
    Complete_State& c = s.complete;
    if (!c.completer && !s.code.on && !has_ask(ui.tree, n)) return;
    if (!s.doc) return;
    char32_t one = single_char(typed);
    // `one` is nonzero only when the typed text is a single code point, so a longer text that
    // happens to occur inside `open_on` does not open the popup. Completion then starts at the
    // caret, after the character.
    if (!c.open_on.empty() && one && c.open_on.find(typed) != std::string::npos) {
        complete_open(ui, n, s, s.caret, false, one);
        return;
    }
    std::string_view text = area_block_text(s, s.caret.block);
    std::int64_t caret = std::clamp<std::int64_t>(s.caret.off, 0, static_cast<std::int64_t>(text.size()));
    if (c.trigger) {
        if (typed == utf8_of(c.trigger)) {
            std::int64_t p = caret - static_cast<std::int64_t>(typed.size());
            // A trigger right after a word byte does not start a completion: with "@" as the
            // trigger, "user@" stays quiet while " @" or "@" at the start of the block opens.
            if (p <= 0 || !complete_word_byte(static_cast<unsigned char>(text[static_cast<std::size_t>(p - 1)]))) {
                complete_open(ui, n, s, Pos{s.caret.block, std::max<std::int64_t>(p, 0)}, false, 0);
                return;
            }
        }
        // In trigger mode, other text only refreshes a completion already under way, from its old
        // start. Typed text that begins with a space, tab or newline ends it.
        if (!c.open && !c.waiting) return;
        if (typed.empty() || !is_space(typed.front()))
            complete_open(ui, n, s, c.from, false, 0);
        else
            complete_close(ui, s);
        return;
    }
    if (typed.empty() || !complete_word_byte(static_cast<unsigned char>(typed.front()))) {
        complete_close(ui, s);
        return;
    }
    std::int64_t start = word_start(text, caret);
    // Lengths are in bytes, so one two-byte letter is enough to open. An open or awaited popup
    // goes on to complete_open instead, which closes it when the query has become too short and
    // nothing forced it.
    if (!c.open && !c.waiting && caret - start < 2) return;
    complete_open(ui, n, s, Pos{s.caret.block, start}, false, 0);
}

void complete_accept(Ui& ui, Node n, Text_Area_State& s, std::int64_t i) {
    Complete_State& c = s.complete;
    if (i < 0 || i >= static_cast<std::int64_t>(c.items.size())) return;
    std::string_view query;
    if (!complete_query(s, query)) {
        complete_close(ui, s);
        return;
    }
    const Completion& item = complete_item(c, static_cast<std::size_t>(i));
    // Copied because complete_close empties `answer`, which would leave `item` dangling.
    std::string ins = item.insert.empty() ? item.label : item.insert;
    Pos from = c.from;
    complete_close(ui, s);
    // The replaced range starts at `from`, so it includes the trigger character: an insert text
    // that should keep the trigger has to contain it.
    area_replace(ui, n, s, from, s.caret, ins, false);
}

bool complete_click(Ui& ui, Node row) {
    Tree& t = ui.tree;
    const Node_Data* d = node_get(t, row);
    if (!d || d->access.role != Role::List_Item || !t.text_areas) return false;
    const Node* area = t.text_areas->ctl_of.find(row);
    if (!area || !node_live(t, *area)) return false;
    Text_Area_State* s = area_state(t, *area);
    if (!s || !s->complete.open) return false;
    // build_row tags row i with 100 + i. The list may have shrunk since the row was built, so the
    // index is checked against the present rows before it is used.
    if (d->tag < 100 || d->tag >= 100 + s->complete.items.size()) return false;
    complete_accept(ui, *area, *s, static_cast<std::int64_t>(d->tag - 100));
    return true;
}

bool complete_key(Ui& ui, Node n, Text_Area_State& s, Key key, Mods mods) {
    Complete_State& c = s.complete;
    bool caret_key = key == Key::Left || key == Key::Right || key == Key::Home || key == Key::End ||
                     key == Key::Page_Up || key == Key::Page_Down;
    if (c.open) {
        bool plain = !mods.has(Mod::Ctrl) && !mods.has(Mod::Alt) && !mods.has(Mod::Super);
        // Shift is not looked at, so Shift+Tab and Shift+Enter accept as well. With Ctrl, Alt or
        // Super the key is left to the area.
        if ((key == Key::Tab || key == Key::Enter) && plain) {
            complete_accept(ui, n, s, c.sel);
            return true;
        }
        if (key == Key::Escape) {
            complete_close(ui, s);
            return true;
        }
        if (key == Key::Up || key == Key::Down) {
            complete_move(ui, s, key == Key::Up ? -1 : 1);
            return true;
        }
        // Closes without returning true, so the area still gets the key and moves its caret.
        if (caret_key) complete_close(ui, s);
    } else if (c.waiting && (key == Key::Tab || key == Key::Enter || key == Key::Escape || key == Key::Up ||
                             key == Key::Down || caret_key)) {
        c.waiting = false;
        c.forced = false;
    }
    if (s.code.on && key == Key::Space && mods == Mods{Mod::Ctrl} && s.doc) {
        std::string_view text = area_block_text(s, s.caret.block);
        std::int64_t start =
            word_start(text, std::clamp<std::int64_t>(s.caret.off, 0, static_cast<std::int64_t>(text.size())));
        complete_open(ui, n, s, Pos{s.caret.block, start}, true, 0);
        return true;
    }
    return false;
}

void default_completer(const Document& doc, Pos at, std::string_view prefix, const Language* lang,
                       std::vector<Completion>& out) {
    // Holds views into the language tables and the document, which must stay unchanged during the
    // call. Language words are offered first, so a keyword that also occurs in the text keeps its
    // keyword kind.
    std::unordered_set<std::string_view> offered;
    auto offer = [&](std::string_view word, std::string_view detail, Token_Kind kind) {
        if (word.size() < 2 || word == prefix || !word.starts_with(prefix) || !offered.insert(word).second) return;
        out.push_back(Completion{.label = std::string(word), .detail = std::string(detail), .kind = kind});
    };
    if (lang) {
        for (std::string_view w : lang->keywords) offer(w, "keyword", Token_Kind::Keyword);
        for (std::string_view w : lang->types) offer(w, "type", Token_Kind::Type);
        for (std::string_view w : lang->constants) offer(w, "", Token_Kind::Constant);
    }
    auto blocks = static_cast<std::int64_t>(doc.blocks.size());
    if (blocks == 0) return;
    // Bounds the scan in a long document: at block 5000 of 20000 it reads blocks 2000 to 8000.
    std::int64_t first = std::max<std::int64_t>(0, at.block - 3000), last = std::min(at.block + 3000, blocks - 1);
    for (std::int64_t b = first; b <= last; ++b) {
        std::string_view text = doc.blocks[static_cast<std::size_t>(b)].text;
        std::size_t i = 0;
        while (i < text.size()) {
            if (!complete_word_byte(static_cast<unsigned char>(text[i]))) {
                ++i;
                continue;
            }
            std::size_t start = i;
            while (i < text.size() && complete_word_byte(static_cast<unsigned char>(text[i]))) ++i;
            bool digit = text[start] >= '0' && text[start] <= '9';
            // A word that ends at the caret is the one being typed and is no candidate by itself;
            // the same word elsewhere in the document still is.
            bool typing = b == at.block && static_cast<std::int64_t>(i) == at.off;
            if (!digit && !typing) offer(text.substr(start, i - start), "", Token_Kind::Ident);
        }
    }
}

void editor_complete(Ui& ui, Node n, Completer completer, char32_t trigger, const Handler<Complete_Ask>& on_ask,
                     std::string_view open_on) {
    Area_Ref r = editor_area(ui.tree, n);
    if (!r.s) return;
    Text_Area_State& s = *r.s;
    Complete_State& c = s.complete;
    Text_Areas& ta = text_areas(ui.tree);
    bool had_ask = ta.on_ask.contains(r.n), wants_ask = !on_ask.empty();
    // Repeating the call with the same settings leaves an open popup alone. Only the presence of a
    // request handler is compared, so replacing one handler with another does not close it either.
    if (c.completer != completer || c.trigger != trigger || had_ask != wants_ask) complete_close(ui, s);
    c.completer = completer;
    c.trigger = trigger;
    if (wants_ask)
        ta.on_ask[r.n] = on_ask;
    else
        ta.on_ask.erase(r.n);
    if (c.open_on != open_on) c.open_on.assign(open_on);
}

void editor_completions(Ui& ui, Node n, std::span<const Completion> list, std::int64_t gen) {
    Area_Ref r = editor_area(ui.tree, n);
    if (!r.s) return;
    Text_Area_State& s = *r.s;
    Complete_State& c = s.complete;
    // Takes only answers newer than the last one taken, no newer than the last request and fit for
    // the present start. With `answer_gen` 5, `from_gen` 5 and `gen` 7, answers 6 and 7 pass while
    // 5 and 8 are dropped.
    if (gen <= c.answer_gen || gen > c.gen || gen < c.from_gen || (!c.open && !c.waiting)) return;
    bool was_open = c.open;
    complete_take(c, list);
    c.answer_gen = gen;
    std::string_view query;
    if (!complete_query(s, query)) {
        complete_close(ui, s);
        return;
    }
    if (gen == c.gen) {
        c.waiting = false;
        show_all(c);
        rows_changed(ui.tree, c, was_open, "editor_completions");
    } else {
        // An answer to an earlier request was made for another query, so it is ranked against the
        // present one. `waiting` stays set for the newest answer.
        complete_filter(ui, s, query);
    }
}

void complete_after_events(Ui& ui) {
    Tree& t = ui.tree;
    if (!t.text_areas) return;
    // For an open popup complete_close also clears `waiting`, so a late answer cannot reopen it
    // away from the focus.
    for (auto& [n, s] : t.text_areas->areas)
        if (s.complete.open && n != t.focus) complete_close(ui, s);
}

}  // namespace veska
