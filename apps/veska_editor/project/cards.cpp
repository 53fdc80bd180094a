// Cards: what each project document is about, its status and its word target, kept in
// the folder's cards file; and the outline of a markdown document's headings.
#include <algorithm>
#include <charconv>
#include <format>

#include "apps/veska_editor/core/state.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/files/atomic.hpp"

namespace veska_editor {

namespace {

constexpr std::string_view cards_header = "# What each document is about, for Tanvo's text editor.";

std::string_view trim(std::string_view t) {
    return ostel::ucd::trim_white_space(t);
}

std::string cards_path(std::string_view root) {
    return std::format("{}/{}", root, cards_file);
}

// A card with nothing but a name, or whose synopsis is only white space, has nothing to keep and
// gets no entry in the saved file.
bool worth_writing(const Card& c) {
    return !c.name.empty() && (c.status != Status::None || c.target != 0 || !trim(c.synopsis).empty());
}

}  // namespace

// Takes an optional sign, then an optional base prefix (0b, 0o, 0z for base 12, 0x, the letter in
// either case), then digits. Whatever is left over after the number makes the result empty: "0x1F"
// gives 31, "0z10" gives 12, and "12 words" gives nothing.
std::optional<std::int64_t> parse_whole(std::string_view t) {
    bool negative = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    int base = 10;
    // A prefix counts only with something after it. "0x" alone stays in base 10, where the "x" is
    // left over and the text is refused.
    if (t.size() > 2 && t[0] == '0') {
        const char p = char(t[1] | 0x20);
        base = p == 'b' ? 2 : p == 'o' ? 8 : p == 'z' ? 12 : p == 'x' ? 16 : 10;
        if (base != 10) t.remove_prefix(2);
    }
    if (t.empty()) return std::nullopt;
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, base);
    // A number too big for 64 bits still has a known sign, and the callers in this file test the
    // sign before they cap the value. So a huge target ends at card_target_max, while a huge
    // negative one is ignored like other negatives.
    if (ec == std::errc::result_out_of_range && end == t.data() + t.size())
        return negative ? std::optional<std::int64_t>(-1) : std::optional<std::int64_t>(INT64_MAX);
    if (ec != std::errc{} || end != t.data() + t.size()) return std::nullopt;
    return negative ? -v : v;
}

std::vector<Card> cards_parse(std::string_view text) {
    std::vector<Card> out;
    bool in_card = false;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        const std::string_view line = trim(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (line.empty()) continue;
        if (line.starts_with('[') && line.ends_with(']') && line.size() >= 2) {
            const std::string_view name = trim(line.substr(1, line.size() - 2));
            if (!name.empty()) {
                // A repeated name makes a second card. Lookups by card_of and card_for find the
                // first, and cards_save drops the later one.
                out.push_back(Card{std::string(name)});
                in_card = true;
            }
            continue;
        }
        if (line.starts_with('#')) continue;
        // Splits at the first "=", so a value can hold more of them: "synopsis = a=b" gives the
        // value "a=b".
        const std::size_t eq = line.find('=');
        // out.back() below needs a card to exist; in_card holds keys back until a header with a
        // name has been read.
        if (eq == std::string_view::npos || !in_card) continue;
        const std::string_view key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
        Card& c = out.back();
        if (key == "status") {
            const std::string v = ostel::ucd::lower_case(value);
            // A word that matches none of the keys tried leaves the status as it was.
            for (std::size_t i = 1; i < status_keys.size(); ++i)
                if (v == status_keys[i]) c.status = Status(i);
        } else if (key == "target") {
            // Malformed and negative targets are ignored. "0x3E8" is read as 1000, then capped at
            // card_target_max.
            if (const auto n = parse_whole(value); n && *n >= 0) c.target = std::min(*n, card_target_max);
        } else if (key == "synopsis") {
            c.synopsis = std::string(value);
        }
    }
    return out;
}

// cards_parse works line by line, so a line break inside a synopsis would cut it short, and a
// second line such as "[x]" would come back as a new card.
std::string card_one_line(std::string_view text) {
    std::string t(text);
    std::ranges::replace(t, '\n', ' ');
    std::ranges::replace(t, '\r', ' ');
    return std::string(trim(t));
}

std::string cards_text(const std::vector<Card>& cards) {
    std::string out(cards_header);
    out += '\n';
    for (const Card& c : cards) {
        out += std::format("\n[{}]\n", c.name);
        if (c.status != Status::None) out += std::format("status = {}\n", status_keys[std::size_t(c.status)]);
        if (c.target > 0) out += std::format("target = {}\n", c.target);
        if (!c.synopsis.empty()) out += std::format("synopsis = {}\n", card_one_line(c.synopsis));
    }
    return out;
}

// Returns null when the document has no card. The pointer leads into p.cards, so adding a card or
// reloading them can leave it dangling.
const Card* card_of(const Project& p, std::string_view name) {
    auto it = std::ranges::find_if(p.cards, [&](const Card& c) { return c.name == name; });
    return it == p.cards.end() ? nullptr : &*it;
}

// Adds an empty card when there is none. That can move the whole vector, so references taken
// earlier from card_of or card_for must not be used afterwards.
Card& card_for(Project& p, std::string_view name) {
    auto it = std::ranges::find_if(p.cards, [&](const Card& c) { return c.name == name; });
    if (it != p.cards.end()) return *it;
    return p.cards.emplace_back(Card{std::string(name)});
}

void cards_load(Project& p) {
    p.cards.clear();
    if (p.root.empty()) return;
    std::string text;
    // read_limited can fail with part of the file already in text; clearing it means a file that
    // is too long gives no cards rather than some of them.
    if (!read_limited(cards_path(p.root), text, project_max_file_bytes)) text.clear();
    p.cards = cards_parse(text);
}

void cards_save(const Project& p) {
    std::vector<Card> keep;
    std::vector<std::string_view> seen;
    for (const Card& c : p.cards) {
        // Cards are matched to documents by name alone, so one whose document isn't in p.items is
        // left out of the file.
        const bool listed = std::ranges::any_of(p.items, [&](const Project_Item& it) { return it.name == c.name; });
        if (!listed || std::ranges::find(seen, std::string_view(c.name)) != seen.end()) continue;
        // Noted before worth_writing is asked, so the first card of a name decides even when it is
        // empty. The views point into p.cards, which doesn't change during the loop.
        seen.push_back(c.name);
        if (worth_writing(c)) keep.push_back(c);
    }
    (void)files::write_atomic(cards_path(p.root), cards_text(keep));
}

// Each heading carries the index of its block, its level and its text. Lines between code fences
// are passed over, so a "# comment" in a shell sample isn't taken for a heading.
std::vector<Heading> outline_headings(const veska::Document& doc) {
    std::vector<Heading> out;
    bool fence = false;
    for (std::size_t i = 0; i < doc.blocks.size(); ++i) {
        const std::string_view line = doc.blocks[i].text;
        // For a blank line the search gives npos; min turns that into the line's length, so substr
        // yields an empty view instead of throwing.
        const std::string_view lead = line.substr(std::min(line.size(), line.find_first_not_of(" \t")));
        if (lead.starts_with("```") || lead.starts_with("~~~")) {
            fence = !fence;
            continue;
        }
        if (fence || line.empty()) continue;
        std::size_t hashes = 0;
        while (hashes < line.size() && line[hashes] == '#') ++hashes;
        // One to six hashes at the very start of the line, then a space: "#tag" and a run of seven
        // are plain text.
        if (hashes < 1 || hashes > 6 || hashes >= line.size() || line[hashes] != ' ') continue;
        // Closing hashes go too: "## Title ##" becomes " Title ##", then " Title ", then "Title"
        // at level 2. "## ##" comes out empty and is skipped.
        std::string_view rest = line.substr(hashes);
        while (!rest.empty() && rest.back() == '#') rest.remove_suffix(1);
        rest = trim(rest);
        if (rest.empty()) continue;
        out.push_back({std::int64_t(i), int(hashes), std::string(rest)});
    }
    return out;
}

}  // namespace veska_editor

namespace veska_editor {

// Card_Open copies a card into the form fields of State, Card_Status changes only the form, and
// Card_Save copies the form back. card_index ties these together: it is the place in p.items of
// the open card, or -1 for none.
Cmd card_update(State& s, Msg& m) {
    Project& p = s.project;
    const auto valid = [&](std::int64_t i) { return i >= 0 && i < std::int64_t(p.items.size()); };
    if (auto* o = std::get_if<msg::Card_Open>(&m)) {
        s.project_menu_open = false;
        s.card_index = valid(o->index) ? o->index : -1;
        if (s.card_index < 0) return {};
        const Card* c = card_of(p, p.items[std::size_t(o->index)].name);
        veska::text_set(s.card_synopsis, c ? c->synopsis : "");
        veska::text_set(s.card_target, c && c->target ? std::to_string(c->target) : "");
        s.card_status = c ? c->status : Status::None;
    } else if (auto* o = std::get_if<msg::Card_Status>(&m)) {
        s.card_status = Status(std::clamp<std::int64_t>(o->status, 0, 4));
    } else if (std::holds_alternative<msg::Card_Save>(m)) {
        if (!valid(s.card_index)) return {};
        Card& c = card_for(p, p.items[std::size_t(s.card_index)].name);
        c.synopsis = card_one_line(veska::text_view(s.card_synopsis));
        c.status = s.card_status;
        // Zero stands for no target, so a blank, malformed or negative entry in the form removes
        // an old target.
        c.target = 0;
        if (const auto n = parse_whole(trim(veska::text_view(s.card_target))); n && *n > 0)
            c.target = std::min(*n, card_target_max);
        if (!p.root.empty()) cards_save(p);
        s.card_index = -1;
    }
    return {};
}

}  // namespace veska_editor
