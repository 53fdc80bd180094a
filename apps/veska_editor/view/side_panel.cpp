// The side panel beside the page: the folder project's documents with their cards, and
// the outline of the active markdown document; the project's dialogs and the card dialog.
#include <format>

#include "apps/veska_editor/view/view_parts.hpp"
#include "ostel/ucd/ucd.hpp"
#include "veska/tree/containers.hpp"
#include "veska/views/list_row.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/split.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_editor {

namespace {

using B = veska::Button_Variant;
using veska::Space_Token;

// Draws the side panel and the dialogs that belong to the folder project and to links. side_panel
// stacks the folder's list over the outline, while project_dialogs is called separately, from the
// overlays. Rows and menu items send positions in p.items or s.link_names, so a message is only
// right while that list is unchanged. The dialogs open on indices, flags or text held in the
// state, and indices into p.items are checked against the list's size before use. Text fields
// write into the state by pointer, which is why their submit messages are empty.
Msg card_status_msg(const veska::Ev<std::int64_t>& ev) {
    return msg::Card_Status{ev.value};
}
Msg rename_submit(const veska::Ev<std::string_view>&) {
    return msg::Project_Rename_Do{};
}
Msg link_filter_msg(const veska::Ev<std::string_view>&) {
    return msg::Link_Filter{};
}
Msg link_submit_msg(const veska::Ev<std::string_view>&) {
    return msg::Link_Submit{};
}

// Cancelling and dismissing send index -1, which no real row can have, so one message type covers
// both choosing and giving up. link_open is tested first, so dialog isn't called while it is
// closed.
void link_dialog(State& s, veska::Ui& ui) {
    if (!s.link_open || !veska::dialog(ui, true, box(msg::Link_Choose{-1}), "Link to a document", {.width = 420, .key = 914}))
        return;
    // Focus is asked for whenever the filter is empty, so the field can be typed in at once when
    // the dialog opens with no filter. There's no flag to clear, as there is in the rename dialog.
    veska::text_input(ui, {.value = &s.link_filter,
                           .placeholder = "Type to find a document",
                           .on_change = veska::handler_fn(link_filter_msg),
                           .on_submit = veska::handler_fn(link_submit_msg),
                           .label = "Find a document",
                           .on_cancel = box(msg::Link_Choose{-1}),
                           .focus = veska::text_view(s.link_filter).empty(),
                           .key = 1});
    veska::scroll(ui, {.align = veska::Align::Stretch, .max_height = 320}, 2);
    // These are positions in s.link_names, not in the filtered list, and the row sends them
    // unchanged. If only name 4 matches, its row sends 4 and has key 14.
    const std::vector<std::size_t> shown = link_shown(s);
    if (shown.empty()) veska::text(ui, "Nothing called that here.", {.muted = true, .key = 1});
    for (std::size_t i : shown)
        veska::list_row(ui, document_title(s.link_names[i]),
                        {.on_click = box(msg::Link_Choose{std::int64_t(i)}), .detail = s.link_names[i], .key = i + 10});
    veska::end(ui);
    veska::end(ui);
}

// Works by code point, not by byte, so names beyond ASCII are raised too: "é" is read as two
// bytes, "É" is appended and i moves on by 2. The result is a new string because the upper form
// can take a different number of bytes. The mapping is one to one, so "ß" stays as it is. The loop
// ends only if d.size is at least 1 each time.
std::string upper(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const ostel::ucd::Decoded d = ostel::ucd::decode_strict(text, i);
        ostel::ucd::append_utf8(out, ostel::ucd::simple_upper(d.cp));
        i += d.size;
    }
    return out;
}

// False for all items when no document is active.
bool selected_item(const State& s, const Project_Item& it) {
    const Doc* d = doc_active(s);
    return d && d->path.starts_with(s.project.root) && base_name(d->path) == it.name;
}

// Needs an open project, which side_panel checks. The heading and the word total lie outside the
// scroll, so they stay in view while the list moves.
void folder_section(State& s, veska::Ui& ui) {
    const Project& p = s.project;
    veska::container(ui, {.gap = Space_Token::xs, .align = veska::Align::Stretch, .flex = 1}, 10);
    veska::container(ui, {.axis = veska::Axis::Row, .gap = Space_Token::xs, .align = veska::Align::Center}, 1);
    veska::text(ui, upper(p.name),
                {.role = veska::Text_Role::Label, .muted = true, .nowrap = true, .ellipsis = veska::Ellipsis::End,
                 .flex = 1, .key = 1});
    veska::Node add = veska::button(ui, "New document", box(msg::Project_New{}),
                                    {.variant = B::Ghost, .icon = veska::Icon::File_Plus, .icon_only = true,
                                     .size = veska::Button_Size::Small, .key = 2});
    veska::tooltip(ui, add, "A new document in this folder");
    veska::end(ui);
    veska::scroll(ui, {.align = veska::Align::Stretch, .flex = 1}, 2);
    if (p.items.empty())
        veska::text(ui, "No documents in this folder yet.", {.role = veska::Text_Role::Caption, .muted = true, .key = 1});
    for (std::size_t i = 0; i < p.items.size(); ++i) {
        const Project_Item& it = p.items[i];
        // Null when the document has no card, so each use of c below tests it first. Such a row
        // has no detail and shows a bare word count at most.
        const Card* c = card_of(p, it.name);
        std::string detail;
        // The dot is written only when there are both a status and a synopsis; with one of them,
        // that one stands alone. The status is used as an index, so status_names must follow the
        // order of the Status enum.
        if (c && c->status != Status::None && !c->synopsis.empty())
            detail = std::format("{} \u00b7 {}", status_names[std::size_t(c->status)], c->synopsis);
        else if (c && c->status != Status::None)
            detail = status_names[std::size_t(c->status)];
        else if (c)
            detail = c->synopsis;
        std::string value;
        // With a target of 800, 300 words read "300 of 800", and 800 or more add "done". Without a
        // target 300 words read "300", and zero words leave the value blank.
        if (c && c->target > 0)
            value = it.words < c->target ? std::format("{} of {}", it.words, c->target)
                                         : std::format("{} of {} \u2014 done", it.words, c->target);
        else if (it.words != 0)
            value = std::to_string(it.words);
        const bool sel = selected_item(s, it);
        // Adds the mark for unsaved changes to the selected row, so "300" becomes "300 •". It
        // comes after the count is settled because it wraps whatever text is there.
        if (const Doc* d = doc_active(s); sel && d && doc_edited(*d)) value = std::format("{} \u2022", value);
        veska::list_row(ui, document_title(it.name),
                        {.on_click = box(msg::Project_Pick{std::int64_t(i)}),
                         .detail = detail,
                         .value = value,
                         .selected = sel,
                         .on_context = box(msg::Project_Menu{std::int64_t(i)}),
                         .key = i + 10});
    }
    veska::end(ui);
    veska::text(ui, words_text(p.total_words), {.role = veska::Text_Role::Caption, .muted = true, .key = 3});
    // The index was stored when the menu was asked for, and the list may have grown shorter since.
    // Checking it here keeps the menu from being built for an item that's gone. It's compared as a
    // signed number so that a negative value counts as none.
    const std::int64_t at = s.project_menu_index;
    const bool menu_open = s.project_menu_open && at >= 0 && at < std::int64_t(p.items.size());
    if (veska::context_menu(ui, menu_open, box(msg::Project_Menu_Close{}), 200, 4)) {
        veska::menu_item(ui, "Open", box(msg::Project_Pick{at}), {.icon = veska::Icon::Folder_Open, .key = 1});
        veska::separator(ui, 2);
        // The ends of the list can't move outwards: index 0 has "Move up" disabled, and index 4 of
        // 5 has "Move down" disabled. A single document has both disabled.
        veska::menu_item(ui, "Move up", box(msg::Project_Move{at, -1}),
                         {.disabled = at == 0, .icon = veska::Icon::Chevron_Up, .key = 3});
        veska::menu_item(ui, "Move down", box(msg::Project_Move{at, 1}),
                         {.disabled = at + 1 == std::int64_t(p.items.size()), .icon = veska::Icon::Chevron_Down,
                          .key = 4});
        veska::separator(ui, 5);
        veska::menu_item(ui, "What it's about\u2026", box(msg::Card_Open{at}), {.icon = veska::Icon::Info, .key = 6});
        veska::menu_item(ui, "Rename\u2026", box(msg::Project_Rename_Ask{at}),
                         {.shortcut = "F2", .icon = veska::Icon::Pencil, .key = 7});
        veska::menu_item(ui, "Move to the Bin\u2026", box(msg::Project_Delete_Ask{at}),
                         {.icon = veska::Icon::Trash, .key = 8});
        veska::end(ui);
    }
    veska::end(ui);
}

// Keys 20 and 21 keep clear of the folder section's 10, since both sections can be built under the
// same parent.
void outline_section(veska::Ui& ui, const Doc& d) {
    veska::text(ui, "Outline", {.role = veska::Text_Role::Label, .muted = true, .key = 20});
    veska::scroll(ui, {.align = veska::Align::Stretch, .flex = 1}, 21);
    const std::vector<Heading> heads = outline_headings(d.document);
    if (heads.empty())
        veska::text(ui, "Headings (lines starting with #) show here.",
                    {.role = veska::Text_Role::Caption, .muted = true, .key = 1});
    // While a jump is pending, its target counts as the current line instead of the selection. The
    // heading just clicked is then marked at once, without waiting for the selection to catch up.
    const std::int64_t line = d.view_request.pending ? d.view_request.caret.block : d.sel_to.block;
    // Six is the deepest Markdown heading level, so the loop can only bring it down to the
    // shallowest one in use. Indents are measured from there: a document that starts at level 2
    // isn't pushed in.
    int base = 6;
    for (const Heading& h : heads) base = std::min(base, h.level);
    std::int64_t current = -1;
    for (std::size_t i = 0; i < heads.size(); ++i)
        if (heads[i].line <= line) current = std::int64_t(i);
    for (std::size_t i = 0; i < heads.size(); ++i) {
        const Heading& h = heads[i];
        // Each heading has its own row so that a spacer can stand before it. The key comes from
        // the heading's line, and the 10 added keeps it off key 1, used by the hint above.
        veska::container(ui, {.axis = veska::Axis::Row, .align = veska::Align::Center}, std::uint64_t(h.line) + 10);
        // With a base of 2, a level 3 heading is indented by 14 and a level 4 one by 28. At the
        // base level no spacer is made.
        if (h.level > base) veska::spacer(ui, float(h.level - base) * 14, 1);
        veska::list_row(ui, h.text,
                        {.on_click = box(msg::Outline_Jump{d.id, h.line}), .selected = std::int64_t(i) == current, .key = 2});
        veska::end(ui);
    }
    veska::end(ui);
}

}  // namespace

// Makes the same two tests as side_panel below. If they drift apart, the panel could be shown with
// nothing in it, or a section could be left out.
bool side_panel_shown(const State& s) {
    const Doc* d = doc_active(s);
    return !s.project.root.empty() || (s.outline_shown && d && d->mode == Mode::Markdown);
}

void side_panel(State& s, veska::Ui& ui) {
    const Doc* d = doc_active(s);
    if (!s.project.root.empty()) folder_section(s, ui);
    if (s.outline_shown && d && d->mode == Mode::Markdown) outline_section(ui, *d);
}

// Called on each pass. The dialogs are tested one after another and don't exclude each other.
void project_dialogs(State& s, veska::Ui& ui) {
    const Project& p = s.project;
    // Guards the lookups in p.items below. A negative index means no dialog, and so does one left
    // over from a longer list.
    const auto valid = [&](std::int64_t i) { return i >= 0 && i < std::int64_t(p.items.size()); };
    // The index is tested before dialog is called, so a closed dialog builds nothing.
    if (valid(s.rename_index) &&
        veska::dialog(ui, true, box(msg::Project_Answer_No{}), "Rename this document",
                      {.width = 420, .dismiss_outside = false, .key = 910})) {
        // Enter in the field sends the same message as the "Rename" button. The field edits
        // s.rename_text, so the item's own name is untouched while typing.
        veska::text_input(ui, {.value = &s.rename_text,
                               .on_submit = veska::handler_fn(rename_submit),
                               .label = "Name",
                               .on_cancel = box(msg::Project_Answer_No{}),
                               .focus = s.rename_focus,
                               .key = 1});
        // Cleared after one pass, as the find bar does, so the field doesn't keep asking for the
        // focus.
        s.rename_focus = false;
        veska::text(ui, "The name the file has in the folder, ending .md or .txt.",
                    {.role = veska::Text_Role::Caption, .muted = true, .key = 2});
        veska::container(ui, {.axis = veska::Axis::Row, .gap = Space_Token::sm, .justify = veska::Justify::End}, 3);
        veska::button(ui, "Cancel", box(msg::Project_Answer_No{}), {.variant = B::Outline, .key = 1});
        veska::button(ui, "Rename", box(msg::Project_Rename_Do{}), {.variant = B::Primary, .is_default = true, .key = 2});
        veska::end(ui);
        veska::end(ui);
    }
    if (valid(s.delete_index)) {
        const std::string& name = p.items[std::size_t(s.delete_index)].name;
        // Built as root, slash, name, and compared as plain text with each document's path, so
        // both have to be written the same way to match.
        const std::string path = std::format("{}/{}", p.root, name);
        bool unsaved = false;
        // Looks through all open documents and not just the active one, since the file may be open
        // in a tab behind.
        for (const auto& d : s.docs) unsaved = unsaved || (d->path == path && doc_edited(*d));
        if (veska::dialog(ui, true, box(msg::Project_Answer_No{}), std::format("Move \u201C{}\u201D to the Bin?", name),
                          {.width = 430, .dismiss_outside = false, .key = 911})) {
            veska::text(ui, "You can put it back from the Bin in Files.", {.key = 1});
            // This line appears only now and then. Its key 4 is its own, so the button row keeps
            // key 2 with or without it.
            if (unsaved)
                veska::text(ui, "Its unsaved changes aren't in the file; its tab stays open with them.", {.key = 4});
            veska::container(ui, {.axis = veska::Axis::Row, .gap = Space_Token::sm, .justify = veska::Justify::End}, 2);
            veska::button(ui, "Cancel", box(msg::Project_Answer_No{}), {.variant = B::Outline, .key = 1});
            veska::button(ui, "Move to the Bin", box(msg::Project_Delete_Do{}),
                          {.variant = B::Primary, .is_default = true, .key = 2});
            veska::end(ui);
            veska::end(ui);
        }
    }
    // The fields edit card_synopsis, card_status and card_target in the state, not the card
    // itself. "Done" sends Card_Save, while cancelling sends Card_Open with -1, an index that
    // valid refuses.
    if (valid(s.card_index)) {
        const Project_Item& it = p.items[std::size_t(s.card_index)];
        if (veska::dialog(ui, true, box(msg::Card_Open{-1}), document_title(it.name),
                          {.width = 520, .dismiss_outside = false, .key = 912})) {
            veska::text(ui, "What happens in it", {.role = veska::Text_Role::Label, .key = 1});
            veska::text_input(ui, {.value = &s.card_synopsis,
                                   .placeholder = "Tavri dives the wreck and loses her torch.",
                                   .label = "What happens in it",
                                   .on_cancel = box(msg::Card_Open{-1}),
                                   .key = 2});
            veska::text(ui, "One line, shown beside it in the list. It isn't written into the document.",
                        {.role = veska::Text_Role::Caption, .muted = true, .key = 3});
            veska::container(ui, {.axis = veska::Axis::Row, .gap = Space_Token::sm, .align = veska::Align::Center}, 4);
            veska::text(ui, "Where it has got to", {.flex = 1, .key = 1});
            // The choice is shown by position, so here too status_names has to match the enum's
            // order. Unlike the text fields, select isn't given a pointer: a new choice reaches
            // the state only through card_status_msg.
            veska::select(ui, std::int64_t(s.card_status), status_names, veska::handler_fn(card_status_msg),
                          {.label = "Where it has got to", .key = 2});
            veska::end(ui);
            veska::container(ui, {.axis = veska::Axis::Row, .gap = Space_Token::sm, .align = veska::Align::Center}, 5);
            // This inner column takes the free width, so the word count sits under its label and
            // the number field stays at the right.
            veska::container(ui, {.flex = 1}, 1);
            veska::text(ui, "How long it should be", {.key = 1});
            veska::text(ui, std::format("{} words so far.", it.words),
                        {.role = veska::Text_Role::Caption, .muted = true, .key = 2});
            veska::end(ui);
            // The target is edited as text, so it can hold something that isn't a number while the
            // dialog is open.
            veska::text_input(ui, {.value = &s.card_target,
                                   .placeholder = "words",
                                   .label = "How long it should be",
                                   .width = 120,
                                   .on_cancel = box(msg::Card_Open{-1}),
                                   .key = 2});
            veska::end(ui);
            veska::container(ui, {.axis = veska::Axis::Row, .gap = Space_Token::sm, .justify = veska::Justify::End}, 6);
            veska::button(ui, "Cancel", box(msg::Card_Open{-1}), {.variant = B::Outline, .key = 1});
            veska::button(ui, "Done", box(msg::Card_Save{}), {.variant = B::Primary, .is_default = true, .key = 2});
            veska::end(ui);
            veska::end(ui);
        }
    }
    link_dialog(s, ui);
    // The link's text is also the flag: the question is up as long as link_confirm isn't empty.
    if (!s.link_confirm.empty() &&
        veska::dialog(ui, true, box(msg::Link_Confirm{false}), "Open this link?",
                      {.width = 440, .dismiss_outside = false, .key = 913})) {
        veska::text(ui, std::format("\u201C{}\u201D isn't a web or mail address. Another program will open it.",
                                    s.link_confirm),
                    {.key = 1});
        veska::container(ui, {.axis = veska::Axis::Row, .gap = Space_Token::sm, .justify = veska::Justify::End}, 2);
        // The roles are swapped compared with the other questions: "Cancel" is the default, so
        // handing the link to another program takes a deliberate choice of "Open".
        veska::button(ui, "Cancel", box(msg::Link_Confirm{false}), {.variant = B::Primary, .is_default = true, .key = 1});
        veska::button(ui, "Open", box(msg::Link_Confirm{true}), {.variant = B::Outline, .key = 2});
        veska::end(ui);
        veska::end(ui);
    }
}

}  // namespace veska_editor
