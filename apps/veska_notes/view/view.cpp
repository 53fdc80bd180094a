// The board (every note as a card, with search, menus and dialogs) and the surface of an
// open note (its bar, tools and editor on coloured paper, with the spelling menu).
#include <format>

#include "apps/veska_notes/core/state.hpp"
#include "apps/veska_notes/spelling/spelling.hpp"
#include "apps/veska_notes/view/paper.hpp"
#include "ostel/ucd/ucd.hpp"
#include "veska/input/input.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/tree.hpp"
#include "veska/widgets/chrome.hpp"
#include "veska/widgets/editor_actions.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_notes {

namespace {

using veska::Align;
using veska::Axis;
using veska::Button_Variant;
using veska::Icon;
using veska::Node;
using veska::Space_Token;
using veska::Ui;

// Takes the message by value, so a temporary such as msg::Menu_Close{} is moved into its box.
veska::Msg_Box box(Msg m) {
    return veska::box_msg(std::move(m));
}

// Per-note widgets are keyed by the note's id, so each keeps its state while the list changes.
std::uint64_t key_of(int id, std::uint64_t part) {
    // The id sits above the low eight bits and the part fills them, so id 3 with part 5 gives 768
    // + 5 = 773. A part must stay below 256, or it would run into the id and match another note's
    // key. The cast through 32 bits keeps a negative id from filling the upper half of the key
    // with ones.
    return (std::uint64_t(std::uint32_t(id)) << 8) | part;
}

// The event's tag is the note's id, which note_surface gives the editor as its tag. The changed
// text needs no place in the message, as the editor works on the note's document itself.
Msg text_changed(const veska::Ev<std::int64_t>& e) {
    return msg::Text_Changed{int(e.tag)};
}
Msg ctx_open(const veska::Ev<veska::Editor_Context>& e) {
    return msg::Ctx_Open{int(e.tag), e.value.pos};
}
// The event's text is ignored: the field is bound to s.search, and board reads the needle from
// there each time it is built.
Msg search_changed(const veska::Ev<std::string_view>&) {
    return msg::Search_Changed{};
}
// Gives the same message as the dialog's Rename button, so submitting the field and pressing the
// button end alike.
Msg rename_submit(const veska::Ev<std::string_view>&) {
    return msg::Rename_Done{};
}

// An empty status adds no widget at all, so it takes no room in the column. The caller gives the
// key because the board and each note surface show the same text under keys of their own.
void status_line(State& s, Ui& ui, veska::Color ink, std::uint64_t key) {
    if (s.status.empty()) return;
    veska::text(ui, s.status, {.role = veska::Text_Role::Caption, .color = ink, .max_lines = 2, .key = key});
}

// Both dialogs are described on every build, and each is open just while its id finds a note. If
// that note leaves the list, the lookup gives null and the dialog closes without a message of its
// own.
void dialogs(State& s, Ui& ui) {
    const Note* rn = note_by_id(s, s.rename_for);
    if (veska::dialog(ui, rn != nullptr, box(msg::Rename_Cancel{}), "Rename note", {.width = 380, .key = 10})) {
        veska::column(ui, {.gap = Space_Token::sm}, 11);
        // The field edits s.rename in place, which is why Rename_Done carries no text.
        veska::text_input(ui, {.value = &s.rename,
                               .placeholder = "Note name",
                               .on_submit = veska::handler_fn(rename_submit),
                               .label = "Note name",
                               .on_cancel = box(msg::Rename_Cancel{}),
                               .focus = true,
                               .key = 12});
        veska::text(ui, "The name is the file name, so renaming moves the note's file.",
                    {.role = veska::Text_Role::Caption, .muted = true, .key = 13});
        veska::row(ui, {.gap = Space_Token::xs, .justify = veska::Justify::End}, 14);
        veska::button(ui, "Cancel", box(msg::Rename_Cancel{}), {.variant = Button_Variant::Ghost, .key = 15});
        veska::button(ui, "Rename", box(msg::Rename_Done{}), {.key = 16});
        // Closes the button row, the column and the dialog, innermost first. They belong inside
        // the if, since a dialog that is not open has nothing to close.
        veska::end(ui);
        veska::end(ui);
        veska::end(ui);
    }
    const Note* dn = note_by_id(s, s.delete_for);
    // The title is made even while the dialog is closed, when dn is null, so the plain wording
    // stands in for the one that reads the note's name.
    const std::string title = dn ? std::format("Delete \u201c{}\u201d?", dn->stem) : std::string("Delete note?");
    if (veska::dialog(ui, dn != nullptr, box(msg::Delete_Cancel{}), title, {.width = 400, .key = 20})) {
        veska::text(ui, "It goes to the bin, so you can get it back from Files if you change your mind.", {.key = 21});
        veska::row(ui, {.gap = Space_Token::xs, .justify = veska::Justify::End}, 22);
        veska::button(ui, "Keep it", box(msg::Delete_Cancel{}), {.variant = Button_Variant::Ghost, .key = 23});
        veska::button(ui, "Delete", box(msg::Delete_Confirm{s.delete_for}),
                      {.variant = Button_Variant::Danger, .key = 24});
        veska::end(ui);
        veska::end(ui);
    }
}

// The needle must already be in lower case: only the note's side is folded here. With the needle
// "shop", a note named "Shopping" folds to "shopping" and passes; the needle "Shop" would match
// nothing.
bool passes(const Note& n, const std::string& needle) {
    if (needle.empty()) return true;
    if (ostel::ucd::lower_case(n.stem).find(needle) != std::string::npos) return true;
    // Reached only when the name did not match, so a body is folded no more often than needed. A
    // note whose body is not loaded can be found by its name alone.
    return n.loaded && ostel::ucd::lower_case(n.body).find(needle) != std::string::npos;
}

// The outer column holds the coloured sheet, the name under it and the note's menu. Only the sheet
// takes clicks, and every key is built from the note's id, so a search that drops cards does not
// hand one card's state to another.
void card(State& s, Ui& ui, const Note& n) {
    const Paper p = paper_of(ui.tree.theme, n.tint);
    const int id = n.id;
    veska::column(ui, {.gap = 6.0f, .align = Align::Center, .width = 170}, key_of(id, 1));
    Node sheet = veska::column(ui, {.align = Align::Stretch, .width = 170, .height = 160, .bg = p.paper, .radius = 8},
                               key_of(id, 2));
    veska::clickable(ui, sheet,
                     {.on_click = box(msg::Toggle_Note{id}), .label = n.stem, .on_context = box(msg::Menu_Open{id})});
    // An entry in s.docs means the note is open, and then the same click that would open it puts
    // it away.
    if (s.docs.contains(id)) veska::set_describe(ui.tree, sheet, "on screen \u2014 click to put it away");
    veska::row(ui, {.height = 8, .bg = p.edge}, key_of(id, 3));
    veska::end(ui);
    veska::column(ui, {.padding = Space_Token::xs, .align = Align::Stretch, .flex = 1}, key_of(id, 4));
    auto d = s.docs.find(id);
    // An open note is previewed from its live document, so the card follows the editor and not the
    // stored body. A closed note shows its body once loaded, and until then an empty sheet.
    const std::string preview = d != s.docs.end() ? veska::document_text(d->second.doc) : n.loaded ? n.body : "";
    veska::text(ui, preview,
                {.role = veska::Text_Role::Caption,
                 .color = p.ink,
                 .ellipsis = veska::Ellipsis::End,
                 .max_lines = 7,
                 .key = key_of(id, 5)});
    veska::end(ui);
    veska::end(ui);
    veska::text(ui, n.stem,
                {.role = veska::Text_Role::Caption,
                 .nowrap = true,
                 .ellipsis = veska::Ellipsis::End,
                 .align = veska::Text_Align::Center,
                 .key = key_of(id, 6)});
    // Each card describes a menu, but s.menu_for holds a single id, so only the card with that id
    // has its menu open. The items and the closing end are built only then.
    if (veska::context_menu(ui, s.menu_for == id, box(msg::Menu_Close{}), 230, key_of(id, 7))) {
        veska::menu_item(ui, "Open", box(msg::Pick{id}), {.icon = Icon::File_Text, .key = 1});
        veska::separator(ui, 2);
        veska::menu_item(ui, "Keep it as a window", box(msg::Stick_Set{id, Stick::None}),
                         {.icon = Icon::App_Window, .key = 3});
        veska::menu_item(ui, "Stick it to the desktop", box(msg::Stick_Set{id, Stick::Desktop}),
                         {.icon = Icon::Image, .key = 4});
        veska::menu_item(ui, "Float it above my work", box(msg::Stick_Set{id, Stick::Float}),
                         {.icon = Icon::Layout_Grid, .key = 5});
        veska::separator(ui, 6);
        veska::menu_item(ui, "Rename\u2026", box(msg::Rename_Start{id}), {.icon = Icon::Pencil, .key = 7});
        veska::menu_item(ui, "Delete", box(msg::Delete_Note{id}), {.icon = Icon::Trash, .key = 8});
        veska::end(ui);
    }
    veska::end(ui);
}

// The board's own widgets use keys 1 to 9 and its dialogs 10 to 24. Cards take theirs from key_of,
// which starts at 256 for id 1, so new plain keys should stay below that.
void board(State& s, Ui& ui) {
    veska::column(ui, {.align = Align::Stretch, .flex = 1}, 1);
    dialogs(s, ui);
    veska::row(ui, {.gap = Space_Token::sm, .padding = Space_Token::sm, .align = Align::Center}, 2);
    veska::Node search = veska::text_input(ui, {.value = &s.search,
                                                .placeholder = "Search notes",
                                                .on_change = veska::handler_fn(search_changed),
                                                .label = "Search notes",
                                                .flex = 1,
                                                .key = 3});
    veska::focus_from_start(ui, search);  // typing at once finds a note
    veska::button(ui, "New note", box(msg::New_Note{}), {.icon = Icon::Plus, .key = 4});
    veska::end(ui);
    veska::separator(ui, 5);
    status_line(s, ui, ui.tree.theme.color.on_surface, 6);
    if (s.notes.empty()) {
        veska::column(
            ui, {.gap = Space_Token::sm, .align = Align::Center, .justify = veska::Justify::Center, .flex = 1}, 7);
        veska::text(ui, "No notes yet", {.role = veska::Text_Role::Label, .key = 8});
        veska::button(ui, "Write one", box(msg::New_Note{}), {.icon = Icon::Plus, .key = 9});
        veska::end(ui);
    } else {
        // Keys 7 to 9 serve both this branch and the empty one above, which can share them because
        // only one of the two runs in a build.
        veska::scroll(ui, {.align = Align::Stretch, .flex = 1}, 7);
        veska::container(ui, {.axis = Axis::Wrap, .gap = 14.0f, .padding = 14.0f}, 8);
        // Folded once, ahead of the loop, as passes expects a needle in lower case.
        const std::string needle = ostel::ucd::lower_case(veska::text_view(s.search));
        bool any = false;
        for (const Note& n : s.notes)
            if (passes(n, needle)) {
                any = true;
                card(s, ui, n);
            }
        // Only a search can lead here, since an empty list took the other branch and an empty
        // needle passes every note.
        if (!any) veska::text(ui, "Nothing matches", {.role = veska::Text_Role::Caption, .muted = true, .key = 9});
        veska::end(ui);
        veska::end(ui);
    }
    veska::end(ui);
}

// Returns the button's node so that a caller can hang something on it, as tint_button does with
// its popover. The ink is set in a second step, which keeps the icon in the colour that goes with
// the note's paper.
Node tool(Ui& ui, std::string_view label, Icon icon, Msg m, veska::Color ink, std::uint64_t key) {
    Node b = veska::button(ui, label, box(std::move(m)),
                           {.variant = Button_Variant::Ghost,
                            .icon = icon,
                            .icon_only = true,
                            .size = veska::Button_Size::Small,
                            .key = key});
    veska::button_options(ui, b, {.icon_color = ink});
    return b;
}

void tint_button(State& s, Ui& ui, const Note& n, veska::Color ink) {
    const int id = n.id;
    // The button toggles: with s.tint_for at 7, note 7's button sends -1 and closes the popover,
    // while note 8's sends 8 and moves it there.
    Node b = tool(ui, "Colour", Icon::Droplets, msg::Tint_Open{s.tint_for == id ? -1 : id}, ink, key_of(id, 20));
    if (!veska::popover(ui, b, s.tint_for == id, box(msg::Tint_Open{-1}), {.key = key_of(id, 21)})) return;
    veska::row(ui, {.gap = Space_Token::xs, .padding = Space_Token::xs}, key_of(id, 22));
    for (std::size_t t = 0; t < tints.size(); ++t) {
        // The first tint takes its swatch from the theme and not from the table, so it changes
        // with the theme. The loop index is also what Tint_Pick sends, so the order of tints is
        // part of its meaning.
        const veska::Color fill = t == 0 ? ui.tree.theme.color.surface_variant : linear(tints[t].paper);
        Node sw = veska::box(ui, {.width = 26, .height = 26, .bg = fill, .radius = 6});
        veska::clickable(ui, sw, {.on_click = box(msg::Tint_Pick{id, int(t)}), .label = tints[t].name});
    }
    veska::end(ui);
    veska::end(ui);
}

void note_tools(State& s, Ui& ui, const Note& n, veska::Color ink) {
    const int id = n.id;
    // The arrows need at least one note that is not open: with three notes all open, 3 < 3 fails
    // and both are left out. They are also dropped when size[0] is under 360, leaving the room to
    // the other tools.
    if (s.docs.size() < s.notes.size() && n.size[0] >= 360) {
        tool(ui, "Previous note", Icon::Chevron_Left, msg::Nav{id, -1}, ink, key_of(id, 10));
        tool(ui, "Next note", Icon::Chevron_Right, msg::Nav{id, 1}, ink, key_of(id, 11));
    }
    tint_button(s, ui, n, ink);
    tool(ui, "New note", Icon::Plus, msg::New_Note{}, ink, key_of(id, 12));
    tool(ui, "Delete this note", Icon::Trash, msg::Delete_Note{id}, ink, key_of(id, 13));
    // A note in a window of its own closes with its title bar's button.
    if (n.stick != Stick::None) tool(ui, "Close", Icon::X, msg::Sticky_Close{id}, ink, key_of(id, 14));
}

// Runs for each note surface, so both the open flag and the note's id must match before anything
// is built. The editor node may be null, and then every editing row is disabled.
void context_menu(State& s, Ui& ui, const Note& n, Node editor) {
    const int id = n.id;
    if (!veska::context_menu(ui, s.ctx_open && s.ctx_note == id, box(msg::Ctx_Close{}), 220, key_of(id, 30))) return;
    auto d = s.docs.find(id);
    if (d != s.docs.end() && s.dict)
        if (std::optional<veska::Mark> m = mark_at(d->second, s.ctx_pos)) {
            const std::string& t = d->second.doc.blocks[std::size_t(m->from.block)].text;
            // The end offset is not part of the word: a mark from 4 to 9 gives substr(4, 5). Both
            // offsets are read in the block where the mark starts, so a mark has to lie within one
            // block.
            const std::string word = t.substr(std::size_t(m->from.off), std::size_t(m->to.off - m->from.off));
            // A fix sends the suggestion's index and not its text, so s.ctx_suggestions must keep
            // its order while the menu is open. Keys from 100 up stay clear of 97 to 99 below and
            // of the editing rows, however many suggestions there are.
            for (std::size_t i = 0; i < s.ctx_suggestions.size(); ++i)
                veska::menu_item(ui, s.ctx_suggestions[i],
                                 box(msg::Spell_Fix{id, m->from.block, m->from.off, m->to.off, int(i)}),
                                 {.key = 100 + i});
            if (s.ctx_suggestions.empty())
                veska::menu_item(ui, "No suggestions", box(msg::Ctx_Close{}), {.disabled = true, .key = 99});
            veska::menu_item(ui, std::format("Add \u201c{}\u201d to the dictionary", word),
                             box(msg::Spell_Add{id, m->from.block, m->from.off, m->to.off}), {.key = 98});
            veska::separator(ui, 97);
        }
    const veska::Editor_Actions can = editor != Node{} ? veska::editor_actions(ui, editor) : 0;
    struct Row {
        std::string_view label, shortcut;
        Icon icon;
        veska::Editor_Action action;
    };
    const Row rows[] = {{"Cut", "Ctrl+X", Icon::Scissors, veska::Editor_Action::Cut},
                        {"Copy", "Ctrl+C", Icon::Copy, veska::Editor_Action::Copy},
                        {"Paste", "Ctrl+V", Icon::None, veska::Editor_Action::Paste},
                        {"Select All", "Ctrl+A", Icon::None, veska::Editor_Action::Select_All}};
    // The separator uses up a key too: Cut, Copy and Paste get 1 to 3, the separator 4 and Select
    // All 5, well under the spelling rows' keys.
    std::uint64_t k = 1;
    for (const Row& r : rows) {
        if (r.action == veska::Editor_Action::Select_All) veska::separator(ui, k++);
        // A row whose action bit is missing from the mask is disabled and not left out, so the
        // menu keeps its shape.
        veska::menu_item(
            ui, r.label, box(msg::Ctx_Action{id, r.action}),
            {.shortcut = r.shortcut, .disabled = !(can & veska::action_bit(r.action)), .icon = r.icon, .key = k++});
    }
    veska::end(ui);
}

// Builds the bar, then the editor, then the status and the menu. The editor must come before the
// menu, which asks its node which actions are possible.
void note_surface(State& s, Ui& ui, const Note& n) {
    const Paper p = paper_of(ui.tree.theme, n.tint);
    const int id = n.id;
    veska::column(ui, {.align = Align::Stretch, .flex = 1, .bg = p.paper, .radius = 10}, key_of(id, 40));
    // A stuck note gets a plain row as its bar; a note in a window of its own gets a title bar.
    // Both hold the same tools.
    if (n.stick != Stick::None) {
        veska::row(ui, {.gap = Space_Token::xxs, .padding = Space_Token::xxs, .align = Align::Center, .bg = p.edge},
                   key_of(id, 41));
        veska::text(ui, n.stem,
                    {.role = veska::Text_Role::Caption,
                     .color = p.ink,
                     .nowrap = true,
                     .ellipsis = veska::Ellipsis::End,
                     .key = key_of(id, 42)});
        veska::spacer(ui, 0, key_of(id, 43));
        note_tools(s, ui, n, p.ink);
        veska::end(ui);
    } else {
        veska::title_bar_begin(ui, n.stem, {.height = 36, .key = key_of(id, 41), .bg = veska::Color{}, .ink = p.ink});
        note_tools(s, ui, n, p.ink);
        veska::title_bar_end(ui);
    }
    veska::column(ui, {.padding = Space_Token::sm, .align = Align::Stretch, .flex = 1}, key_of(id, 44));
    Node editor{};
    auto d = s.docs.find(id);
    if (d != s.docs.end()) {
        Note_Doc& nd = d->second;
        editor = veska::markdown_editor(ui, &nd.doc,
                                        {.placeholder = "Write something",
                                         .on_change = veska::handler_fn(text_changed),
                                         .on_context = veska::handler_fn(ctx_open),
                                         .label = n.stem,
                                         .flex = 1,
                                         .tag = std::uint64_t(id),
                                         .key = key_of(id, 45),
                                         .focus = nd.pending_focus,
                                         .no_frame = true},
                                        {});
        // The request for focus counts for one build; left set, it would ask for the focus again
        // on every rebuild.
        nd.pending_focus = false;
        veska::editor_ink(ui, editor, p.ink);
        // A waiting action needs the editor's node, so it is held in the document's entry until
        // the editor has been built here, then cleared so that it runs once.
        if (nd.pending_action) {
            (void)veska::editor_action(ui, editor, *nd.pending_action);
            nd.pending_action.reset();
        }
        if (nd.pending_caret) {
            // Clamped because the text may have changed since the position was stored, not least
            // through the action just run above.
            veska::Pos at = veska::pos_clamp(nd.doc, *nd.pending_caret);
            nd.pending_caret.reset();
            veska::editor_place_caret(ui, editor, at);
            veska::set_focus(ui.tree, editor, false);
        }
        if (!nd.marks.empty()) veska::editor_marks(ui, editor, nd.marks);
    }
    // The status is one text for the whole program, so it is shown only on notes with unsaved
    // changes and not on every open one.
    if (n.unsaved) status_line(s, ui, p.ink, key_of(id, 46));
    context_menu(s, ui, n, editor);
    veska::end(ui);
    veska::end(ui);
}

}  // namespace

// Called for one surface at a time, told apart by its tag. A note's tag is note_tag_base plus its
// id, so base + 3 draws note 3.
void view(State& s, veska::Ui_Of<Msg> typed) {
    Ui& ui = *typed.core;
    if (ui.surface_tag == board_tag) return board(s, ui);
    // Keeps the subtraction below from going under 1, so no tag at or under the base is taken for
    // a note.
    if (ui.surface_tag <= note_tag_base) return;
    const Note* n = note_by_id(s, int(ui.surface_tag - note_tag_base));
    // A surface whose note is no longer in the list draws nothing.
    if (n) note_surface(s, ui, *n);
}

}  // namespace veska_notes
