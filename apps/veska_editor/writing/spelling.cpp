// Spelling and style in the documents: the word lists and style rules loaded on jobs, the
// marks of a document's lines (unchanged lines from each check's cache), and the context
// menu with its fixes and "Copy as Formatted Text".
#include <format>

#include "apps/spell/spell.hpp"
#include "apps/style/style.hpp"
#include "apps/veska_editor/core/state.hpp"
#include "ostel/ucd/ucd.hpp"

namespace veska_editor {

namespace {

// Runs as a job and touches no State: the finished dictionary goes back as a message, and
// spell_loaded puts it in place.
void spell_load_work(veska::Job& j) {
    auto d = std::make_shared<spell::Dict>(spell::load(spell::language()));
    veska::job_post(j, Msg{msg::Spell_Loaded{std::move(d)}});
}

bool fence_line(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    return text.starts_with("```") || text.starts_with("~~~");
}

void style_load_work(veska::Job& j) {
    auto r = std::make_shared<style::Rules>(style::load_rules(spell::language()));
    veska::job_post(j, Msg{msg::Style_Loaded{std::move(r)}});
}

// The caches are keyed by line text alone, so after a change of dictionary they would hand back
// ranges worked out with the old words. They have to be emptied before the refresh.
void recheck_all(State& s) {
    for (auto& d : s.docs) {
        d->spell_cache.clear();
        spell_refresh(s, *d);
    }
}

void restyle_all(State& s) {
    for (auto& d : s.docs) {
        d->style_cache.clear();
        style_refresh(s, *d);
    }
}

// The lines a check reads: Markdown lines masked, fences and what they hold passed over.
template <class F>
void prose_lines(Doc& d, std::string& masked, F&& line) {
    // Whether a line is inside a fence depends on the lines above it, so a pass has to start at
    // the first block.
    bool fence = false;
    for (std::size_t b = 0; b < d.document.blocks.size(); ++b) {
        std::string_view text = d.document.blocks[b].text;
        if (d.mode == Mode::Markdown) {
            if (fence_line(text)) {
                fence = !fence;
                continue;
            }
            if (fence) continue;
            // The caller's buffer is refilled for the next line, so the callback must not keep the
            // view it gets. Offsets found in the masked text are used on the real line, which
            // needs the mask to leave byte positions unchanged.
            masked = spell::markdown_mask(text);
            text = masked;
        }
        line(std::int64_t(b), text);
    }
}

// The range still fits its line of the document.
bool range_fits(const Doc& d, std::int64_t block, std::int64_t from, std::int64_t to) {
    // The block is checked before its text is looked up. An empty range fails on from < to, so a
    // range that passes holds at least one byte.
    return block >= 0 && block < std::int64_t(d.document.blocks.size()) && from >= 0 && from < to &&
           to <= std::int64_t(d.document.blocks[std::size_t(block)].text.size());
}

// Only for a range that range_fits has accepted. The view points into the document's own text, so
// it must be done with before an edit.
std::string_view range_text(const Doc& d, std::int64_t block, std::int64_t from, std::int64_t to) {
    return std::string_view(d.document.blocks[std::size_t(block)].text).substr(std::size_t(from), std::size_t(to - from));
}

Cmd spell_fix(State& s, const msg::Spell_Fix& m) {
    Doc* d = doc_find(s, m.id);
    if (!d || !range_fits(*d, m.block, m.from, m.to) || !s.spell_dict) return {};
    // The corrections worked out when the menu opened, when they are of this word.
    const bool same = s.ctx_word && s.ctx_doc == m.id && s.ctx_from == veska::Pos{m.block, m.from} &&
                      s.ctx_to == veska::Pos{m.block, m.to};
    // m.choice counts into this list. The list holds strings of its own, so the replacement below
    // does not read from the text it is changing.
    const std::vector<std::string> choices =
        same ? s.ctx_suggestions : spell::suggestions(*s.spell_dict, range_text(*d, m.block, m.from, m.to));
    if (m.choice < 0 || m.choice >= std::int64_t(choices.size())) return {};
    const veska::Pos after = veska::document_replace(&d->document, {m.block, m.from}, {m.block, m.to},
                                                     choices[std::size_t(m.choice)], 0);
    d->view_request = View_Request{.pending = true, .anchor = after, .caret = after, .focus = true};
    prose_refresh(s, *d);
    return edited_cmd(*d);
}

Cmd spell_add(State& s, const msg::Spell_Add& m) {
    Doc* d = doc_find(s, m.id);
    if (!d || !s.spell_dict || !range_fits(*d, m.block, m.from, m.to)) return {};
    const std::string word = ostel::ucd::lower_case(range_text(*d, m.block, m.from, m.to));
    // The order of the tests matters: keep_user_word runs only for a word in neither list, and the
    // toast appears only when that call returns false.
    if (!s.spell_dict->user.contains(word) && !s.spell_dict->words.contains(word) &&
        !spell::keep_user_word(*s.spell_dict, word))
        toast_add(s, "The word couldn't be kept for next time.", veska::Tone::Warning);
    recheck_all(s);
    return {};
}

Cmd style_fix(State& s, const msg::Style_Fix& m) {
    Doc* d = doc_find(s, m.id);
    if (!d || !s.style_rules || m.rule < 0 || m.rule >= std::int64_t(s.style_rules->rules.size()) ||
        !range_fits(*d, m.block, m.from, m.to))
        return {};
    std::string instead = s.style_rules->rules[std::size_t(m.rule)].instead;
    // A rule without a replacement can mark text but not fix it. Leaving here also means
    // instead[0] below is a real character.
    if (instead.empty()) return {};
    // A hit at the start of a sentence keeps its capital.
    const char first = d->document.blocks[std::size_t(m.block)].text[std::size_t(m.from)];
    // Only ASCII letters are changed. If "In order to" is to become "to", the hit starts with 'I',
    // so 't' - 'a' + 'A' gives 'T' and "To" goes in.
    if (first >= 'A' && first <= 'Z' && instead[0] >= 'a' && instead[0] <= 'z') instead[0] = char(instead[0] - 'a' + 'A');
    const veska::Pos after = veska::document_replace(&d->document, {m.block, m.from}, {m.block, m.to}, instead, 0);
    d->view_request = View_Request{.pending = true, .anchor = after, .caret = after, .focus = true};
    prose_refresh(s, *d);
    return edited_cmd(*d);
}

Cmd copy_formatted(State& s, std::int64_t id) {
    Doc* d = doc_find(s, id);
    if (!d || d->mode != Mode::Markdown) return {};
    std::string text;
    if (d->sel_from != d->sel_to)
        text = veska::document_range_text(d->document, d->sel_from, d->sel_to);
    else
        text = veska::document_text(d->document);
    std::string html;
    // Blank text leaves both forms empty, so that a lone meta tag is not copied as HTML.
    if (!ostel::ucd::trim_white_space(text).empty()) {
        html = "<meta charset=\"utf-8\">";
        html_body(html, text);
    } else {
        text.clear();
    }
    return veska::copy_html<Msg>(std::move(html), std::move(text));
}

}  // namespace

// FNV-1a: a byte is xored in before the multiplication, which wraps modulo 2^64. The loop variable
// is unsigned because a signed byte such as 0xE9 would be widened with its upper bits set and give
// another hash.
std::uint64_t fnv1a(std::string_view text) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : text) h = (h ^ c) * 0x100000001b3ull;
    return h;
}

Cmd spell_load_job() {
    return veska::job<Msg>(spell_load_work, veska::Job_Data{}, veska::Handler<veska::Job_Done>{});
}

void spell_refresh(State& s, Doc& d) {
    d.spell_marks.clear();
    if (d.mode == Mode::Code || d.large || !s.spell_dict || s.spell_dict->words.empty()) {
        d.spell_cache.clear();
        return;
    }
    // Only entries that a present line claims move to the new cache. The rest go with `old` on
    // return, so the cache does not grow with each version of a line being typed.
    auto old = std::move(d.spell_cache);
    d.spell_cache.clear();
    std::string masked;
    prose_lines(d, masked, [&](std::int64_t b, std::string_view text) {
        const std::uint64_t h = fnv1a(text);
        // The lookup creates an empty entry for a text not met before in this pass. A repeated
        // line with errors finds the first one's ranges here and is not scanned again.
        auto& ranges = d.spell_cache[h];
        if (auto it = old.find(h); it != old.end()) {
            ranges = std::move(it->second);
            old.erase(it);
        } else if (ranges.empty()) {
            spell::scan(*s.spell_dict, text, ranges);
        }
        for (auto [from, to] : ranges)
            d.spell_marks.push_back({veska::Pos{b, std::int64_t(from)}, veska::Pos{b, std::int64_t(to)},
                                     veska::Mark_Kind::Error, {}, {}});
    });
}

void style_refresh(State& s, Doc& d) {
    d.style_hits.clear();
    d.style_marks.clear();
    if (!s.settings.style_check || !s.style_rules || d.mode == Mode::Code || d.large) {
        d.style_cache.clear();
        return;
    }
    const style::Rules& rules = *s.style_rules;
    auto old = std::move(d.style_cache);
    d.style_cache.clear();
    std::string masked;
    std::vector<style::Word> words;
    std::vector<style::Hit> hits;
    prose_lines(d, masked, [&](std::int64_t b, std::string_view text) {
        if (rules.rules.empty()) return;
        // Each line's hits are kept by its hash: typing in one line checks only that line.
        const std::uint64_t h = fnv1a(text);
        auto found = d.style_cache.find(h);
        if (found == d.style_cache.end()) {
            std::vector<Style_Hit> line_hits;
            if (auto it = old.find(h); it != old.end()) {
                line_hits = std::move(it->second);
                old.erase(it);
            } else {
                style::split_words(text, words);
                style::find_hits(rules, words, hits);
                // A hit names its first and last word, and the stored range runs from the start of
                // one to the end of the other. The block stays 0 because the entry may serve
                // several equal lines.
                for (const style::Hit& hit : hits)
                    line_hits.push_back({0, std::int64_t(words[hit.first].from), std::int64_t(words[hit.last].to), hit.rule});
            }
            found = d.style_cache.emplace(h, std::move(line_hits)).first;
        }
        // The hit is copied so that the cached one stays free of a block number. Hits and marks
        // are pushed in pairs and keep the same order.
        for (Style_Hit hit : found->second) {
            hit.block = b;
            d.style_hits.push_back(hit);
            d.style_marks.push_back({veska::Pos{b, hit.from}, veska::Pos{b, hit.to}, veska::Mark_Kind::Warning,
                                     style::hit_message(rules.rules[hit.rule]), {}});
        }
    });
}

Cmd style_load_job() {
    return veska::job<Msg>(style_load_work, veska::Job_Data{}, veska::Handler<veska::Job_Done>{});
}

// Both ends count, so a caret just after the phrase still finds it. The rule is checked against
// the rules loaded now, and the pointer lasts only until style_refresh rebuilds the hits.
const Style_Hit* style_hit_at(const State& s, const Doc& d, veska::Pos pos) {
    if (!s.style_rules) return nullptr;
    for (const Style_Hit& h : d.style_hits)
        if (h.block == pos.block && h.from <= pos.off && pos.off <= h.to)
            return h.rule < s.style_rules->rules.size() ? &h : nullptr;
    return nullptr;
}

// Belongs after a change of the text, since the marks hold byte offsets that an edit leaves out of
// date.
void prose_refresh(State& s, Doc& d) {
    spell_refresh(s, d);
    style_refresh(s, d);
}

Cmd spell_loaded(State& s, msg::Spell_Loaded& m) {
    s.spell_dict = std::move(m.dict);
    recheck_all(s);
    return {};
}

// The dictionary and the rules are both loaded for spell::language(), so they are replaced
// together. With no dictionary yet, both jobs start as well.
Cmd region_changed(State& s) {
    if (s.spell_dict && spell::language() == s.spell_dict->lang) return {};
    return veska::batch(spell_load_job(), style_load_job());
}

// Marks can be older than the text, so the one found is checked against its line first. The
// pointer lasts only until spell_refresh rebuilds the marks.
const veska::Mark* spell_mark_at(const Doc& d, veska::Pos pos) {
    for (const veska::Mark& m : d.spell_marks)
        if (m.from.block == pos.block && m.from.off <= pos.off && pos.off <= m.to.off)
            return range_fits(d, m.from.block, m.from.off, m.to.off) ? &m : nullptr;
    return nullptr;
}

// Ctx_Open and Style_Loaded return early, the second because rules arriving from a job must not
// close an open menu. Any other message that gets here closes it first.
Cmd ctx_update(State& s, Msg& m) {
    if (auto* o = std::get_if<msg::Ctx_Open>(&m)) {
        s.ctx_open = true;
        s.ctx_doc = o->id;
        s.ctx_pos = o->pos;
        s.ctx_word = false;
        s.ctx_suggestions.clear();
        const Doc* d = doc_find(s, o->id);
        if (const veska::Mark* mk = d ? spell_mark_at(*d, o->pos) : nullptr; mk && s.spell_dict) {
            s.ctx_word = true;
            s.ctx_from = mk->from;
            s.ctx_to = mk->to;
            // Worked out once here: a long word's search is too slow for every view pass.
            s.ctx_suggestions =
                spell::suggestions(*s.spell_dict, range_text(*d, mk->from.block, mk->from.off, mk->to.off));
        }
        return {};
    }
    if (auto* sl = std::get_if<msg::Style_Loaded>(&m)) {
        s.style_rules = std::move(sl->rules);
        restyle_all(s);
        return {};
    }
    // Only the flag is reset: the word's range and its suggestions stay, because spell_fix below
    // still compares and uses them.
    s.ctx_open = false;
    if (auto* a = std::get_if<msg::Ctx_Action>(&m)) {
        if (Doc* d = doc_find(s, a->id)) {
            d->pending_action = a->action;
            d->pending_action_set = true;
        }
    } else if (auto* f = std::get_if<msg::Spell_Fix>(&m)) {
        return spell_fix(s, *f);
    } else if (auto* add = std::get_if<msg::Spell_Add>(&m)) {
        return spell_add(s, *add);
    } else if (auto* c = std::get_if<msg::Copy_Formatted>(&m)) {
        return copy_formatted(s, c->id);
    } else if (auto* fix = std::get_if<msg::Style_Fix>(&m)) {
        return style_fix(s, *fix);
    } else if (auto* ig = std::get_if<msg::Style_Ignore>(&m)) {
        if (s.style_rules && ig->rule >= 0 && ig->rule < std::int64_t(s.style_rules->rules.size())) {
            (void)style::ignore_phrase(*s.style_rules, s.style_rules->rules[std::size_t(ig->rule)].phrase);
            restyle_all(s);
        }
    } else if (std::holds_alternative<msg::Style_Toggle>(m)) {
        s.settings.style_check = !s.settings.style_check;
        look_save(s);
        // Serves both directions: when the check has just been switched off, style_refresh clears
        // the marks, hits and cache of each document.
        restyle_all(s);
    }
    return {};
}

}  // namespace veska_editor
