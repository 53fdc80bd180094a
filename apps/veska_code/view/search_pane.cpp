// The sidebar's Search pane: the query field and its three options, a summary line, and
// the hits grouped under their files (a file row folds its hits away; a hit row opens it).
#include <format>

#include "apps/veska_code/state.hpp"
#include "veska/tree/containers.hpp"
#include "veska/views/tree_view.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/feedback.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_code {

namespace {

// The low 24 bits of a file row's tag hold the file's index in the results and the bits above them
// the window's id: window 3 and file 5 give 3 * 16777216 + 5 = 50331653. `search_pane` packs the
// tag and `fold_msg` takes it apart, so both must use the same split.
constexpr std::uint64_t file_bits = (1ull << 24) - 1;

Msg changed_msg(const veska::Ev<std::string_view>& ev) {
    return msg::Search_Changed{std::int64_t(ev.tag)};
}
Msg submit_msg(const veska::Ev<std::string_view>& ev) {
    return msg::Search_Run{std::int64_t(ev.tag), -1};
}
// The event's own value is not passed on: the message says which file's row was folded or
// unfolded, not which state it should now have.
Msg fold_msg(const veska::Ev<bool>& ev) {
    return msg::Search_Fold{std::int64_t(ev.tag >> 24), std::int64_t(ev.tag & file_bits)};
}

// Gives "1 match in 1 file" or "12 matches in 3 files"; the number of files is the number of
// results, while the number of matches comes from `w.total`.
std::string summary(const Win& w) {
    const std::size_t files = w.results.size();
    return std::format("{} {} in {} {}{}", w.total, w.total == 1 ? "match" : "matches", files,
                       files == 1 ? "file" : "files", w.capped ? " (stopped at 10,000)" : "");
}

}  // namespace

// Cuts a line down to what a narrow row can show: a little text before the match, the match, and
// what follows, up to 120 bytes in all. The three parts are adjoining slices of the line. In an
// unindented line of 200 ASCII characters with a hit at 50 to 55, the cut runs from 44 to 164,
// giving 6, 5 and 109 bytes.
Snippet hit_snippet(std::string_view line, const codecore::Hit& hit) {
    // True for the second and later bytes of a UTF-8 character (binary 10xxxxxx). The index must
    // lie inside the line, which the loops below check before they call it.
    auto continuation = [&](std::size_t i) { return (static_cast<unsigned char>(line[i]) & 0xC0) == 0x80; };
    // A hit that starts past the end of the line is pulled back to the end, so the slices below
    // stay in range.
    const std::size_t from = std::min<std::size_t>(std::size_t(hit.from), line.size());
    std::size_t indent = 0;
    while (indent < line.size() && (line[indent] == ' ' || line[indent] == '\t')) ++indent;
    Snippet s;
    std::size_t start = indent;
    // A match less than 13 bytes past the indentation keeps all the text before it: with an indent
    // of 4 and a match at 10, the cut starts at 4. One further along, or inside the indentation,
    // keeps at most 6 bytes: a match at 40 starts the cut at 34. The loop then moves the start
    // forward to the next whole character, so no character is split.
    if (from < indent || from - indent >= 13) {
        start = from >= 6 ? from - 6 : 0;
        while (start < from && continuation(start)) ++start;
        s.ellipsis = true;
    }
    if (start > from) start = from;
    // At most 12 bytes come before the match, so the end never falls before it. The loop steps
    // back from the middle of a character, but not past the start of the match.
    std::size_t end = std::min(start + 120, line.size());
    while (end > from && end < line.size() && continuation(end)) --end;
    // A match longer than the room left is cut at `end`, leaving nothing after it, and one that
    // ends before it starts becomes empty.
    const std::size_t to = std::min<std::size_t>(std::max<std::size_t>(std::size_t(hit.to), from), end);
    s.before = line.substr(start, from - start);
    s.match = line.substr(from, to - from);
    s.after = line.substr(to, end - to);
    return s;
}

// The fields, options and summary sit in a container of their own above the scroll area, so they
// stay in place while the results move.
void search_pane(veska::Ui& ui, Win& w) {
    const veska::Theme& th = ui.tree.theme;
    veska::container(ui, {.gap = veska::Space_Token::xs, .padding = veska::Space_Token::sm, .align = veska::Align::Stretch}, 3);
    // The focus request is read and cleared in one step, so the field takes the keyboard once;
    // left set, it would ask for it again on every pass.
    veska::text_input(ui, {.value = &w.query,
                           .placeholder = "Search",
                           .on_change = veska::handler_fn(changed_msg),
                           .on_submit = veska::handler_fn(submit_msg),
                           .label = "Search in the project",
                           .focus = std::exchange(w.search_focus, false),
                           .tag = std::uint64_t(w.id),
                           .key = 1});
    if (w.replace_open) {
        veska::container(ui, {.axis = veska::Axis::Row, .gap = veska::Space_Token::xxs, .align = veska::Align::Center}, 2);
        veska::text_input(ui, {.value = &w.replace_text,
                               .placeholder = "Replace",
                               .label = "Replace with",
                               .flex = 1,
                               .key = 1});
        // Needs results to work on, and stays disabled while a search or another replacement is
        // running.
        veska::button(ui, "Replace All\u2026", veska::box_msg(Msg{msg::Replace_Ask{w.id}}),
                      {.variant = veska::Button_Variant::Ghost,
                       .disabled = w.results.empty() || w.searching || w.replacing,
                       .icon = veska::Icon::Refresh_Cw,
                       .icon_only = true,
                       .size = veska::Button_Size::Small,
                       .key = 2,
                       .access_name = "Replace all"});
        veska::end(ui);
    }
    veska::container(ui, {.axis = veska::Axis::Row, .gap = veska::Space_Token::xxs, .align = veska::Align::Center}, 3);
    veska::button(ui, "Replace", veska::box_msg(Msg{msg::Replace_Toggle{w.id}}),
                  {.variant = veska::Button_Variant::Ghost,
                   .icon = w.replace_open ? veska::Icon::Chevron_Down : veska::Icon::Chevron_Right,
                   .icon_only = true,
                   .size = veska::Button_Size::Small,
                   .pressed = w.replace_open,
                   .key = 1,
                   .access_name = "Replace (Ctrl+Shift+H)"});
    // The position in this array is what `Search_Toggle` carries, so reordering the entries
    // changes which option a button switches.
    const struct {
        std::string_view label;
        bool on;
        std::string_view name;
    } options[] = {{"Aa", w.match_case, "Match case"}, {"ab|", w.whole_word, "Whole words"}, {".*", w.regex, "Regular expression"}};
    // The options take keys 2 to 4, between the Replace button's 1 and the spacer's 5; a fourth
    // option would need the later keys moved as well as the loop's bound.
    for (int i = 0; i < 3; ++i)
        veska::button(ui, options[i].label, veska::box_msg(Msg{msg::Search_Toggle{w.id, i}}),
                      {.variant = veska::Button_Variant::Ghost,
                       .size = veska::Button_Size::Small,
                       .pressed = options[i].on,
                       .key = std::uint64_t(i) + 2,
                       .access_name = options[i].name});
    veska::spacer(ui, 0, 5);
    if (w.searching) veska::spinner(ui, 14, "Searching", 6);
    veska::end(ui);
    // A bad pattern hides the summary, and nothing is said before a first search. Once there are
    // results their count shows even while the search runs on, so "Searching…" appears only while
    // there are none. The two texts can share key 4 because only one of them is drawn in a pass.
    if (w.bad_pattern)
        veska::text(ui, "That isn't a regular expression that works.",
                    {.role = veska::Text_Role::Caption, .color = th.color.danger, .key = 4});
    else if (!w.searched_query.empty())
        veska::text(ui, !w.results.empty() ? summary(w) : w.searching ? "Searching\u2026" : "Nothing found.",
                    {.role = veska::Text_Role::Caption, .muted = true, .key = 4});
    // Offered only while there is something in `w.replaced`, and not during a replacement.
    if (!w.replaced.empty() && !w.replacing)
        veska::button(ui, "Undo Replace All", veska::box_msg(Msg{msg::Replace_Undo{w.id}}),
                      {.variant = veska::Button_Variant::Ghost,
                       .icon = veska::Icon::Undo_2,
                       .size = veska::Button_Size::Small,
                       .key = 5});
    veska::end(ui);

    veska::scroll(ui, {.padding = veska::Space_Token::xs, .flex = 1}, 4);
    veska::tree_view(ui, {.label = "Results"}, 1);
    for (std::size_t f = 0; f < w.results.size(); ++f) {
        const Search_Result& r = w.results[f];
        const std::string& rel = r.hits.rel;
        std::string label = std::format("{} ({})", rel, r.hits.hits.size());
        // The window's id and the file's index share the tag, masked so that the index cannot
        // reach into the id's bits. For the icon, a path without a slash works too: `rfind` gives
        // npos, adding 1 wraps it to 0, and the whole path is taken as the name.
        veska::Tree_Item_Opts file{.expanded = !r.folded,
                                   .on_change = veska::handler_fn(fold_msg),
                                   .icon = file_icon(rel.substr(rel.rfind('/') + 1)),
                                   .tag = std::uint64_t(w.id) << 24 | (f & file_bits),
                                   .key = f + 1};
        // When the row returns false its hits are skipped, and so is the `end` that would close
        // it.
        if (!veska::tree_item(ui, label, file)) continue;
        for (std::size_t h = 0; h < r.hits.hits.size(); ++h) {
            const codecore::Hit& hit = r.hits.hits[h];
            // `lines` runs parallel to `hits`: entry h is the text of the line that hit h is on.
            Snippet s = hit_snippet(r.hits.lines[h], hit);
            std::string row = std::format("{}  {}{}{}{}", hit.line + 1, s.ellipsis ? "\u2026" : "", s.before, s.match, s.after);
            // The hit is named by two positions, the file's and its own within that file, so the
            // message only makes sense against the same results.
            if (veska::tree_item(ui, row,
                                 {.on_click = veska::box_msg(Msg{msg::Search_Pick{w.id, std::int64_t(f), std::int64_t(h)}}),
                                  .key = h + 1}))
                veska::end(ui);
        }
        veska::end(ui);
    }
    veska::end(ui);
    veska::end(ui);
}

}  // namespace veska_code
