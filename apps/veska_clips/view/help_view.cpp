// The help window: the topics found by the search on the left, grouped by section, then the
// keyboard shortcuts' row; the open topic's numbered steps and tip, or the shortcuts, on the right.
#include <algorithm>
#include <format>

#include "apps/veska_clips/palette/palette.hpp"
#include "apps/veska_clips/view/help.hpp"
#include "apps/veska_clips/view/view.hpp"
#include "ostel/ucd/ucd.hpp"
#include "veska/input/input.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_clips {

namespace {

using veska::Ui;

// The text isn't carried along: the field is bound to `s.help_text`, and `help_found` reads it
// from there when the list is built.
Msg typed(const veska::Ev<std::string_view>&) {
    return msg::Help_Typed{};
}

// Takes a topic's index from 0 up, or one of two special values: −2 for the shortcuts page and −1,
// which Escape sends.
veska::Msg_Box open_topic(std::int64_t index) {
    return veska::box_msg(Msg(msg::Help_Open{index}));
}

// Writes a section's heading when the section differs from that of the topic found before it. This
// needs a section's topics to stand together in `HELP_TOPICS`, or its heading would come twice. A
// section with nothing found gets no heading.
void topics_list(const State& s, Ui& ui) {
    veska::scroll(ui, {.gap = veska::Space{2}, .flex = 1}, 2);
    const std::vector<std::int64_t> found = help_found(s);
    std::string_view section;
    for (std::int64_t i : found) {
        const Help_Topic& t = HELP_TOPICS[std::size_t(i)];
        if (t.section != section) {
            section = t.section;
            // Keyed by the index of the first topic found in the section, from 0x100 up. The rows'
            // own keys start at 0x10000, so headings and rows don't clash in the same list.
            veska::text(ui, section, {.size = 11, .muted = true, .key = 0x100 + std::uint64_t(i)});
        }
        side_item(s, ui, t.title, i);
    }
    if (found.empty())
        veska::text(ui, "Nothing about that: try other words, or Ctrl+K in Clips.", {.size = 12, .key = 1});
    // Outside the search: the shortcuts row stays in the list even when no topic is found.
    veska::text(ui, "Keys", {.size = 11, .muted = true, .key = 2});
    side_item(s, ui, "Keyboard shortcuts", -2);
    veska::end(ui);
}

void shortcuts_page(Ui& ui) {
    veska::text(ui, "Keyboard shortcuts", {.role = veska::Text_Role::Title, .key = 1});
    for (std::size_t i = 0; i < HELP_SHORTCUTS.size(); ++i) {
        // Row keys start at 0x100 to stay clear of the title's key 1.
        veska::row(ui, {.gap = veska::Space{8}}, 0x100 + i);
        veska::text(ui, HELP_SHORTCUTS[i].keys, {.width = 140, .key = 1});
        veska::text(ui, HELP_SHORTCUTS[i].what, {.flex = 1, .key = 2});
        veska::end(ui);
    }
}

void topic_page(const State& s, Ui& ui) {
    const auto last = std::int64_t(HELP_TOPICS.size()) - 1;
    // Values outside the list still open a topic: −1 gives the first, too high a value the last.
    // The clamp needs at least one topic, since an empty list would put its upper bound at −1.
    const std::int64_t index = std::clamp<std::int64_t>(s.help, 0, last);
    const Help_Topic& t = HELP_TOPICS[std::size_t(index)];
    veska::text(ui, t.section, {.size = 12, .muted = true, .key = 1});
    veska::text(ui, t.title, {.role = veska::Text_Role::Title, .key = 2});
    for (std::size_t i = 0; i < t.steps.size(); ++i) {
        veska::row(ui, {.gap = veska::Space{4}}, 0x100 + i);
        veska::text(ui, std::format("{}.", i + 1), {.width = 22, .key = 1});
        veska::text(ui, t.steps[i], {.flex = 1, .key = 2});
        veska::end(ui);
    }
    if (!t.tip.empty()) {
        veska::container(ui, {.padding = veska::Space{8}, .bg = ui.tree.theme.color.surface_high, .radius = 8}, 3);
        veska::text(ui, t.tip, {.size = 13, .key = 1});
        veska::end(ui);
    }
    // The last topic has none after it, so it gets no button; this also keeps `index + 1` inside
    // the list.
    if (index < last)
        veska::button(ui, std::format("Next: {}", HELP_TOPICS[std::size_t(index + 1)].title),
                      open_topic(index + 1), {.variant = veska::Button_Variant::Outline, .key = 4});
}

}  // namespace

// Joins each topic's title, steps and tip into one text, so the words of a search may be spread
// over them. The section's name isn't searched. The results are indexes into `HELP_TOPICS`, in
// rising order, which the headings of `topics_list` count on.
std::vector<std::int64_t> help_found(const State& s) {
    const std::vector<std::string> words = query_words(veska::text_view(s.help_text));
    std::vector<std::int64_t> out;
    for (std::size_t i = 0; i < HELP_TOPICS.size(); ++i) {
        const Help_Topic& t = HELP_TOPICS[i];
        std::string text(t.title);
        // The space keeps the last word of one part from running into the first word of the next.
        for (std::string_view step : t.steps) (text += ' ') += step;
        (text += ' ') += t.tip;
        if (has_all(ostel::ucd::lower_case(text), words)) out.push_back(std::int64_t(i));
    }
    return out;
}

// The key adds 2 so that the shortcuts page, −2, gets 0x10000 and topic 0 gets 0x10002. An index
// below −2 would fall under that range.
void side_item(const State& s, Ui& ui, std::string_view title, std::int64_t index) {
    const veska::Theme& th = ui.tree.theme;
    veska::Node line = veska::row(ui,
                                  {.padding = veska::Space{6},
                                   .bg = index == s.help ? th.color.primary_container : veska::Color{},
                                   .radius = 6},
                                  0x10000 + std::uint64_t(index + 2));
    veska::clickable(ui, line, {.on_click = open_topic(index), .label = title});
    veska::text(ui, title, {.size = 13, .flex = 1, .key = 1});
    veska::end(ui);
}

// Two columns side by side: a fixed one of 250 with the search and the list, and the open page in
// what is left. Each scrolls by itself, so the search field stays in place.
void help_view(State& s, Ui& ui) {
    const veska::Theme& th = ui.tree.theme;
    veska::shortcut(ui, "Escape", open_topic(-1));
    veska::container(ui,
                     {.axis = veska::Axis::Row,
                      .width = ui.tree.viewport.x,
                      .height = ui.tree.viewport.y,
                      .bg = th.color.bg},
                     1);
    veska::container(ui, {.gap = veska::Space{6}, .padding = veska::Space{10}, .width = 250, .bg = th.color.surface},
                     1);
    veska::text_input(ui, {.value = &s.help_text,
                           .placeholder = "Search the help",
                           .on_change = veska::handler_fn<Msg>(typed),
                           .label = "Search the help",
                           .key = 1});
    topics_list(s, ui);
    veska::end(ui);
    veska::scroll(ui, {.gap = veska::Space{10}, .padding = veska::Space{18}, .flex = 1}, 2);
    // Just −2 means the shortcuts; other values go to `topic_page`, which clamps them.
    if (s.help == -2)
        shortcuts_page(ui);
    else
        topic_page(s, ui);
    veska::end(ui);
    veska::end(ui);
}

}  // namespace veska_clips
