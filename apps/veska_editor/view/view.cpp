// The window: the header, the tab strip, the bar over the page, the bars that tell of a
// file's trouble, the page and the status bar.
#include <algorithm>
#include <array>
#include <format>

#include "apps/veska_editor/view/view_parts.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "veska/input/drag.hpp"
#include "veska/input/input.hpp"
#include "veska/surface/theme_pick.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/editor_actions.hpp"
#include "veska/widgets/split.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_editor {

namespace {

using veska::Align;
using veska::Node;
using veska::Space_Token;
using veska::Ui;
using B = veska::Button_Variant;

// The functions of this shape turn a widget's event into the program's message. They are plain
// functions handed to handler_fn, so what they need beyond the event's value has to travel in its
// tag.
Msg dropped_msg(const veska::Ev<veska::Drop>& ev) {
    return msg::Dropped{ev.value.files};
}

// Shown in the order of the indexes line_style_index returns; LINE_ACTIONS below has the action
// for the same index. A style added or moved in one place has to change in all three.
constexpr std::array<std::string_view, 6> LINE_STYLES = {"Body",      "Heading 1", "Heading 2",
                                                         "Heading 3", "Quote",     "Code block"};
constexpr std::array<veska::Rich_Action, 6> LINE_ACTIONS = {
    veska::Rich_Action::Paragraph, veska::Rich_Action::H1,    veska::Rich_Action::H2,
    veska::Rich_Action::H3,        veska::Rich_Action::Quote, veska::Rich_Action::Code_Block};

// The tag is the document's id, set where the select is made, so the format goes to the document
// the select was drawn for. The clamp keeps the index inside the six actions.
Msg line_style_msg(const veska::Ev<std::int64_t>& ev) {
    return msg::Format{std::int64_t(ev.tag), LINE_ACTIONS[std::size_t(std::clamp<std::int64_t>(ev.value, 0, 5))]};
}

// In the order of Mode's values: the status bar casts the mode to an index to show it, and
// mode_msg casts the picked index back.
constexpr std::array<std::string_view, 3> MODE_NAMES = {"Text", "Markdown", "Code"};

Msg mode_msg(const veska::Ev<std::int64_t>& ev) {
    return msg::Set_Mode{std::int64_t(ev.tag), Mode(std::clamp<std::int64_t>(ev.value, 0, 2))};
}

// One button of the markdown bar; gap_before puts a spacer ahead of it to set its group apart.
struct Format_Button {
    std::string_view label;
    veska::Icon icon;
    std::string_view tip;
    veska::Rich_Action action;
    bool gap_before;
};
// The count is part of the type: with a row removed and the count left at 11, the array would end
// in an empty entry and the bar would draw a button without a name.
constexpr std::array<Format_Button, 11> FORMAT_BUTTONS = {{
    {"Bold", veska::Icon::Bold, "Bold (Ctrl+B)", veska::Rich_Action::Bold, false},
    {"Italic", veska::Icon::Italic, "Italic (Ctrl+I)", veska::Rich_Action::Italic, false},
    {"Inline code", veska::Icon::Code, "Code (Ctrl+E)", veska::Rich_Action::Code, false},
    {"Strikethrough", veska::Icon::Strikethrough, "Strikethrough", veska::Rich_Action::Strike, false},
    {"Highlight", veska::Icon::Highlighter, "Highlight (Ctrl+Shift+H)", veska::Rich_Action::Highlight, false},
    {"Link", veska::Icon::Link, "Link (Ctrl+K)", veska::Rich_Action::Link, false},
    {"Bullet list", veska::Icon::List, "Bullet list", veska::Rich_Action::Bullet, true},
    {"Numbered list", veska::Icon::List_Ordered, "Numbered list", veska::Rich_Action::Numbered, false},
    {"Task list", veska::Icon::List_Todo, "Task list", veska::Rich_Action::Task, false},
    {"Horizontal rule", veska::Icon::Minus, "A line across the page", veska::Rich_Action::Rule, true},
    {"Table", veska::Icon::Table, "Table", veska::Rich_Action::Table, false},
}};

// Gives fresh options on each call. Callers assign the result over their old options, which drops
// flags such as icon_only, pressed or disabled that were set for the previous button.
veska::Button_Options ghost(std::uint64_t key, bool small = false) {
    return {.variant = B::Ghost, .size = small ? veska::Button_Size::Small : veska::Button_Size::Regular, .key = key};
}

// d is null when no document is active; the Save button is then left out and the rest stays.
void header(State& s, Ui& ui, Doc* d) {
    veska::container(
        ui, {.axis = veska::Axis::Row, .gap = Space_Token::xs, .padding = Space_Token::sm, .align = Align::Center}, 10);
    veska::Button_Options o = ghost(11);
    o.icon = veska::Icon::Menu;
    o.icon_only = true;
    o.pressed = s.more_open;
    // The message carries the opposite of the state drawn in this pass, so a press opens a closed
    // menu and closes an open one.
    Node menu_button = veska::button(ui, "Menu", box(msg::More_Open{!s.more_open}), o);
    veska::tooltip(ui, menu_button, "Menu (F10)");
    main_menu(s, ui, menu_button);
    o = ghost(12);
    o.icon = veska::Icon::File_Plus;
    o.icon_only = true;
    veska::tooltip(ui, veska::button(ui, "New", box(msg::New_Doc{}), o), "New document (Ctrl+N)");
    o = ghost(13);
    o.icon = veska::Icon::Folder_Open;
    o.icon_only = true;
    veska::tooltip(ui, veska::button(ui, "Open", box(msg::Open_Ask{}), o), "Open a file (Ctrl+O)");
    if (d) {
        o = ghost(14);
        o.icon = veska::Icon::Save;
        o.icon_only = true;
        // A document with no path can be saved even when unedited, since it has no file yet. One
        // with a path needs an edit, and a save already running blocks both.
        o.disabled = d->saving || (!d->path.empty() && !doc_edited(*d));
        veska::tooltip(ui, veska::button(ui, "Save", box(msg::Save{d->id}), o), "Save (Ctrl+S)");
    }
    veska::spacer(ui, 0, 15);
    veska::end(ui);
}

void tab_strip(State& s, Ui& ui) {
    // With a single document there is nothing to switch between, so the strip takes no room.
    if (s.docs.size() < 2) return;
    const veska::Theme& th = ui.tree.theme;
    veska::container(
        ui, {.axis = veska::Axis::Row, .gap = Space_Token::xs, .padding = Space_Token::xs, .align = Align::Center}, 20);
    for (std::size_t i = 0; i < s.docs.size(); ++i) {
        const Doc& d = *s.docs[i];
        // The active document is kept as an index, while the tab is keyed and closed by the
        // document's id, which stays the same when closing another tab shifts the indexes.
        const bool on = std::int64_t(i) == s.active;
        veska::container(ui,
                         {.axis = veska::Axis::Row,
                          .align = Align::Center,
                          .bg = on ? th.color.fill : veska::Color{},
                          .radius = th.radius.md},
                         std::uint64_t(d.id));
        const std::string& title = d.name;
        // Keys 1 and 2 are used again in each tab; the id on the surrounding container tells them
        // apart.
        veska::Button_Options o = ghost(1, true);
        o.pressed = on;
        o.on_middle_click = box(msg::Tab_Close{d.id});
        Node tab =
            veska::button(ui, doc_edited(d) ? "\u2022 " + title : title, box(msg::Tab_Select{std::int64_t(i)}), o);
        if (!d.path.empty()) veska::tooltip(ui, tab, d.path);
        o = ghost(2, true);
        o.icon = veska::Icon::X;
        o.icon_only = true;
        // The close button shows just an icon, so its name includes the title: a screen reader can
        // tell "Close a.txt" from "Close b.txt".
        const std::string close = std::format("Close {}", title);
        o.access_name = close;
        veska::button(ui, close, box(msg::Tab_Close{d.id}), o);
        veska::end(ui);
    }
    veska::end(ui);
}

// Passes on the picked row, not a size. size_choices may have added an entry after the offered
// sizes, so the row can equal look_sizes.size(), and whoever handles the message has to allow for
// that.
Msg size_pick_msg(const veska::Ev<std::int64_t>& ev) {
    return msg::Look_Size_Pick{ev.value};
}
// Unlike the sizes, the spacings have no added entry, so the row can be clamped and turned into
// its value here. The which field says that spacing is the part of the look to change.
Msg spacing_msg(const veska::Ev<std::int64_t>& ev) {
    const std::size_t i = std::size_t(std::clamp<std::int64_t>(ev.value, 0, std::int64_t(look_spacings.size()) - 1));
    return msg::Look_Set{.spacing = look_spacings[i], .which = msg::Look_Field::Spacing};
}

// The font button, the text sizes and the line spacings.
void look_bar(const State& s, Ui& ui) {
    veska::container(ui, {.axis = veska::Axis::Row, .gap = Space_Token::xs, .align = Align::Center}, 32);
    const Settings& look = s.settings;
    veska::Button_Options o = ghost(1, true);
    o.icon = veska::Icon::Pilcrow;
    veska::tooltip(ui, veska::button(ui, font_label(look.font), box(msg::Look_Pick{true}), o),
                   font_tip(look.font, s.missing_font));
    const Size_Choices sizes = size_choices(look.size);
    // These are views into sizes.options, so sizes has to outlive the select call and must not be
    // changed in between.
    std::vector<std::string_view> size_names(sizes.options.begin(), sizes.options.end());
    veska::select(ui, sizes.selected, size_names, veska::handler_fn(size_pick_msg), {.label = "Text size", .key = 2});
    veska::select(ui, spacing_index(look.spacing), look_spacing_names, veska::handler_fn(spacing_msg),
                  {.label = "Space between lines", .key = 3});
    veska::end(ui);
}

// Markdown gets the line style and the format buttons; in another mode a spacer takes their place,
// and the look bar follows either way. caret_line may be out of range, as line_style_index answers
// Body for that.
void format_bar(const State& s, Ui& ui, Doc& d, std::int64_t caret_line) {
    veska::container(
        ui, {.axis = veska::Axis::Row, .gap = Space_Token::xs, .padding = Space_Token::xs, .align = Align::Center}, 30);
    if (d.mode == Mode::Markdown) {
        veska::container(ui, {.axis = veska::Axis::Row, .gap = Space_Token::xxs, .align = Align::Center, .flex = 1},
                         31);
        veska::select(ui, line_style_index(d.document, caret_line), LINE_STYLES, veska::handler_fn(line_style_msg),
                      {.label = "Style of this line", .tag = std::uint64_t(d.id), .key = 1});
        // Key 1 is the select's, so the buttons start at 2. Spacers use up a key as well: Link has
        // 7, the gap 8 and Bullet list 9. The table is constant, so a button keeps its key from
        // pass to pass.
        std::uint64_t key = 2;
        for (const Format_Button& f : FORMAT_BUTTONS) {
            if (f.gap_before) veska::spacer(ui, 8, key++);
            veska::Button_Options o = ghost(key++, true);
            o.icon = f.icon;
            o.icon_only = true;
            o.disabled = d.readonly;
            veska::tooltip(ui, veska::button(ui, f.label, box(msg::Format{d.id, f.action}), o), f.tip);
        }
        veska::end(ui);
    } else {
        veska::spacer(ui, 0, 33);
    }
    look_bar(s, ui);
    veska::end(ui);
}

// A bar over the page: its text, then the buttons the caller adds before closing it. An
// alert is announced to readers as it shows and whenever its text changes.
Node open_bar(Ui& ui, std::string_view text, bool alert = false) {
    const veska::Theme& th = ui.tree.theme;
    // This container is left open on return so that the caller can add buttons, and the caller
    // must close it with veska::end. The inner one, around the text, is closed here.
    Node bar = veska::container(ui,
                                {.axis = veska::Axis::Row,
                                 .gap = Space_Token::sm,
                                 .padding = Space_Token::sm,
                                 .align = Align::Center,
                                 .bg = th.color.primary_container},
                                40);
    if (veska::Node_Data* nd = veska::node_get(ui.tree, bar)) {
        // The different bars share key 40, so both fields are written for a plain bar too;
        // otherwise one that follows an alert could keep the alert's role and go on being
        // announced.
        nd->access.role = alert ? veska::Role::Alert : veska::Role::None;
        nd->access.live = alert ? veska::Live::Assertive : veska::Live::Off;
    }
    // An alert is named by its full text, which is what a reader announces; a plain bar has its
    // name cleared for the same reason as its role.
    veska::set_name(ui.tree, bar, alert ? text : std::string_view());
    veska::container(ui, {.flex = 1}, 41);
    veska::text(ui, text, {.key = 1});
    veska::end(ui);
    return bar;
}

// The bar over the page, if one shows (its buttons come next after the text in the Tab order).
Node file_bars(Ui& ui, Doc& d) {
    const std::string& title = d.name;
    auto small = [](B v, std::uint64_t key) {
        return veska::Button_Options{.variant = v, .size = veska::Button_Size::Small, .key = key};
    };
    // An empty node tells the caller that no bar shows, and so that there is no Tab order to set.
    Node bar{};
    // One bar shows at a time, and the order of these tests ranks them: a change on disk comes
    // before a missing file, then lines too long, then a file that can't be written. Within the
    // first, a refused save outranks the note on Western text.
    if (d.disk_changed) {
        bar = open_bar(ui,
                       d.save_refused ? std::format("\u201c{}\u201d has been changed by another program, so it wasn't "
                                                    "saved. Keep mine saves yours over it.",
                                                    title)
                       : d.disk_western
                           ? std::format("\u201c{}\u201d has been changed by another program and isn't UTF-8 text now. "
                                         "It may be Western European text (Windows-1252).",
                                         title)
                           : std::format("\u201c{}\u201d has been changed by another program.", title),
                       true);
        veska::button(ui, "Keep mine", box(msg::Keep_Mine{d.id}), small(B::Ghost, 42));
        // Looks at disk_western by itself, so the button still offers Western text after a refused
        // save has replaced the sentence that mentions it.
        veska::button(ui, d.disk_western ? "Reload as Western text" : "Reload", box(msg::Reload{d.id}),
                      small(B::Outline, 43));
    } else if (d.missing) {
        bar = open_bar(ui, std::format("\u201c{}\u201d was deleted or moved. Save to keep it.", title));
        veska::button(ui, "Save", box(msg::Save{d.id}), small(B::Outline, 44));
    } else if (d.broken.lines == 1) {
        // Tested before the read-only bar, so that a file shown in pieces gets the reason it can't
        // be changed rather than the general sentence.
        bar = open_bar(ui, std::format("Line {} is {} characters long, too long to show as one line, so it's shown in "
                                       "pieces. The file can be read here but not changed: saving would change it.",
                                       d.broken.at, grouped(d.broken.longest)));
    } else if (d.broken.lines > 1) {
        bar = open_bar(ui, std::format("{} lines are too long to show as one line (the longest, line {}, is {} "
                                       "characters), so they're shown in pieces. The file can be read here but not "
                                       "changed: saving would change it.",
                                       d.broken.lines, d.broken.at, grouped(d.broken.longest)));
    } else if (d.readonly && !d.path.empty()) {
        bar = open_bar(ui, "You can read this file but not change it. Save As puts a copy somewhere else.");
        veska::button(ui, "Save As\u2026", box(msg::Save_As{d.id}), small(B::Ghost, 45));
    } else {
        // Returns before the end call below, since no container was opened on this path.
        return bar;
    }
    veska::end(ui);
    return bar;
}

// area is the node editor() returned in this same pass, so the bar has to be built after the page.
void status_bar(const State& s, Ui& ui, Doc& d, Node area) {
    veska::container(
        ui, {.axis = veska::Axis::Row, .gap = Space_Token::md, .padding = Space_Token::xs, .align = Align::Center}, 50);
    const veska::Text_Options caption{.role = veska::Text_Role::Caption, .muted = true, .nowrap = true};
    veska::spacer(ui, 6, 51);
    veska::Editor_Selection sel = veska::editor_selection(ui, area);
    if (sel.found) {
        // Lines and columns count from 0 in the selection and from 1 on screen: block 0, offset 4
        // reads "Ln 1, Col 5". With a selection, the position is that of its end.
        std::string at = std::format("Ln {}, Col {}", sel.end.block + 1, sel.end.off + 1);
        if (sel.start != sel.end) at = std::format("{} (selection)", at);
        veska::Text_Options o = caption;
        o.key = 52;
        veska::text(ui, at, o);
    }
    veska::Text_Options o = caption;
    o.key = 53;
    veska::text(ui, counts_text(d), o);
    // An empty reading time leaves its text out; it has its own key, so the texts around it keep
    // theirs.
    if (std::string read = reading_time(d.words); !read.empty()) {
        o.key = 57;
        veska::text(ui, read, o);
    }
    std::string format = textfile::format_name(d.format);
    if (d.mixed) format = std::format("{} (its lines ended more than one way; saving ends them all this way)", format);
    o.key = 54;
    veska::text(ui, format, o);
    veska::spacer(ui, 0, 55);
    veska::select(ui, std::int64_t(d.mode), MODE_NAMES, veska::handler_fn(mode_msg),
                  {.width = 130, .label = "Mode", .tag = std::uint64_t(d.id), .key = 56});
    veska::end(ui);
}

// Focus mode: the page alone at the chosen width, with the counts and the width button under it.
void focus_layout(State& s, Ui& ui, Doc& d) {
    const veska::Theme& th = ui.tree.theme;
    // Themes are told apart by the end of their name here: those ending in " pellet" get the
    // surface colour behind the page, the others the background colour.
    const bool pellet = th.name.ends_with(" pellet");
    veska::container(ui, {.align = Align::Stretch, .flex = 1, .bg = pellet ? th.color.surface : th.color.bg}, 60);
    if (s.find_open && d.mode != Mode::Code) find_bar(s, ui, d);
    veska::container(
        ui, {.axis = veska::Axis::Row, .align = Align::Stretch, .justify = veska::Justify::Center, .flex = 1}, 61);
    const Focus_Width width = s.settings.focus_width;
    // Full grows with the window. The other widths are fixed, scaled with the reader's text size
    // and centred by the row around them.
    if (width == Focus_Width::Full)
        veska::container(ui, {.padding = Space_Token::xl, .align = Align::Stretch, .flex = 1}, 62);
    else
        veska::container(
            ui,
            {.padding = Space_Token::lg, .align = Align::Stretch, .width = focus_page_width(width, ui.tree.text_scale)},
            62);
    Node area = editor(ui, s, d);
    if (d.mode != Mode::Code) editor_menu(s, ui, d, area);
    // Closes the page and its row but leaves container 60 open, so the foot below lands under the
    // page. The two calls at the end of the function close the foot and then 60.
    veska::end(ui);
    veska::end(ui);
    veska::container(ui, {.gap = 4.0f, .padding = Space_Token::sm, .align = Align::Center}, 63);
    const std::int64_t written = sitting_written(s), target = s.settings.session_target;
    // A target of zero hides the progress row, and it also keeps the division below from dividing
    // by zero.
    if (target > 0) {
        veska::container(ui, {.axis = veska::Axis::Row, .gap = Space_Token::sm, .align = Align::Center}, 66);
        // The bar stops at full when the target is passed: 600 words of 500 fill it, while the
        // text beside it still reads "600 of 500".
        veska::progress(ui, std::clamp(float(written) / float(target), 0.0f, 1.0f), "Words this sitting", 220, 0, false,
                        67);
        veska::text(ui, std::format("{} of {}", written, target),
                    {.role = veska::Text_Role::Caption, .muted = written < target, .key = 68});
        veska::end(ui);
    }
    const veska::Text_Options caption{.role = veska::Text_Role::Caption, .muted = true, .key = 64};
    std::string foot = d.words == 1 ? std::string("1 word") : std::format("{} words", d.words);
    if (std::string read = reading_time(d.words); !read.empty()) foot = std::format("{} \u00b7 {}", foot, read);
    if (written > 0) foot = std::format("{} \u00b7 {} written", foot, written);
    foot = std::format("{}   \u00b7   Esc leaves focus", foot);
    veska::text(ui, foot, caption);
    const Focus_Width next = width_next(width);
    std::string next_name(WIDTH_NAMES[std::size_t(next)]);
    // Lower-cases the first letter by ASCII arithmetic, 'F' to 'f', so a width's name has to start
    // with a capital from A to Z.
    next_name[0] = char(next_name[0] - 'A' + 'a');
    const std::string tip = std::format("Make the page {}", next_name);
    // The button is labelled with the width in use, while its tooltip and its message name the
    // next one.
    veska::tooltip(ui,
                   veska::button(ui, std::format("Width: {}", WIDTH_NAMES[std::size_t(width)]),
                                 box(msg::Width_Set{next}), ghost(65, true)),
                   tip);
    veska::end(ui);
    veska::end(ui);
}

}  // namespace

// Builds the window from the state on each pass, and also writes to the state: the pass counter
// and missing_font. Containers must be closed in the reverse order of opening, also across the
// helpers called here.
void view(State& s, veska::Ui_Of<Msg> typed) {
    Ui& ui = *typed.core;
    ++s.view_pass;
    // Themes are compared by name, so a theme changed under the same name isn't applied again. The
    // work is done on a copy, which leaves the state's theme as it was set.
    if (ui.tree.theme_asked.name != s.theme.name) {
        veska::Theme t = s.theme;
        veska::theme_finish(t, nullptr);
        veska::tree_theme(ui.tree, t, veskatheme::tanvo_a11y());
    }
    shortcuts(s, typed);
    // Focus mode replaces the whole layout below, so the shortcuts are set up before this branch
    // and the overlays are built on both paths.
    if (Doc* d = doc_active(s); d && s.focus_on) {
        focus_layout(s, ui, *d);
        overlays(s, ui);
        return;
    }
    const veska::Theme& th = ui.tree.theme;
    Node root = veska::container(ui, {.align = Align::Stretch, .flex = 1, .bg = th.color.bg}, 1);
    veska::drop_target(ui, root, veska::handler_fn(dropped_msg), "files", veska::drop_bit(veska::Drop_Position::On), {},
                       0);
    Doc* d = doc_active(s);
    header(s, ui, d);
    tab_strip(s, ui);
    veska::separator(ui, 2);
    if (d) {
        // The caret's line as the last pass left it picks the line style.
        if (d->mode != Mode::Code) format_bar(s, ui, *d, d->sel_to.block);
        // Built above the page but kept for later: the Tab order can be set once the editor's node
        // exists.
        const Node bar = file_bars(ui, *d);
        if (s.find_open && d->mode != Mode::Code) find_bar(s, ui, *d);
        // Asked once and kept, because the split opened here and the two end calls after the
        // editor have to agree.
        const bool panel = side_panel_shown(s);
        if (panel) {
            veska::split(ui, {.size = 240, .min = 160, .max = 420, .flex = 1, .key = 4});
            veska::pane(ui,
                        {.gap = Space_Token::sm, .padding = Space_Token::sm, .align = Align::Stretch, .glass = true});
            side_panel(s, ui);
            veska::end(ui);
            veska::pane(ui, {.align = Align::Stretch, .bg = th.color.bg});
        }
        Node area = editor(ui, s, *d);
        // Makes Tab go from the text to the bar's buttons, although the bar was built before the
        // text.
        if (bar != Node{}) veska::tab_after(ui, bar, area);
        if (panel) {
            // Closes the second pane and then the split, so the separator and status bar span the
            // window again.
            veska::end(ui);
            veska::end(ui);
        }
        if (d->mode != Mode::Code) editor_menu(s, ui, *d, area);
        // Can be asked only once the editor has been built, as it needs its node. The look bar
        // above was drawn earlier in this pass, so its tooltip picks up a change on a later one.
        const bool missing = d->mode != Mode::Code && font_missing(ui, area);
        // Written just when the value differs. The name is cleared when the font is found again,
        // and also in Code mode, where missing is false.
        if (missing && s.missing_font != s.settings.font)
            s.missing_font = s.settings.font;
        else if (!missing && !s.missing_font.empty())
            s.missing_font.clear();
        veska::separator(ui, 3);
        status_bar(s, ui, *d, area);
    }
    veska::end(ui);
    // Comes after the root is closed, so the overlays are not laid out among its rows.
    overlays(s, ui);
}

}  // namespace veska_editor
