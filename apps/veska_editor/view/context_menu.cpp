// The editor area's context menu: the misspelt word's corrections and "Add to the
// dictionary" first, then the clipboard rows. It only sends messages.
#include <format>

#include "apps/style/style.hpp"
#include "apps/veska_editor/view/view_parts.hpp"
#include "veska/widgets/editor_actions.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_editor {

namespace {

}  // namespace

// Builds the context menu of one document from what the state noted when it was opened: the
// position, the word and its suggestions. Rows for a link, a style hit and a misspelling come
// first, each group only if it applies at that position and each closed by a separator, and the
// clipboard rows follow. Rows carry the document's id or a rule's index in their message, and the
// change itself happens when that message is handled.
void editor_menu(State& s, veska::Ui& ui, Doc& d, veska::Node area) {
    if (!veska::context_menu(ui, s.ctx_open && s.ctx_doc == d.id, box(msg::Ctx_Close{}), 220, 800)) return;
    // Has to come right after the menu is opened, while the innermost scope is still the menu's
    // own.
    veska::set_name(ui.tree, ui.scopes.back().node, "Edit");  // what a reader hears the menu called
    using I = veska::Icon;
    if (d.mode == Mode::Markdown) {
        std::string label;
        // An ordinary link wins over a wiki link at the same place. An empty label afterwards
        // means there is neither, and no separator is drawn.
        if (md_link_at(d, s.ctx_pos.block, s.ctx_pos.off))
            label = "Open link";
        else if (auto w = wiki_at(d, s.ctx_pos.block, s.ctx_pos.off))
            label = std::format("Open \u201C{}\u201D", *w);
        if (!label.empty()) {
            veska::menu_item(ui, label, box(msg::Link_Open_At{d.id, s.ctx_pos}), {.icon = I::Link, .key = 80});
            veska::separator(ui, 81);
        }
    }
    // The rules are looked up only once there is a hit, as `h->rule` is an index into their list.
    if (const Style_Hit* h = s.ctx_doc == d.id ? style_hit_at(s, d, s.ctx_pos) : nullptr) {
        const style::Rule& rule = s.style_rules->rules[h->rule];
        veska::menu_item(ui, std::format("{}: \u201c{}\u201d", style::KIND_NAMES[std::size_t(rule.kind)], rule.phrase),
                         box(msg::Ctx_Close{}), {.disabled = true, .key = 90});
        // A rule without a replacement still gets its heading row and the row that silences it.
        if (!rule.instead.empty())
            veska::menu_item(ui, std::format("Change to \u201c{}\u201d", rule.instead),
                             box(msg::Style_Fix{d.id, h->block, h->from, h->to, std::int64_t(h->rule)}), {.key = 91});
        veska::menu_item(ui, std::format("Don't flag \u201c{}\u201d again", rule.phrase),
                         box(msg::Style_Ignore{std::int64_t(h->rule)}), {.key = 92});
        veska::separator(ui, 93);
    }
    // The mark is looked up again on each build, so these rows go once the word is no longer
    // marked, even if the menu is still open.
    if (s.ctx_word && s.ctx_doc == d.id && spell_mark_at(d, s.ctx_from)) {
        const veska::Pos f = s.ctx_from, t = s.ctx_to;
        // The offsets count bytes within a single block: from 4 to 9 takes the five bytes starting
        // at 4.
        const std::string word =
            d.document.blocks[std::size_t(f.block)].text.substr(std::size_t(f.off), std::size_t(t.off - f.off));
        // Keys start at 100, above the fixed ones, so no number of suggestions can clash with
        // another row. The message carries the index `i`, so the list must not be reordered
        // between this and its handling.
        for (std::size_t i = 0; i < s.ctx_suggestions.size(); ++i)
            veska::menu_item(ui, s.ctx_suggestions[i],
                             box(msg::Spell_Fix{d.id, f.block, f.off, t.off, std::int64_t(i)}), {.key = 100 + i});
        if (s.ctx_suggestions.empty())
            veska::menu_item(ui, "No suggestions", box(msg::Ctx_Close{}), {.disabled = true, .key = 99});
        veska::menu_item(ui, std::format("Add \u201c{}\u201d to the dictionary", word),
                         box(msg::Spell_Add{d.id, f.block, f.off, t.off}), {.key = 98});
        veska::separator(ui, 97);
    }
    // Asks the editing area what it can do now; a row whose action bit is not set is shown greyed,
    // not left out.
    const veska::Editor_Actions can = veska::editor_actions(ui, area);
    auto row = [&](std::string_view label, std::string_view keys, I icon, veska::Editor_Action a, std::uint64_t key) {
        veska::menu_item(ui, label, box(msg::Ctx_Action{d.id, a}),
                         {.shortcut = keys, .disabled = !(can & veska::action_bit(a)), .icon = icon, .key = key});
    };
    row("Cut", "Ctrl+X", I::Scissors, veska::Editor_Action::Cut, 1);
    row("Copy", "Ctrl+C", I::Copy, veska::Editor_Action::Copy, 2);
    // Sends a message of its own instead of an editor action, so it doesn't go through `row` and
    // is never greyed.
    if (d.mode == Mode::Markdown)
        veska::menu_item(ui, "Copy as Formatted Text", box(msg::Copy_Formatted{d.id}),
                         {.shortcut = "Ctrl+Shift+C", .key = 3});
    row("Paste", "Ctrl+V", I::None, veska::Editor_Action::Paste, 4);
    veska::separator(ui, 5);
    row("Select All", "Ctrl+A", I::None, veska::Editor_Action::Select_All, 6);
    // Closes the scope opened by `context_menu`. The early return above skips it because no menu
    // was opened then; any return added in between would have to call it.
    veska::end(ui);
}

}  // namespace veska_editor
