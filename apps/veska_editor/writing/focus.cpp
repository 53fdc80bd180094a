// Focus mode: the sitting it starts and the fade that dims all but the caret's sentence
// or paragraph.
#include <algorithm>
#include <array>

#include "apps/veska_editor/core/state.hpp"
#include "ostel/ucd/ucd.hpp"

namespace veska_editor {

namespace {

// The words are held in lower case and without their last full stop, because abbreviation_before
// cuts the word before the dot and lowers it. An inner dot stays, as in "e.g".
constexpr std::array<std::string_view, 13> not_sentence_ends = {"e.g", "i.e", "cf",  "vs",     "mr",  "mrs", "ms",
                                                                "dr",  "prof", "st", "approx", "fig", "no"};
constexpr std::string_view ellipsis = "\u2026";
// Closing marks that still belong to the sentence when they follow its end mark.
constexpr std::array<std::string_view, 6> closers = {"\"", "'", ")", "]", "\u201d", "\u2019"};

bool blank_line(std::string_view line) {
    return ostel::ucd::trim_white_space(line).empty();
}

// The length of the sentence-ending mark at byte i, or 0.
std::size_t end_mark(std::string_view line, std::size_t i) {
    // The ellipsis takes three bytes in UTF-8, so callers must step by the returned length and not
    // by one.
    const char c = line[i];
    if (c == '.' || c == '!' || c == '?') return 1;
    return line.substr(i).starts_with(ellipsis) ? ellipsis.size() : 0;
}

// A full stop after an initial ("J.") or one of the abbreviations does not end a sentence.
bool abbreviation_before(std::string_view line, std::size_t dot) {
    // Stopping at "(" as well as at blanks lets "(e.g." yield "e.g". A dot at the start of the
    // line yields an empty word, which matches nothing.
    std::size_t w = dot;
    while (w > 0 && line[w - 1] != ' ' && line[w - 1] != '\t' && line[w - 1] != '(') --w;
    const std::string_view word = line.substr(w, dot - w);
    if (word.size() == 1 && word[0] >= 'A' && word[0] <= 'Z') return true;
    return std::ranges::find(not_sentence_ends, ostel::ucd::lower_case(word)) != not_sentence_ends.end();
}

// The sentence around byte c of a line: [from, to).
std::pair<std::size_t, std::size_t> sentence_at(std::string_view line, std::size_t c) {
    // The scan moves s to each new sentence start until an end at or past c is found. In "Hi
    // there. Go on." with c = 12, the first end is 9, so s becomes 10, and the second end gives
    // [10, 16).
    std::size_t s = 0;
    for (std::size_t i = 0; i < line.size();) {
        const std::size_t mark = end_mark(line, i);
        if (mark == 0) {
            ++i;
            continue;
        }
        std::size_t e = i + mark;
        for (bool more = true; more && e < line.size();) {
            more = false;
            for (std::string_view q : closers)
                if (line.substr(e).starts_with(q)) {
                    e += q.size();
                    more = true;
                    break;
                }
        }
        // A mark ends a sentence only before a blank or the end of the line, so the dot in "3.14"
        // does not count, and in "?!" only the second mark does.
        const bool ends = (e == line.size() || line[e] == ' ' || line[e] == '\t') &&
                          !(line[i] == '.' && abbreviation_before(line, i));
        if (!ends) {
            i += mark;
            continue;
        }
        // In the blanks between two sentences s already lies past c, so min pulls the start back.
        // In "Hi.  Go." with c = 4 the result is [4, 8).
        if (e >= c) return {std::min(s, c), e};
        std::size_t next = e;
        while (next < line.size() && (line[next] == ' ' || line[next] == '\t')) ++next;
        s = next;
        i = e;
    }
    return {std::min(s, c), line.size()};
}

}  // namespace

Cmd focus_toggle(State& s, bool on) {
    s.focus_on = on;
    if (Doc* d = doc_active(s)) {
        d->view_request.focus = true;
        if (on) {
            // Each switch-on takes a new baseline, which sitting_written subtracts from the
            // current word count. Switching off leaves it alone.
            s.sitting_start = d->words;
            s.sitting_doc = d->id;
        }
    }
    return {};
}

std::int64_t sitting_written(const State& s) {
    const Doc* d = doc_active(s);
    return d && d->id == s.sitting_doc ? d->words - s.sitting_start : 0;
}

Focus_Range focus_range(const veska::Document& doc, veska::Pos caret, Focus_Fade fade) {
    const auto lines = std::int64_t(doc.blocks.size());
    if (lines == 0) return {};
    const std::int64_t b = std::clamp<std::int64_t>(caret.block, 0, lines - 1);
    auto text = [&](std::int64_t i) -> std::string_view { return doc.blocks[std::size_t(i)].text; };
    auto end_of = [&](std::int64_t i) { return veska::Pos{i, std::int64_t(text(i).size())}; };
    if (fade == Focus_Fade::Paragraph) {
        // A caret on a blank line lights that line alone, since it belongs to no paragraph.
        if (blank_line(text(b))) return {{b, 0}, end_of(b)};
        std::int64_t first = b, last = b;
        while (first > 0 && !blank_line(text(first - 1))) --first;
        while (last + 1 < lines && !blank_line(text(last + 1))) ++last;
        return {{first, 0}, end_of(last)};
    }
    const std::string_view line = text(b);
    const auto c = std::size_t(std::clamp<std::int64_t>(caret.off, 0, std::int64_t(line.size())));
    const auto [from, to] = sentence_at(line, c);
    return {{b, std::int64_t(from)}, {b, std::int64_t(to)}};
}

void focus_marks(const veska::Document& doc, veska::Pos caret, Focus_Fade fade, std::vector<veska::Mark>& out) {
    if (fade == Focus_Fade::Off || doc.blocks.empty()) return;
    const Focus_Range r = focus_range(doc, caret, fade);
    const auto last = std::int64_t(doc.blocks.size()) - 1;
    const veska::Pos end{last, std::int64_t(doc.blocks.back().text.size())};
    // The marks cover what lies before and after the lit range. A side with nothing to dim gets no
    // mark.
    if (r.from != veska::Pos{}) out.push_back({veska::Pos{}, r.from, veska::Mark_Kind::Dim, {}, {}});
    if (r.to != end) out.push_back({r.to, end, veska::Mark_Kind::Dim, {}, {}});
}

}  // namespace veska_editor
