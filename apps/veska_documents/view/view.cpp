// The window: the toolbar, the start page or the column of pages (each page a white box
// of whole device pixels holding its picture once drawn), the password question and the
// toasts. Every action leaves as a message.
#include <cmath>
#include <cstdio>

#include "apps/veska_documents/core/state.hpp"
#include "ostel/ucd/ucd.hpp"
#include "veska/a11y/objects.hpp"
#include "veska/input/input.hpp"
#include "veska/paint/picture.hpp"
#include "veska/surface/theme_pick.hpp"
#include "veska/theme/theme_seed.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/scroll.hpp"
#include "veska/views/list.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/feedback.hpp"
#include "veska/widgets/fields.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/split.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_documents {

// Draws a document viewer's window from a State and turns what the user does into messages. view()
// adds the shortcuts, then the bars and the pages or the start page, then the questions; small
// handlers turn widget events into Msg values. Drawing mostly reads the State, but it also writes
// marks such as find_shown, and pages() settles the scroll offset with the scroll area. An opened
// container needs its end(), while a menu or dialog that returns false needs none. Page boxes use
// paper_theme, whose accent is the window's primary, else its seed, else ink, judged by alpha.
veska::Theme paper_theme(const veska::Theme& window) {
    const veska::Color white{1, 1, 1, 1}, ink{0.01033f, 0.01033f, 0.01033f, 1};
    const veska::Color accent = window.color.primary[3] > 0 ? window.color.primary : window.seed[3] > 0 ? window.seed : ink;
    return veska::theme_on_ground(window, white, ink, "paper", accent);
}

namespace {

using namespace veska;

// Names the scroll area that holds the pages. The sidebar's two scroll areas and its list of
// thumbnails have other large constants, so the four stay distinct.
constexpr std::uint64_t pages_key = 0x5041474553000001;

// Takes the message by value and moves it into the box. A caller that keeps its message, as the
// table in document_shortcuts and the buttons in ask() do, hands over a copy and still has its
// own.
Msg_Box m(Msg msg) { return box_msg(std::move(msg)); }

// Of the modifiers only Ctrl is passed on, as a plain yes or no, together with the turn and the
// place of the pointer. What the turn leads to is left to whoever receives the message.
Msg wheel_turned(const Ev<Scroll>& ev) {
    const Scroll& w = ev.value;
    return msg::Wheel{{w.delta.x, w.delta.y}, w.mods.has(Mod::Ctrl), {w.pos.x, w.pos.y}};
}
// The samples themselves are dropped. What counts is that a message goes out, because pages()
// notices a moved scroll offset only when the view is run again.
Msg pointer_held(const Ev<Pointer_Samples>&) { return msg::View_Moved{}; }
// The tag is the page's index, which pages() puts on the page's box. The samples are copied into a
// vector that belongs to the message, so it doesn't lean on the event's storage.
Msg page_pointer(const Ev<Pointer_Samples>& ev) {
    const auto& in = ev.value.samples;
    return msg::Page_Samples{static_cast<int>(ev.tag), std::vector<Pointer_Sample>(in.begin(), in.end())};
}
Msg side_resized(const Ev<float>& ev) { return msg::Sidebar_Width{ev.value}; }
// The clamp keeps the cast within the three rows of zoom_choices: 7 becomes 2 and -1 becomes 0.
// The rows have to stay in the order of Zoom_Set's values, because bar() casts s.zoom back to a
// row number.
Msg zoom_chosen(const Ev<std::int64_t>& ev) { return msg::Zoom_Rule{static_cast<Zoom_Set>(std::clamp<std::int64_t>(ev.value, 0, 2))}; }
Msg tab_chosen(const Ev<std::int64_t>& ev) { return msg::Side_Tab_Set{static_cast<int>(ev.value)}; }
Msg thumbs_shown(const Ev<std::array<std::int64_t, 2>>& ev) {
    return msg::Thumbs_Range{static_cast<int>(ev.value[0]), static_cast<int>(ev.value[1])};
}
// Enter in the field sends the same message as the Open button. The text isn't carried along, as
// the field is bound to s.password and the receiver finds it there. The submit handlers for the
// import, the page number and the print range work in the same way.
Msg password_submitted(const Ev<std::string_view>&) { return msg::Password_Try{}; }
Msg import_submitted(const Ev<std::string_view>&) { return msg::Cert_Import_Go{}; }
Msg sign_tab_chosen(const Ev<std::int64_t>& ev) { return msg::Sign_Tab_Set{static_cast<int>(ev.value)}; }
Msg cert_chosen(const Ev<std::int64_t>& ev) { return msg::Sign_Cert{static_cast<int>(ev.value)}; }
Msg with_drawing_set(const Ev<bool>& ev) { return msg::Sign_With_Drawing{ev.value}; }
Msg keep_set(const Ev<bool>& ev) { return msg::Sign_Keep{ev.value}; }
// There is a single pad, so no tag is needed to tell where the points belong. They are copied for
// the same reason as in page_pointer.
Msg pad_pointer(const Ev<Pointer_Samples>& ev) {
    const auto& in = ev.value.samples;
    return msg::Pad_Samples{std::vector<Pointer_Sample>(in.begin(), in.end())};
}
// Enter alone comes here. Going back with Shift+Enter is the work of find_key, which the same text
// field is given as its key handler.
Msg find_submitted(const Ev<std::string_view>&) { return msg::Find_Run{}; }
Msg go_submitted(const Ev<std::string_view>&) { return msg::Go_Do{}; }
// Enter leaves the field being filled in, and cancelling its one-line editor sends the same
// message.
Msg field_submitted(const Ev<std::string_view>&) { return msg::Field_Leave{}; }
Msg field_changed(const Ev<std::string_view>&) { return msg::Field_Typed{}; }
// A text area reports a change with a number where a text input reports the text, so it needs a
// handler of its own type. Both end in the same message, which only says that something was typed.
Msg area_changed(const Ev<std::int64_t>&) { return msg::Field_Typed{}; }
// A field's box and editor carry the page in bits 32 to 62 and the field id in bits 0 to
// 31; bit 63 marks the editor.
constexpr std::uint64_t editor_bit = std::uint64_t{1} << 63;
// Page 2 and id 5 give 0x0000000200000005, and with editor_bit added 0x8000000200000005. The id
// passes through 32 unsigned bits first; widened directly, a negative id would fill the upper half
// with ones and wipe out the page.
std::uint64_t field_tag(int page, int id) { return std::uint64_t(std::uint32_t(page)) << 32 | std::uint32_t(id); }
// A page that takes the keys holds the caret (its tag is its number); a page losing them, none.
Msg page_focused(const Ev<Focus_At>& ev) {
    return msg::Page_Focused{ev.value.has ? int(ev.tag) : -1};
}

Msg field_focused(const Ev<Focus_At>& ev) {
    // The editor bit has to be masked off before the shift, or it would land in the top bit of the
    // page number and make it negative. The id goes back through 32 unsigned bits to a signed
    // number, so a negative id comes out as it went in.
    return msg::Field_Focus{.page = int((ev.tag & ~editor_bit) >> 32),
                            .id = std::int32_t(std::uint32_t(ev.tag)),
                            .has = ev.value.has,
                            .by_key = ev.value.by_key,
                            .editor = (ev.tag & editor_bit) != 0};
}
// A choice field's items hanging from its box, as wide as it and at least 160; the picked
// ones checked (a list field may have several).
void choices_menu(Ui& ui, Node box, const Field& f, float width) {
    if (!menu(ui, box, true, m(msg::Choice_Close{}),
              {.min_width = std::max(width, 160.0f), .key = 3000 + std::uint64_t(std::uint32_t(f.id))}))
        return;
    // A pick is sent as the item's place in f.items and not as its words, so the receiver has to
    // look it up in that same list.
    for (std::size_t k = 0; k < f.items.size(); ++k)
        menu_item(ui, f.items[k], m(msg::Choice_Pick{static_cast<int>(k)}),
                  {.checked = item_picked(f.value, k), .radio = true, .key = 1 + k});
    end(ui);
}
Msg printer_chosen(const Ev<std::int64_t>& ev) { return msg::Print_Printer{static_cast<int>(ev.value)}; }
Msg copies_set(const Ev<float>& ev) { return msg::Print_Copies{ev.value}; }
Msg which_chosen(const Ev<std::int64_t>& ev) { return msg::Print_Which{static_cast<int>(ev.value)}; }
Msg pages_typed(const Ev<std::string_view>&) { return msg::Print_Which{2}; }
Msg pages_submitted(const Ev<std::string_view>&) { return msg::Print_Go{}; }
Msg sides_chosen(const Ev<std::int64_t>& ev) { return msg::Print_Sides_Set{static_cast<int>(ev.value)}; }
// Row 1 is "Black and white". print_view passes the setting back as row 1 or 0, so the handler and
// the order of the labels there must agree; the same holds for actual_chosen and its "Actual
// size".
Msg mono_chosen(const Ev<std::int64_t>& ev) { return msg::Print_Mono{ev.value == 1}; }
Msg actual_chosen(const Ev<std::int64_t>& ev) { return msg::Print_Actual{ev.value == 1}; }
// Shift+Enter in the find field goes back a hit; the other keys it is shown do nothing.
Msg find_key(const Ev<Key_Press>& ev) {
    // The handler has to return a message for whatever key it is shown, so a step of 0 stands for
    // staying on the same hit.
    return msg::Find_Step{ev.value.key == Key::Enter && ev.value.mods.has(Mod::Shift) ? -1 : 0};
}

// An sRGB channel (the low 8 bits) in linear light.
float linear(std::uint32_t channel) {
    // Callers shift the wanted channel down and leave the higher ones on; the mask drops them. For
    // the green of 0x3b82f6, a shift by 8 gives 0x3b82, the mask leaves 0x82, which is 130, and
    // 130 / 255 is 0.51, about 0.22 in linear light.
    const float c = float(channel & 0xFF) / 255;
    // The standard sRGB curve: a straight line close to black, here for channel values up to 10,
    // and a power curve from 11 on.
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// The open mark's editor: a popover hanging from an empty box over the mark, with its kind
// and author, its note, its colours (not for text boxes, drawings and stamps, which keep the
// colours they were made in; the mark's own ringed), Remove and Done.
void mark_editor(Ui& ui, const Mark& mk, Document* note, float z) {
    constexpr float mark_editor_w = 300;
    const auto& r = mk.rect;
    // The mark's rectangle is left, top, right, bottom in page units, and z brings it to the size
    // shown. A mark at 100, 50, 220, 64 with z 1.5 gets a box of 180 by 21 at 150, 75. The floor
    // of 1 pixel leaves the popover something to hang from when a mark has no width or height.
    const Node over = container(ui,
                                {.width = std::max((r[2] - r[0]) * z, 1.0f),
                                 .height = std::max((r[3] - r[1]) * z, 1.0f),
                                 .offset = {r[0] * z, r[1] * z}},
                                4000);
    end(ui);
    if (!popover(ui, over, true, m(msg::Mark_Close{}), {.min_width = mark_editor_w, .key = 4001})) return;
    const Theme& th = ui.tree.theme;
    const auto lin = [](std::uint32_t rgb) -> Color { return {linear(rgb >> 16), linear(rgb >> 8), linear(rgb), 1}; };
    column(ui, {.gap = Space_Token::sm, .padding = Space_Token::sm, .align = Align::Stretch, .width = mark_editor_w});
    row(ui, {.gap = Space_Token::sm, .align = Align::Center});
    box(ui, {.width = 12, .height = 12, .bg = lin(mk.rgb), .radius = 6});
    text(ui, mark_names[std::size_t(mk.kind)]);
    if (!mk.author.empty())
        text(ui, mk.author, {.role = Text_Role::Caption, .muted = true, .nowrap = true, .ellipsis = Ellipsis::End, .flex = 1});
    end(ui);
    // The note is edited in the Document passed in. Done and dismissing the popover both send
    // Mark_Close, which carries no text, so the note has to be read from that Document.
    text_area(ui, note, {.placeholder = "A note\u2026", .label = "Its note", .height = 90, .key = 3002});
    if (mk.kind != Mark_Kind::Freetext && mk.kind != Mark_Kind::Ink && mk.kind != Mark_Kind::Stamp) {
        row(ui, {.gap = Space_Token::xs, .align = Align::Center});
        for (std::size_t k = 0; k < std::size(mark_colours); ++k) {
            const std::uint32_t rgb = mark_colours[k].rgb;
            // The bits above the three colour channels are masked off, so that anything kept there
            // doesn't stop a colour from matching its entry in the table.
            const bool its = (mk.rgb & 0xFFFFFF) == rgb;
            // The ring is a disc of 26 pixels behind one of 20, with a padding of 3 on each side:
            // 26 - 2 * 3 = 20. It has that size around the other colours too, only with an empty
            // background, so the row doesn't shift when another colour is picked.
            const Node ring = container(ui,
                                        {.padding = 3,
                                         .width = 26,
                                         .height = 26,
                                         .bg = its ? th.color.on_surface : Color{},
                                         .radius = 13},
                                        10 + k);
            box(ui, {.width = 20, .height = 20, .bg = lin(rgb), .radius = 10});
            end(ui);
            clickable(ui, ring, {.on_click = m(msg::Mark_Recolour{rgb}), .label = mark_colours[k].name});
        }
        end(ui);
    }
    row(ui, {.align = Align::Center, .justify = Justify::Space_Between});
    button(ui, "Remove", m(msg::Mark_Remove{}),
           {.variant = Button_Variant::Ghost, .icon = Icon::Trash, .size = Button_Size::Small});
    button(ui, "Done", m(msg::Mark_Close{}), {.size = Button_Size::Small});
    end(ui);
    // The row of buttons is closed by now; this ends the column and the next one the popover
    // itself.
    end(ui);
    end(ui);
}

// Zooming out multiplies by 1 / zoom_in, so a step in followed by a step out leads back to the
// scale it began at. The 0 sent for "Actual Size" isn't a factor but a value with a meaning of its
// own.
constexpr float zoom_in = 1.2f;

// Added on each pass, with or without a document and also while a question is up, unlike those in
// document_shortcuts. Ctrl+W and Ctrl+Q send one and the same message.
void shortcuts(Ui& ui) {
    shortcut(ui, "Ctrl+O", m(msg::Pick{}));
    shortcut(ui, "Ctrl+W", m(msg::Ask_Close{}));
    shortcut(ui, "Ctrl+Q", m(msg::Ask_Close{}));
}

// Shortcuts that need an open document and none of the view's own questions up.
void document_shortcuts(State& s, Ui& ui) {
    // Several questions have no flag of their own: a path or address that isn't empty means that
    // its question is up. Leaving here keeps the plain keys of the table, such as Left, Home and
    // Space, from being claimed for the page while such a question waits for an answer.
    if (!s.doc || password_asked(s) || s.go_open || s.print.open || s.sign_open || !s.import_path.empty() ||
        !s.link_asked.empty() || !s.outside_path.empty() || !s.replace_path.empty())
        return;
    // The table is built anew on each pass and its messages are copied into the shortcuts. Zooming
    // in has three rows because the plus sign shares a key with the equals sign on many keyboards,
    // where it may be typed with or without Shift.
    const struct {
        const char* keys;
        Msg msg;
    } table[] = {
        {"Ctrl+F", msg::Find_Open{}},
        {"Ctrl+G", msg::Go_Open{}},
        {"F9", msg::Side_Toggle{}},
        {"Ctrl+Plus", msg::Zoom_Step{zoom_in}},
        {"Ctrl+Shift+Plus", msg::Zoom_Step{zoom_in}},
        {"Ctrl+Equal", msg::Zoom_Step{zoom_in}},
        {"Ctrl+Minus", msg::Zoom_Step{1 / zoom_in}},
        {"Ctrl+0", msg::Zoom_Step{0}},
        // The caret on a page's text (on one without text, the view moves).
        {"Down", msg::Caret_Move{msg::Caret_Step::Down}},
        {"Left", msg::Caret_Move{msg::Caret_Step::Left}},
        {"Right", msg::Caret_Move{msg::Caret_Step::Right}},
        {"Up", msg::Caret_Move{msg::Caret_Step::Up}},
        {"Home", msg::Caret_Move{msg::Caret_Step::Line_Start}},
        {"End", msg::Caret_Move{msg::Caret_Step::Line_End}},
        {"Ctrl+Home", msg::Caret_Move{msg::Caret_Step::Start}},
        {"Ctrl+End", msg::Caret_Move{msg::Caret_Step::End}},
        {"Shift+Down", msg::Caret_Move{msg::Caret_Step::Down, true}},
        {"Shift+Left", msg::Caret_Move{msg::Caret_Step::Left, true}},
        {"Shift+Right", msg::Caret_Move{msg::Caret_Step::Right, true}},
        {"Shift+Up", msg::Caret_Move{msg::Caret_Step::Up, true}},
        {"Shift+Home", msg::Caret_Move{msg::Caret_Step::Line_Start, true}},
        {"Shift+End", msg::Caret_Move{msg::Caret_Step::Line_End, true}},
        {"Ctrl+Shift+Home", msg::Caret_Move{msg::Caret_Step::Start, true}},
        {"Ctrl+Shift+End", msg::Caret_Move{msg::Caret_Step::End, true}},
        {"Page_Down", msg::Key_Scroll{2}},
        {"Space", msg::Key_Scroll{2}},
        {"Page_Up", msg::Key_Scroll{-2}},
        {"Shift+Space", msg::Key_Scroll{-2}},
        {"Ctrl+A", msg::Select_All{}},
        {"F10", msg::More_Open{}},
    };
    // On a check box, radio button or choice field's box, Space and Enter work it (before
    // Space scrolls: the first shortcut of a key is the one that fires).
    if (s.keyed_id >= 0) {
        shortcut(ui, "Space", m(msg::Field_Activate{}));
        shortcut(ui, "Enter", m(msg::Field_Activate{}));
    }
    for (const auto& k : table) shortcut(ui, k.keys, m(k.msg));
    shortcut(ui, "Ctrl+S", m(msg::Save{}));
    shortcut(ui, "Ctrl+P", m(msg::Print_Open{}));
    shortcut(ui, "Ctrl+Shift+S", m(msg::Save_As{}));
    // Added only while there is something to copy. Escape follows the same idea on the next line:
    // it is claimed only while a selection, the find bar or the placing of a signature can be
    // given up.
    if (s.selecting) shortcut(ui, "Ctrl+C", m(msg::Copy{}));
    if (s.selecting || s.find_open || s.sign_placing) shortcut(ui, "Escape", m(msg::Escape{}));
    // Without hits there is nothing to step through, so F3 and Shift+F3 aren't claimed at all.
    if (!s.hits.empty()) {
        shortcut(ui, "F3", m(msg::Find_Step{1}));
        shortcut(ui, "Shift+F3", m(msg::Find_Step{-1}));
    }
}

// The rows of the main menu (`main`) and of the page context menu, opened on `page` (-1:
// beside the pages).
void menu_items(const State& s, Ui& ui, bool main) {
    // The caller opens the menu and ends it; only the rows are added here. Each row has a fixed
    // key instead of a running count, so rows that come and go with the selection leave the keys
    // of the others as they were. A new row needs a number not yet used.
    const bool sel = s.selecting;
    menu_item(ui, "Copy", m(msg::Copy{}), {.shortcut = "Ctrl+C", .disabled = !sel, .key = 1});
    menu_item(ui, "Select All", m(msg::Select_All{}), {.shortcut = "Ctrl+A", .key = 2});
    if (sel) {
        separator(ui, 30);
        menu_item(ui, "Highlight", m(msg::Mark_Add{Mark_Kind::Highlight}), {.key = 31});
        menu_item(ui, "Underline", m(msg::Mark_Add{Mark_Kind::Underline}), {.key = 32});
        menu_item(ui, "Strike Through", m(msg::Mark_Add{Mark_Kind::Strike}), {.key = 33});
        menu_item(ui, "Highlight with a Note\u2026", m(msg::Note_On_Words{}), {.key = 34});
    } else if (!main && s.menu_page >= 0) {
        // A note or a signature needs a page and a point on it, and s.menu_page is below 0 when
        // there is none. Key 30 also serves the separator of the branch above, which is harmless
        // since only one of the two branches runs.
        separator(ui, 30);
        menu_item(ui, "Add a Note Here\u2026", m(msg::Note_Here{s.menu_page, s.menu_at}), {.key = 35});
        menu_item(ui, "Sign Here\u2026", m(msg::Sign_At{s.menu_page, s.menu_at}), {.key = 36});
    }
    separator(ui, 3);
    menu_item(ui, "Find\u2026", m(msg::Find_Open{}), {.shortcut = "Ctrl+F", .key = 4});
    menu_item(ui, "Go to Page\u2026", m(msg::Go_Open{}), {.shortcut = "Ctrl+G", .key = 5});
    separator(ui, 6);
    menu_item(ui, "Zoom In", m(msg::Zoom_Step{zoom_in}), {.shortcut = "Ctrl++", .key = 7});
    menu_item(ui, "Zoom Out", m(msg::Zoom_Step{1 / zoom_in}), {.shortcut = "Ctrl+\u2212", .key = 8});
    menu_item(ui, "Actual Size", m(msg::Zoom_Step{0}), {.shortcut = "Ctrl+0", .key = 9});
    // This row and the next show which rule is in force. With the third value of Zoom_Set, listed
    // as "As set" in the toolbar, neither of them is checked.
    menu_item(ui, "Fit Width", m(msg::Zoom_Rule{Zoom_Set::Fit_Width}),
              {.checked = s.zoom == Zoom_Set::Fit_Width, .radio = true, .key = 10});
    menu_item(ui, "Fit Page", m(msg::Zoom_Rule{Zoom_Set::Fit_Page}),
              {.checked = s.zoom == Zoom_Set::Fit_Page, .radio = true, .key = 11});
    separator(ui, 12);
    menu_item(ui, "Sidebar", m(msg::Side_Toggle{}), {.shortcut = "F9", .checked = s.side_open, .key = 13});
    separator(ui, 14);
    menu_item(ui, "Print\u2026", m(msg::Print_Open{}), {.shortcut = "Ctrl+P", .key = 15});
    // The page's own menu stops here. It has "Sign Here" instead, which carries a point, while
    // Sign_Start leads to the bar that asks for a click on a page.
    if (!main) return;
    menu_item(ui, "Sign\u2026", m(msg::Sign_Start{}), {.key = 16});
    separator(ui, 20);
    menu_item(ui, "Open\u2026", m(msg::Pick{}), {.shortcut = "Ctrl+O", .key = 21});
    menu_item(ui, "Save", m(msg::Save{}), {.shortcut = "Ctrl+S", .disabled = !s.edited, .key = 23});
    menu_item(ui, "Save As\u2026", m(msg::Save_As{}), {.shortcut = "Ctrl+Shift+S", .key = 24});
    menu_item(ui, "Close", m(msg::Ask_Close{}), {.shortcut = "Ctrl+W", .key = 22});
}

// The label is the button's name although only its icon is drawn, and the tip is what the tooltip
// shows. Leaving out `pressed` marks a plain button, which is something else than passing false, a
// toggle that is off.
void tool(Ui& ui, std::string_view label, Icon icon, Msg msg, bool disabled, std::string_view tip,
          std::optional<bool> pressed = std::nullopt) {
    Node b = button(ui, label, m(std::move(msg)),
                    {.variant = Button_Variant::Ghost, .disabled = disabled, .icon = icon, .icon_only = true,
                     .pressed = pressed});
    tooltip(ui, b, tip);
}

constexpr std::string_view zoom_choices[] = {"Fit width", "Fit page", "As set"};
// The place of each name is the value of s.side_tab, which sidebar() branches on: 0 is the
// contents, 1 the pages, and what remains the notes.
constexpr std::string_view side_tabs[] = {"Contents", "Pages", "Notes"};

// The base name without a trailing ".pdf", then ".PDF"; "." for an empty path.
std::string shown_name(const std::string& path) {
    if (path.empty()) return ".";
    // A path without a slash works too: rfind gives npos, and adding 1 wraps it round to 0, so the
    // whole string is taken.
    std::string name = path.substr(path.rfind('/') + 1);
    if (name.ends_with(".pdf")) name.resize(name.size() - 4);
    if (name.ends_with(".PDF")) name.resize(name.size() - 4);
    return name;
}

// Reads s.doc without asking whether it is there, so it may be called only with a document open.
// view() sees to that.
void bar(State& s, Ui& ui) {
    row(ui, {.gap = Space_Token::xs, .padding = 8, .align = Align::Center, .height = toolbar_h,
             .bg = ui.tree.theme.color.surface});
    // The node is kept because both the tooltip and the menu hang from it. The button shows as
    // pressed for as long as the menu is open.
    Node menu_button = button(ui, "Menu (F10)", m(msg::More_Open{}),
                              {.variant = Button_Variant::Ghost, .icon = Icon::Menu, .icon_only = true,
                               .pressed = s.more_open});
    tooltip(ui, menu_button, "Menu  (F10)");
    if (menu(ui, menu_button, s.more_open, m(msg::Menu_Close{}), {.min_width = 250, .key = 960, .button = true})) {
        menu_items(s, ui, true);
        end(ui);
    }
    tool(ui, s.side_open ? "Hide the sidebar (F9)" : "Show the sidebar (F9)", Icon::Panel_Left, msg::Side_Toggle{},
         false, s.side_open ? "Hide the sidebar  (F9)" : "Show the sidebar  (F9)", s.side_open);
    text(ui, shown_name(s.doc->path),
         {.role = Text_Role::Body, .nowrap = true, .ellipsis = Ellipsis::End, .weight = Font_Weight::Medium, .flex = 1});
    // The button is there only while something is unsaved. It stays in view during a save but is
    // disabled, so a second save can't be started from it.
    if (s.edited)
        button(ui, "Save", m(msg::Save{}), {.disabled = s.saving, .size = Button_Size::Small});
    // Page numbers count from 0 in the state and from 1 on screen: s.page 0 in a document of 12
    // pages reads "Page 1 of 12".
    const std::string where = "Page " + std::to_string(s.page + 1) + " of " + std::to_string(s.doc->pages.size());
    tooltip(ui, button(ui, where, m(msg::Go_Open{}), {.variant = Button_Variant::Ghost, .size = Button_Size::Small}),
            "Go to a page (Ctrl+G)");
    spacer(ui, 12);
    tool(ui, "Zoom out (Ctrl+\u2212)", Icon::Minus, msg::Zoom_Step{1 / zoom_in}, false, "Zoom out  (Ctrl+\u2212)");
    char zoom[32];
    // The cast cuts off the fraction, so 0.5 is added first to round to the nearest whole number:
    // a scale of 0.666 gives 66.6 + 0.5 and shows 67%, where the cast alone would show 66%.
    std::snprintf(zoom, sizeof zoom, "%d%%", static_cast<int>(s.shown_scale * 100 + 0.5f));
    // The fixed width keeps the zoom buttons on both sides where they are when the number gains or
    // loses a digit.
    text(ui, zoom, {.role = Text_Role::Body, .nowrap = true, .align = Text_Align::Center, .width = 48});
    tool(ui, "Zoom in (Ctrl++)", Icon::Plus, msg::Zoom_Step{zoom_in}, false, "Zoom in  (Ctrl++)");
    select(ui, static_cast<std::int64_t>(s.zoom), zoom_choices, handler_fn(zoom_chosen), {.width = 120, .label = "Zoom"});
    tool(ui, "Look through it (Ctrl+F)", Icon::Search, msg::Find_Open{}, false, "Look through it  (Ctrl+F)", s.find_open);
    tool(ui, "Open a PDF (Ctrl+O)", Icon::Folder_Open, msg::Pick{}, false, "Open a PDF  (Ctrl+O)");
    end(ui);
}

void find_bar(State& s, Ui& ui) {
    if (!s.doc || !s.find_open) return;
    row(ui, {.gap = Space_Token::xs, .padding = 6, .align = Align::Center, .height = find_bar_h});
    // The field takes the focus, its text selected, on the pass the bar first shows.
    const bool first = !s.find_shown;
    // Set as soon as the bar is drawn and cleared by view() once the bar is closed. The focus is
    // thus asked for once for each opening; asking on each pass would pull it back from wherever
    // the user had moved it.
    s.find_shown = true;
    text_input(ui, {.value = &s.find_text,
                    .placeholder = "Look through this document",
                    .on_submit = handler_fn(find_submitted),
                    .flex = 1,
                    .on_cancel = m(msg::Find_Close{}),
                    .on_key = handler_fn(find_key),
                    .focus = first});
    std::string status;
    // Three cases: a search still running, a search that has ended, known by s.found_for holding
    // its words, and no search yet, which leaves the text empty. s.hit counts from 0, so hit 2
    // among 9 reads "3 of 9".
    if (s.finding) {
        status = "Looking\u2026";
    } else if (!s.found_for.empty()) {
        status = s.hits.empty() ? std::string("Not found")
                                : std::to_string(s.hit + 1) + " of " + std::to_string(s.hits.size());
    }
    // The status changes from nothing to "Looking…" to a count. A column of fixed width around it
    // keeps the arrows beside it from moving meanwhile.
    column(ui, {.align = Align::Center, .width = 90});
    text(ui, status, {.role = Text_Role::Caption, .muted = true, .nowrap = true});
    end(ui);
    const bool none = s.hits.empty();
    tool(ui, "The one before", Icon::Chevron_Up, msg::Find_Step{-1}, none, "The one before  (Shift+Enter)");
    tool(ui, "The next", Icon::Chevron_Down, msg::Find_Step{1}, none, "The next  (Enter)");
    tool(ui, "Stop looking", Icon::X, msg::Find_Close{}, false, "Stop looking  (Escape)");
    end(ui);
}

// The checked signatures: one row saying how they stand, in the danger colour when one
// isn't good, and with two or more a button that lists them a line each.
void placing_bar(State& s, Ui& ui) {
    // Drawn only while a place for the signature is awaited. The click it asks for isn't handled
    // here but reaches the state through the pointer samples of the page boxes.
    if (!s.doc || !s.sign_placing) return;
    row(ui, {.gap = Space_Token::sm, .padding = 8, .align = Align::Center, .height = placing_bar_h,
             .bg = ui.tree.theme.color.primary_container});
    icon(ui, Icon::Pencil, {.size = 16});
    text(ui, "Click on a page where the signature goes.", {.role = Text_Role::Body, .flex = 1});
    button(ui, "Stop", m(msg::Sign_Stop{}), {.variant = Button_Variant::Ghost, .size = Button_Size::Small});
    end(ui);
}

void sigs_bar(State& s, Ui& ui) {
    if (!s.doc || s.signatures.empty()) return;
    const Theme& th = ui.tree.theme;
    const Signature_Words all = signatures_summary(s.signatures);
    Color band = th.color.primary_container;
    if (!all.good) {
        // The band is a copy, so lowering its alpha leaves the theme's own colour alone. At 0.18
        // it is a tint over the window's background, and the text on it keeps its usual colour.
        band = th.color.danger;
        band[3] = 0.18f;
    }
    // The height comes from sigs_bar_height and isn't measured from the rows below. Rows added or
    // dropped here have to be matched there, or the band and its lines no longer fit each other.
    column(ui, {.align = Align::Stretch, .height = sigs_bar_height(s), .bg = band});
    row(ui, {.gap = Space_Token::sm, .padding = 8, .align = Align::Center, .height = sigs_row_h});
    icon(ui, all.good ? Icon::Shield_Check : Icon::Triangle_Alert, {.size = 16});
    text(ui, all.text, {.role = Text_Role::Body, .nowrap = true, .ellipsis = Ellipsis::End, .flex = 1});
    if (s.signatures.size() >= 2)
        button(ui, s.sigs_details ? "Hide them" : "Show them", m(msg::Sigs_Details{}),
               {.variant = Button_Variant::Ghost, .size = Button_Size::Small});
    end(ui);
    // The count is asked again and not only the flag. Should the flag be on with a single
    // signature, its line would otherwise be listed with no button to hide it.
    if (s.sigs_details && s.signatures.size() >= 2)
        for (const Signature& sig : s.signatures) {
            row(ui, {.padding = 4, .align = Align::Center, .height = sigs_line_h});
            text(ui, "Page " + std::to_string(sig.page + 1) + ": " + signature_words(sig).text,
                 {.role = Text_Role::Caption, .nowrap = true, .ellipsis = Ellipsis::End, .flex = 1});
            end(ui);
        }
    end(ui);
}

void welcome(State& s, Ui& ui) {
    const Theme& th = ui.tree.theme;
    // A theme whose name ends in " pellet" gets its surface colour painted behind the start page.
    // With other themes nothing is painted here, and the background that view() gave the window's
    // column shows.
    column(ui, {.gap = Space_Token::md, .padding = Space_Token::xl, .align = Align::Center, .justify = Justify::Center,
                .flex = 1, .bg = th.name.ends_with(" pellet") ? th.color.surface : Color{}});
    icon(ui, Icon::File_Text, {.size = 48, .color = th.color.primary});
    text(ui, "Open a PDF", {.role = Text_Role::Headline});
    // Asks for the focus only if nothing else holds it, so the keyboard has a place to start from
    // and a pass drawn later doesn't take the focus away from a recent file.
    focus_when_none(ui, button(ui, "Open a file\u2026", m(msg::Pick{}), {.icon = Icon::File_Plus}));
    // A file being opened comes before an error message, so a failure left from an earlier attempt
    // isn't shown beside the spinner of the next.
    if (!s.opening.empty())
        spinner(ui, 20, "Opening");
    else if (!s.open_err.empty())
        text(ui, s.open_err, {.color = th.color.danger, .align = Text_Align::Center});
    if (!s.recent.empty()) {
        spacer(ui, 12);
        text(ui, "Opened lately", {.role = Text_Role::Caption, .muted = true});
        column(ui, {.gap = 2, .align = Align::Stretch, .width = 460});
        for (std::size_t i = 0; i < s.recent.size(); ++i) {
            const std::string& p = s.recent[i];
            // The path is split at its last slash. "/home/a.pdf" becomes a.pdf in "/home",
            // "/a.pdf" becomes a.pdf in "/", and a bare "a.pdf" is shown in ".". The root needs
            // its own case, because cutting before the slash would leave an empty folder. An empty
            // path shows "." for both.
            const std::size_t slash = p.rfind('/');
            const std::string name =
                p.empty() ? "." : ostel::ucd::display_file_name(p.substr(slash == std::string::npos ? 0 : slash + 1));
            const std::string folder = p.empty()                    ? "."
                                       : slash == std::string::npos ? std::string(".")
                                       : slash == 0                 ? "/"
                                                                    : ostel::ucd::display_file_name(p.substr(0, slash));
            Node r = row(ui, {.gap = Space_Token::sm, .padding = 8, .align = Align::Center, .radius = th.radius.md}, 10 + i);
            icon(ui, Icon::File_Text, {.size = 18, .color = th.color.on_surface_muted});
            column(ui, {.gap = 1, .flex = 1});
            text(ui, name, {.nowrap = true, .ellipsis = Ellipsis::End, .weight = Font_Weight::Medium});
            text(ui, folder, {.role = Text_Role::Caption, .muted = true, .nowrap = true, .ellipsis = Ellipsis::Middle});
            end(ui);
            end(ui);
            // The click sends the place in s.recent and not the words on the row, because the name
            // was cut from the path and passed through display_file_name, and the file can't be
            // found by it.
            clickable(ui, r, {.on_click = m(msg::Open_Recent{static_cast<int>(i)}), .label = name});
        }
        end(ui);
    }
    end(ui);
}

void contents_view(State& s, Ui& ui) {
    const Theme& th = ui.tree.theme;
    scroll(ui, {.gap = 1, .padding = Space_Token::sm, .flex = 1}, 0x544F4301);
    const auto& outline = s.doc->outline;
    if (outline.empty()) text(ui, "This document has no contents list.", {.muted = true});
    const int current = toc_current(outline, s.page);
    for (std::size_t i = 0; i < outline.size(); ++i) {
        const Outline_Entry& e = outline[i];
        const bool now = static_cast<int>(i) == current;
        Node r = row(ui, {.gap = Space_Token::sm, .padding = 6, .align = Align::Center,
                          .bg = now ? th.color.primary_container : Color{}, .radius = th.radius.md},
                     100 + i);
        // The indent is an empty box of 14 pixels for each level. It stops growing at level 5,
        // with 70 pixels, so that a deeply nested title still has room in the narrow sidebar.
        if (e.depth > 0) box(ui, {.width = 14.0f * float(std::min(e.depth, 5))});
        text(ui, e.title.empty() ? std::string("\u2014") : e.title,
             {.muted = e.depth > 0 && !now, .nowrap = true, .ellipsis = Ellipsis::End,
              .weight = e.depth == 0 || now ? std::optional(Font_Weight::Medium) : std::nullopt, .flex = 1});
        // A negative page marks an entry that leads nowhere. It is listed all the same, but
        // without a page number and, two lines on, without a click.
        if (e.page >= 0) text(ui, std::to_string(e.page + 1), {.role = Text_Role::Caption, .muted = true});
        end(ui);
        if (e.page >= 0) clickable(ui, r, {.on_click = m(msg::Toc_Go{static_cast<int>(i)}), .label = e.title});
    }
    end(ui);
}

void thumbs_view(State& s, Ui& ui) {
    const Theme& th = ui.tree.theme;
    const Doc& d = *s.doc;
    const float w = thumb_w(s.side_w);
    float ratio = 1;
    // The list has one height for all its rows, so the tallest page in proportion sets it. The
    // search starts at 1, which gives a document of only wide pages square cells. With thumbnails
    // 120 wide, a page of 595 by 842 has a ratio of 1.415 and makes rows of about 210, the 40 for
    // the number and the padding included.
    for (const auto& p : d.pages) ratio = std::max(ratio, p[1] / p[0]);
    const List_Range r = list(ui,
                              {.count = static_cast<std::int64_t>(d.pages.size()),
                               .row_height = ratio * w + 40,
                               .gap = Space_Token::sm,
                               .padding = Space_Token::sm,
                               .flex = 1,
                               .label = "Pages",
                               .on_range = handler_fn(thumbs_shown)},
                              0x5448554D01);
    // The list tells which rows to build, from r.first up to but not including r.last. The others
    // aren't built at all, which keeps the sidebar quick for a document with very many pages.
    for (std::int64_t i = r.first; i < r.last; ++i) {
        const int p = static_cast<int>(i);
        const bool now = p == s.page;
        const float h = w * d.pages[std::size_t(p)][1] / d.pages[std::size_t(p)][0];
        // The frame is this much padding around the page. The container grows by the same amount
        // on both sides, so the thumbnail keeps its size: 120 wide, it sits in a frame of 124 for
        // the current page and of 122 for another.
        const float b = now ? 2 : 1;
        Node cell = column(ui, {.gap = Space_Token::xs, .padding = 6, .align = Align::Center,
                                .bg = now ? th.color.primary_container : Color{}, .radius = th.radius.md},
                           std::uint64_t(p) + 1);
        container(ui, {.padding = b, .width = w + 2 * b, .height = h + 2 * b,
                       .bg = now ? th.color.primary : th.color.outline_variant, .radius = 3});
        container(ui, {.axis = Axis::Stack, .width = w, .height = h, .bg = {1, 1, 1, 1}});
        // Until its thumbnail is there a page shows as a blank white sheet. The sheet already has
        // its final size, so nothing moves when the picture arrives.
        if (const auto t = s.thumbs.find(p); t != s.thumbs.end())
            image(ui, t->second.get(), {.width = w, .height = h, .fit = Image_Fit::Stretch, .key = 1});
        end(ui);
        end(ui);
        text(ui, std::to_string(p + 1),
             {.role = Text_Role::Caption, .muted = !now, .weight = now ? std::optional(Font_Weight::Medium) : std::nullopt});
        end(ui);
        clickable(ui, cell, {.on_click = m(msg::Thumb_Go{p}), .label = "Go to page " + std::to_string(p + 1)});
    }
    end(ui);
}

void notes_view(State& s, Ui& ui) {
    const Theme& th = ui.tree.theme;
    scroll(ui, {.gap = 2, .padding = Space_Token::sm, .flex = 1}, 0x4E4F5401);
    if (s.notes.empty())
        text(ui,
             "No highlights or notes yet. Select some words and right-click to highlight them, or right-click "
             "anywhere on a page for a note.",
             {.muted = true});
    for (std::size_t i = 0; i < s.notes.size(); ++i) {
        const Mark& mk = s.notes[i];
        // The kind is capped at the last entry of mark_names, so a value beyond the table is shown
        // under the last name and doesn't read past the end.
        const std::string_view name = mark_names[std::min<std::size_t>(std::size_t(mk.kind), std::size(mark_names) - 1)];
        Node r = row(ui, {.gap = Space_Token::sm, .padding = 8, .align = Align::Start, .radius = th.radius.md}, 100 + i);
        box(ui, {.width = 10, .height = 10,
                 .bg = {linear(mk.rgb >> 16), linear(mk.rgb >> 8), linear(mk.rgb), 1}, .radius = 5});
        column(ui, {.gap = 2, .flex = 1});
        text(ui, std::string(name) + " \u00B7 page " + std::to_string(mk.page + 1), {.role = Text_Role::Caption, .muted = true});
        if (!mk.note.empty()) text(ui, mk.note, {.ellipsis = Ellipsis::End, .max_lines = 3});
        end(ui);
        end(ui);
        // The row shows at most three lines of the note, whereas the label given here holds all of
        // it. The click carries the page, the top edge of the mark and its place in s.notes, so
        // the index is good only for the list as drawn.
        clickable(ui, r,
                  {.on_click = m(msg::Mark_Go{mk.page, mk.rect[1], static_cast<int>(i)}),
                   .label = std::string(name) + " on page " + std::to_string(mk.page + 1) +
                            (mk.note.empty() ? "" : ": " + mk.note)});
    }
    end(ui);
}

void sidebar(State& s, Ui& ui) {
    column(ui, {.align = Align::Stretch, .flex = 1});
    row(ui, {.padding = Space_Token::sm});
    segmented(ui, s.side_tab, side_tabs, handler_fn(tab_chosen), {.label = "Show", .flex = 1});
    end(ui);
    // Only the chosen tab's view is built. The list of thumbnails therefore reports the pages it
    // shows only while its own tab is up.
    if (s.side_tab == 0)
        contents_view(s, ui);
    else if (s.side_tab == 1)
        thumbs_view(s, ui);
    else
        notes_view(s, ui);
    end(ui);
}

// A page is a Tab stop that readers read as its text, in the order selection and search
// take it, each letter with its box; the selection on the page is the text's.
void page_for_readers(const State& s, Ui& ui, Node page, int index, const Page_Contents* pc) {
    // Makes the page box a stop for the keyboard and gives it the role of a page. This and the
    // name are set before the contents are looked at, so a page can be reached and read out by
    // number even while its text is awaited.
    if (Node_Data* d = node_get(ui.tree, page)) {
        d->access.role = Role::Page;
        d->set(Node_Flag::Focusable);
    }
    set_name(ui.tree, page, "Page " + std::to_string(index + 1));
    // The contents haven't been read yet, so the page is given an empty text. A later pass, with
    // the contents there, takes the path below.
    if (!pc) {
        read_text(ui.tree, page, {});
        return;
    }
    const Page_Text& pt = pc->text;
    // The boxes of the letters stay in page units and the scale goes along with them, so a change
    // of zoom needs no new boxes.
    Read_Text_Decl decl{.text = pt.text, .at = pt.at, .boxes = pt.boxes, .scale = s.shown_scale};
    // The keyboard's caret and the selection it made; else a selection made otherwise, which
    // ends where the caret stands.
    if (const Page_Caret c = page_caret(s, index); c.caret >= 0) {
        decl.caret = c.caret;
        decl.anchor = c.anchor;
    } else if (const Letters sel = page_letters(s, index);
               sel.ok && sel.from >= 0 && std::size_t(sel.to) < pt.at.size()) {
        // pt.at holds where each letter starts in the text, so a letter ends where the next one
        // starts, and the last ends with the text. With starts 0, 1 and 3 in a text of length 4,
        // letter 1 ends at 3 and letter 2 at 4.
        const auto end_of = [&](int letter) {
            return std::size_t(letter + 1) < pt.at.size() ? std::int64_t(pt.at[std::size_t(letter + 1)])
                                                          : std::int64_t(pt.text.size());
        };
        // The selection includes both its end letters. The anchor is therefore the start of the
        // first, and the caret stands behind the last, not in front of it.
        decl.anchor = pt.at[std::size_t(sel.from)];
        decl.caret = end_of(sel.to);
    }
    read_text(ui.tree, page, decl);
}

void pages(State& s, Ui& ui) {
    const Doc& d = *s.doc;
    const Theme paper_look = paper_theme(ui.tree.theme);
    // Divides device pixels into layout units from here on. Holding it at 1 or more means that a
    // scale not yet known and left at 0 can't lead to a division by zero.
    const float ds = std::max(s.ui_scale, 1.0f);
    // When the column of pages is wider than the view, this width is passed on as the content's,
    // so that there is something to scroll sideways to. When it fits, 0 is passed instead.
    const float cw = content_width(d.pages, s.shown_scale, s.view_w);
    Node area = scroll(ui,
                       {.axis = Axis::Column,
                        .gap = page_gap,
                        .padding = column_pad,
                        .align = Align::Center,
                        .width = s.view_w,
                        .height = s.view_h,
                        .content_width = cw > s.view_w ? cw : 0},
                       pages_key);
    pointer_area(ui, area, {.on_scroll = handler_fn(wheel_turned)});
    pointer_samples(ui, area, handler_fn(pointer_held), false);
    // A context request beside the pages opens the menu on no page; over a page, the
    // page's samples, which come after this, name the page and the point.
    context_area(ui, area, m(msg::Menu_Open{}));
    const Color paper{1, 1, 1, 1};
    const float z = s.shown_scale;
    for (std::size_t i = 0; i < d.pages.size(); ++i) {
        // The page's size is settled in whole device pixels first and then divided back, so its
        // picture can be drawn pixel for pixel without blurring. At a scale of 1.5, a picture 893
        // pixels wide gives a box of 595.33 units, which comes out at 893 again.
        const auto [pw, ph] = picture_size(d.pages[i], s.shown_scale, ds);
        const float w = float(pw) / ds, h = float(ph) / ds;
        // The children of this box are stacked, later ones over earlier ones. The order of the
        // code below is thus the order on screen: the picture, the find hits, the selection, the
        // fields and last the editor of a mark.
        const Node box_node = container(ui, {.axis = Axis::Stack, .width = w, .height = h, .bg = paper}, i + 1);
        // From here the page has the paper theme, so an editor placed on the white sheet gets dark
        // text even when the window around it is dark.
        theme_area(ui, box_node, paper_look);
        // The pointer on the page: presses, drags and clicks, the page's number as the tag.
        if (Node_Data* nd = node_get(ui.tree, box_node)) nd->tag = i;
        pointer_samples(ui, box_node, handler_fn(page_pointer), false);
        // Found in two steps: s.shown tells which picture a page is showing, and s.pictures holds
        // the picture under that key. A miss in either ends at end() and leaves the sheet white.
        // The pieces are looked up under the same key, so they are drawn only with the picture
        // they belong to.
        const auto sh = s.shown.find(static_cast<int>(i));
        const auto pic = sh == s.shown.end() ? s.pictures.end() : s.pictures.find(sh->second);
        const auto pieces = pic == s.pictures.end() ? s.tiles.end() : s.tiles.find(pic->first);
        if (pieces != s.tiles.end()) {
            // A picture in pieces at the page's own size, each at its place.
            const veska::Image& first = *pic->second;
            image(ui, pic->second.get(),
                  {.width = float(first.width) / ds, .height = float(first.height) / ds,
                   .fit = Image_Fit::Stretch, .key = 1});
            std::uint64_t piece_key = 40;
            for (const Tile& t : pieces->second) {
                container(ui, {.offset = {float(t.x) / ds, float(t.y) / ds}}, piece_key++);
                image(ui, t.img.get(),
                      {.width = float(t.img->width) / ds, .height = float(t.img->height) / ds,
                       .fit = Image_Fit::Stretch, .key = 1});
                end(ui);
            }
        } else if (pic != s.pictures.end()) {
            image(ui, pic->second.get(),
                  {.width = w, .height = h, .fit = Image_Fit::Stretch, .key = 1});
        }
        // The find hits over the picture, the current one stronger.
        std::uint64_t box_key = 100;
        // Relies on s.hits being in order of page. If the hits lie on pages 0, 0, 2 and 5, page 2
        // starts at index 2 and stops at index 3, while page 1 also starts at index 2 but stops
        // there at once. Hits out of order would be missed.
        const auto first_hit = std::lower_bound(s.hits.begin(), s.hits.end(), static_cast<int>(i),
                                                [](const Hit& h, int page) { return h.page < page; });
        for (std::size_t k = std::size_t(first_hit - s.hits.begin()); k < s.hits.size(); ++k) {
            const Hit& hit = s.hits[k];
            if (hit.page != static_cast<int>(i)) break;
            const auto& r = hit.rect;
            // k counts through the hits of the whole document, as s.hit does, so at most one box
            // in all the pages is the strong one.
            const bool current = static_cast<int>(k) == s.hit;
            // Placed in page units times z. The floor of 1 pixel keeps a very narrow hit visible
            // when the page is zoomed far out.
            container(ui,
                      {.width = std::max((r[2] - r[0]) * z, 1.0f),
                       .height = std::max((r[3] - r[1]) * z, 1.0f),
                       .bg = {1.0f, 0.3467f, 0.0116f, current ? 0.55f : 0.25f},
                       .radius = 2,
                       .offset = {r[0] * z, r[1] * z}},
                      box_key++);
            end(ui);
        }
        // The contents come separately from the picture, so a page may show its picture while this
        // is still null. The selection, the fields and the editor of a mark are then left out, and
        // the page is read as empty.
        const auto c = s.contents.find(static_cast<int>(i));
        const Page_Contents* pc = c == s.contents.end() ? nullptr : c->second.get();
        page_for_readers(s, ui, box_node, static_cast<int>(i), pc);
        if (static_cast<int>(i) == s.page) focus_when_none(ui, box_node);  // the page the keys move through
        // A request meant for one pass. It is cleared as soon as it has been met, since the focus
        // would otherwise be pulled back to this page each time the view is drawn.
        if (s.caret_focus && static_cast<int>(i) == s.caret_page) {
            set_focus(ui, box_node, true);  // the caret went on to this page
            s.caret_focus = false;
        }
        focus_track(ui, box_node, handler_fn(page_focused));
        // Words to select: the text cursor over the page.
        if (pc && !pc->text.boxes.empty()) pointer_area(ui, box_node, {.cursor = Cursor::Text});
        // The selected letters, as runs along their lines.
        if (const Letters sel = page_letters(s, static_cast<int>(i)); sel.ok && pc) {
            const std::span<const Rect> letters(pc->text.boxes);
            // Both end letters belong to the selection, hence the + 1: letters 3 to 5 are three
            // boxes. Merging them into runs also keeps the tint even, because translucent boxes
            // that overlapped from letter to letter would show darker seams.
            for (const Rect& r : merge_boxes(letters.subspan(std::size_t(sel.from), std::size_t(sel.to - sel.from + 1)))) {
                // The keys go on counting from where the find hits stopped, so a hit and a
                // selected run on one page never share a key.
                container(ui,
                          {.width = (r[2] - r[0]) * z,
                           .height = (r[3] - r[1]) * z,
                           .bg = {0.0685f, 0.2789f, 0.7605f, 0.32f},
                           .offset = {r[0] * z, r[1] * z}},
                          box_key++);
                end(ui);
            }
        }
        // The fields to fill in, each a box over its place.
        if (pc) {
            // The boxes are added in the order worked out here and not in the order in which the
            // contents list them, because Tab goes from box to box as they are added.
            const std::vector<std::size_t> order = fields_in_order(pc->fields);
            // A copy of the accent, thinned to an alpha of 0.14, so that a field stands out while
            // the picture of the page can still be read through it.
            Color field_bg = ui.tree.theme.color.primary;
            field_bg[3] = 0.14f;
            for (std::size_t n = 0; n < order.size(); ++n) {
                const Field& f = pc->fields[order[n]];
                const Rect& r = f.rect;
                // Has to come before the one-line case, whose test holds for a field of several
                // lines as well. Both end in `continue`: the editor stands in for the field's box,
                // so the box isn't drawn under it.
                if (s.field_page == static_cast<int>(i) && s.field_id == f.id && f.kind == Field_Kind::Multiline) {
                    // A field of several lines: a text area over its place.
                    const Rect fr = field_editor_frame(f, z);
                    const float fw = fr[2] - fr[0], fh = fr[3] - fr[1];
                    container(ui, {.width = fw, .height = fh, .offset = {fr[0], fr[1]}}, 2998);
                    // Works as in the find bar: only the first pass with the editor asks for the
                    // focus. Nothing in the view clears field_shown again, so that has to happen
                    // when another field is opened.
                    const bool first = !s.field_shown;
                    s.field_shown = true;
                    const Node ed = text_area(ui, s.field_doc.get(),
                                              {.on_change = handler_fn(area_changed),
                                               .label = f.name,
                                               .width = fw,
                                               .height = fh,
                                               .tag = field_tag(static_cast<int>(i), f.id) | editor_bit,
                                               .def_min_lines = 1,
                                               .focus = first});
                    focus_track(ui, ed, handler_fn(field_focused));
                    end(ui);
                    continue;
                }
                if (s.field_page == static_cast<int>(i) && s.field_id == f.id) {
                    // The field being filled in: its one-line editor where its box was, so Tab
                    // goes on to the next field's box.
                    const Rect fr = field_editor_frame(f, z);
                    const float fw = fr[2] - fr[0];
                    container(ui, {.width = fw, .height = fr[3] - fr[1], .offset = {fr[0], fr[1]}}, 2999);
                    const bool first = !s.field_shown;
                    s.field_shown = true;
                    // The tag names the same page and field as the box does and adds the editor
                    // bit, by which field_focused tells a focus on the editor from one on the box.
                    // A max_len of 0 or less is passed on as 0.
                    const Node ed = text_input(ui, {.value = &s.field_text,
                                                    .on_change = handler_fn(field_changed),
                                                    .on_submit = handler_fn(field_submitted),
                                                    .label = f.name,
                                                    .width = fw,
                                                    .password = f.kind == Field_Kind::Password,
                                                    .compact = true,
                                                    .on_cancel = m(msg::Field_Leave{}),
                                                    .max_length = f.max_len > 0 ? f.max_len : 0,
                                                    .focus = first,
                                                    .tag = field_tag(static_cast<int>(i), f.id) | editor_bit});
                    focus_track(ui, ed, handler_fn(field_focused));
                    end(ui);
                    continue;
                }
                // At least 8 pixels each way, so that a small check box can still be hit when
                // zoomed out: one of 9 units at a scale of 0.5 would be only 4.5 pixels wide.
                const Node bx = container(ui,
                                          {.width = std::max((r[2] - r[0]) * z, 8.0f),
                                           .height = std::max((r[3] - r[1]) * z, 8.0f),
                                           .bg = field_bg,
                                           .radius = 2,
                                           .offset = {r[0] * z, r[1] * z}},
                                          2000 + n);
                end(ui);
                if (s.choice_page == static_cast<int>(i) && s.choice_id == f.id)
                    choices_menu(ui, bx, f, (r[2] - r[0]) * z);
                // Every field to fill in is reached with Tab too: the keyboard's focus on a
                // typed field's box opens its editor, on another's Space or Enter works it.
                if (f.read_only) continue;
                // Kinds without a role here are passed over by the next line. Their box has been
                // drawn by then, but it gets no name and no stop for the Tab key, just like that
                // of a field that can only be read.
                const Role role = field_typed_in(f.kind)            ? Role::Text_Input
                                  : f.kind == Field_Kind::Check     ? Role::Checkbox
                                  : f.kind == Field_Kind::Radio     ? Role::Radio
                                  : f.kind == Field_Kind::Combo     ? Role::Combo_Box
                                  : f.kind == Field_Kind::List      ? Role::List
                                                                    : Role::None;
                if (role == Role::None) continue;
                // The flag is added to those the node already has. The tag goes without the editor
                // bit, so field_focused reads it as the box, and the choice between opening an
                // editor and waiting for Space or Enter can be made from the message.
                if (Node_Data* d = node_get(ui.tree, bx)) {
                    d->flags |= bit(Node_Flag::Focusable);
                    d->access.role = role;
                    d->tag = field_tag(static_cast<int>(i), f.id);
                }
                // A field without a name is announced by its kind, so that a screen reader has at
                // least something to say.
                set_name(ui.tree, bx, f.name.empty() ? std::string(field_kinds[std::size_t(f.kind)]) : f.name);
                focus_track(ui, bx, handler_fn(field_focused));
            }
            // The open mark's editor, a popover under it: what it is, its note, its colours,
            // Remove and Done.
            if (s.mark_page == static_cast<int>(i))
                if (const Mark* mk = mark_open(s)) mark_editor(ui, *mk, s.mark_note.get(), z);
        }
        end(ui);
    }
    end(ui);
    // The offset is the state's: the view follows it, and takes the scroll bar's moves back
    // (a drag of the bar sends pointer samples, whose message brings the view here). A held
    // jump is given until the column has been laid out, whatever the area says meanwhile.
    const Scroll_State* st = ui.tree.scrolls.find(area);
    if (s.hold_page >= 0) {
        // Until the list, laid out at this scale, takes the offset whole (a few passes at
        // most: one that stops short of it keeps it held).
        scroll_to(ui, area, {s.offset[0], s.offset[1]});
        // Looked up again after the call to scroll_to and not taken from `st`, which was read
        // before it and may be null on the first pass.
        const Scroll_State* now = ui.tree.scrolls.find(area);
        // As long as the view or the content has no height, the area hasn't been measured and its
        // offset says nothing about whether the jump was reached.
        const bool laid_out = now && now->viewport.y > 0 && now->content.y > 0;
        if (laid_out) {
            // The hold ends once the area stands within half a pixel of the offset asked for. The
            // count ends it too, because a target too close to the document's end can't be
            // reached, and the message below would then ask for another pass again and again. It
            // goes up only on passes that fell short.
            if (std::abs(now->offset.y - s.offset[1]) <= 0.5f || ++s.hold_passes >= 3)
                s.hold_page = -1;
            else
                queue_msg(ui, m(msg::View_Moved{}));  // another pass, once laid out anew
        }
    } else if (st) {
        // Three offsets meet here: `now` is where the area stands, s.applied what the last pass
        // left, and s.offset what the state wants. With 400 applied and the area at 460, the user
        // has moved it, and the state takes 460. With both at 400 and the state at 900, the area
        // is sent to 900. Only a vertical move of more than half a pixel counts as the user's.
        const std::array<float, 2> now{st->offset.x, st->offset.y};
        if (now != s.applied && std::abs(now[1] - s.applied[1]) > 0.5f) {
            // Moved by its scroll bar: the pages now in view are asked for.
            s.offset = now;
            queue_msg(ui, m(msg::View_Moved{}));
        } else if (now != s.offset) {
            scroll_to(ui, area, {s.offset[0], s.offset[1]});
        }
    } else {
        scroll_to(ui, area, {s.offset[0], s.offset[1]});
    }
    // Noted after either side has given way, so that the next pass measures a move against what
    // was settled in this one.
    s.applied = s.offset;
    if (st) top_follow(s);
    // Added after the scroll area has been closed, so the menu isn't one of the things that scroll
    // with the pages.
    if (context_menu(ui, s.menu_open, m(msg::Menu_Close{}), 250, 961)) {
        menu_items(s, ui, false);
        end(ui);
    }
}

void password_question(State& s, Ui& ui) {
    // The call is made on each pass, also when there is nothing to ask. A false return means that
    // no dialog was opened, so the function must leave without an end(). The other questions here
    // follow the same pattern.
    if (!dialog(ui, password_asked(s), m(msg::Password_Cancel{}), "This PDF has a password")) return;
    const Theme& th = ui.tree.theme;
    const std::string name = s.locked_path.substr(s.locked_path.rfind('/') + 1);
    text(ui, "\u201C" + name + "\u201D is locked. Its password opens it.");
    text_input(ui, {.value = &s.password,
                    .placeholder = "Password",
                    .on_submit = handler_fn(password_submitted),
                    .password = true,
                    .focus = true});
    if (s.password_wrong) text(ui, "That isn't its password.", {.color = th.color.danger});
    row(ui, {.gap = Space_Token::sm, .justify = Justify::End});
    button(ui, "Cancel", m(msg::Password_Cancel{}), {.variant = Button_Variant::Ghost});
    button(ui, "Open", m(msg::Password_Try{}), {.is_default = true});
    end(ui);
    end(ui);
}

// The password of the .p12 or .pfx being brought in.
void import_question(State& s, Ui& ui) {
    if (!dialog(ui, !s.import_path.empty(), m(msg::Cert_Import_Cancel{}), "The certificate's password",
                {.width = 420, .key = 956}))
        return;
    const std::string name = s.import_path.substr(s.import_path.rfind('/') + 1);
    text(ui, "\u201C" + name + "\u201D is opened with a password, given when it was made.");
    text_input(ui, {.value = &s.import_password,
                    .placeholder = "Password",
                    .on_submit = handler_fn(import_submitted),
                    .password = true,
                    .focus = true});
    row(ui, {.gap = Space_Token::sm, .justify = Justify::End});
    button(ui, "Cancel", m(msg::Cert_Import_Cancel{}), {.variant = Button_Variant::Ghost});
    button(ui, "Bring It In", m(msg::Cert_Import_Go{}), {.is_default = true});
    end(ui);
    end(ui);
}

// The sign dialog, in place of which the certificate's password is asked while a file is
// being brought in.
void sign_view(State& s, Ui& ui) {
    // The import question replaces the sign dialog and doesn't lie over it. s.sign_open isn't
    // touched, so if it is still set once the path has been emptied, the dialog comes back, on the
    // tab it had.
    if (!s.import_path.empty()) {
        import_question(s, ui);
        return;
    }
    if (!dialog(ui, s.doc && s.sign_open, m(msg::Sign_Close{}), "Sign", {.width = 540, .key = 955})) return;
    const Theme& th = ui.tree.theme;
    static constexpr std::string_view tabs[] = {"Draw it", "With a certificate"};
    segmented(ui, s.sign_tab, tabs, handler_fn(sign_tab_chosen), {.label = "How"});
    if (s.sign_tab == 0) {
        text(ui, "Draw your signature with the mouse, a pen or a finger.", {.muted = true});
        const Node pad = container(ui, {.axis = Axis::Stack, .width = pad_width, .height = pad_height,
                                        .bg = Color{1, 1, 1, 1}, .radius = th.radius.md}, 1);
        pointer_samples(ui, pad, handler_fn(pad_pointer), false);
        const float grey = 0.5776f;  // sRGB 200 of 255
        // The line to write on. It comes before the drawing in the stack, so the strokes run over
        // it; while s.pad is still null it is all the pad shows.
        container(ui, {.width = 432, .height = 1, .bg = Color{grey, grey, grey, 1}, .offset = {24, 115.2f}}, 2);
        end(ui);
        if (s.pad)
            image(ui, s.pad.get(), {.width = pad_width, .height = pad_height, .label = "Your signature, drawn",
                                    .fit = Image_Fit::Contain});
        end(ui);
        row(ui, {.gap = Space_Token::sm, .align = Align::Center});
        checkbox(ui, s.sign_keep, "Keep it for next time", handler_fn(keep_set));
        box(ui, {.flex = 1});
        button(ui, "Clear", m(msg::Pad_Clear{}), {.variant = Button_Variant::Ghost, .disabled = s.strokes.empty()});
        end(ui);
        row(ui, {.gap = Space_Token::sm, .justify = Justify::End});
        button(ui, "Cancel", m(msg::Sign_Close{}), {.variant = Button_Variant::Ghost});
        // Like "Clear" above, it depends on there being strokes, so an empty drawing can't be put
        // on a page.
        button(ui, "Put It There", m(msg::Sign_Place{}), {.disabled = s.strokes.empty(), .is_default = true});
        end(ui);
    } else {
        text(ui,
             "A digital signature shows who signed it and that it hasn't been changed since. The signed PDF is saved "
             "as a copy beside this one.",
             {.muted = true});
        // Asked first, because the list is also empty while the search is still going on, and the
        // sentence that there are no certificates would then come too early.
        if (s.certs_looking) {
            spinner(ui, 20, "Looking for certificates");
        } else if (s.certs.empty()) {
            text(ui, "There are no certificates to sign with on this computer. One from a .p12 or .pfx file can be "
                     "brought in.");
        } else {
            std::vector<std::string> names;
            for (const Cert& c : s.certs) {
                const std::string until = day_words(c.expires);
                names.push_back(c.name + (until.empty() ? "" : " \u2014 until " + until));
            }
            // The views point into the strings of `names`, so they can be made only when the last
            // name is in: a later push_back could move the strings and leave the views behind.
            const std::vector<std::string_view> views(names.begin(), names.end());
            select(ui, s.cert_chosen, views, handler_fn(cert_chosen), {.width = 200, .label = "Certificate"});
            // A choice beyond the list falls back to its last entry: with two certificates and a
            // choice of 4, the second one's issuer is shown. The list can't be empty in this
            // branch, so there is always an entry to take.
            const Cert& c = s.certs[std::size_t(std::clamp(s.cert_chosen, 0, int(s.certs.size()) - 1))];
            if (!c.issuer.empty())
                text(ui, "Issued by " + c.issuer, {.role = Text_Role::Caption, .muted = true});
            text_input(ui, {.value = &s.cert_password,
                            .placeholder = "Its password, if it has one",
                            .label = "Its password",
                            .password = true});
            text_input(ui, {.value = &s.sign_reason,
                            .placeholder = "Why it's signed (it says, if given)",
                            .label = "Why it's signed"});
            // The strokes are those made on the "Draw it" tab. They outlast the change of tab, and
            // only when there are some is there a drawing to offer.
            if (!s.strokes.empty())
                checkbox(ui, s.sign_with_drawing, "Show my drawn signature in it", handler_fn(with_drawing_set));
        }
        row(ui, {.gap = Space_Token::sm, .align = Align::Center});
        button(ui, "Bring In a Certificate\u2026", m(msg::Cert_Import{}), {.variant = Button_Variant::Ghost});
        box(ui, {.flex = 1});
        if (s.sign_busy) spinner(ui, 16, "Signing");
        button(ui, "Cancel", m(msg::Sign_Close{}), {.variant = Button_Variant::Ghost});
        // Disabled while a signing is under way, so that it can't be started twice from here, and
        // also while there is no certificate to sign with.
        button(ui, "Sign", m(msg::Sign_Certify{}),
               {.disabled = s.sign_busy || s.certs.empty(), .is_default = true});
        end(ui);
    }
    if (!s.sign_err.empty()) text(ui, s.sign_err, {.role = Text_Role::Caption, .color = th.color.danger});
    end(ui);
}

void go_question(State& s, Ui& ui) {
    const bool open = s.doc && s.go_open;
    // True only on the pass on which the question goes from closed to open. The field asks for the
    // focus just then, and afterwards the user may move on to the buttons.
    const bool first = open && !s.go_shown;
    // Written before the early return below, so that the closing is noted as well. Behind that
    // return it would stay true after the first use, and the next opening would leave the field
    // without the focus.
    s.go_shown = open;
    if (!dialog(ui, open, m(msg::Go_Close{}), "Go to a page", {.width = 340})) return;
    const Theme& th = ui.tree.theme;
    text(ui, "A page from 1 to " + std::to_string(s.doc->pages.size()) + ".", {.muted = true});
    // The current page is only the field's placeholder; s.go_text is left as it is.
    const std::string now = std::to_string(s.page + 1);
    text_input(ui, {.value = &s.go_text, .placeholder = now, .on_submit = handler_fn(go_submitted), .label = "Page",
                    .focus = first});
    if (!s.go_err.empty()) text(ui, s.go_err, {.role = Text_Role::Caption, .color = th.color.danger});
    row(ui, {.gap = Space_Token::sm, .justify = Justify::End});
    button(ui, "Cancel", m(msg::Go_Close{}), {.variant = Button_Variant::Ghost});
    button(ui, "Go", m(msg::Go_Do{}), {.is_default = true});
    end(ui);
    end(ui);
}

// A question with a sentence and a row of buttons, the last the default.
void ask(Ui& ui, bool open, std::string_view title, std::uint64_t key, const std::string& sentence, Msg dismiss,
         std::initializer_list<std::pair<std::string_view, Msg>> buttons) {
    // The message is copied here, as the same dismissal may also stand among the buttons. Callers
    // run this on each pass with `open` telling whether the question is up, so title, sentence and
    // messages are made even when nothing is shown.
    if (!dialog(ui, open, m(dismiss), title, {.width = 440, .key = key})) return;
    text(ui, sentence);
    row(ui, {.gap = Space_Token::sm, .justify = Justify::End});
    std::size_t i = 0;
    for (const auto& [label, msg] : buttons) {
        // The count goes up before it is compared, so of three buttons the third matches. That one
        // is drawn as the main button and made the default; callers put the answer they want Enter
        // to give at the end.
        const bool last = ++i == buttons.size();
        button(ui, label, m(msg), {.variant = last ? Button_Variant::Primary : Button_Variant::Ghost, .is_default = last});
    }
    end(ui);
    end(ui);
}

void note_ask_view(State& s, Ui& ui) {
    const bool open = s.doc && s.note_open;
    const bool first = open && !s.note_shown;
    // Kept in step with `open` before the dialog may return, for the same reason as in
    // go_question.
    s.note_shown = open;
    // One dialog serves both ways to a note, on selected words or at a point. Here the flag
    // changes only the title; the messages are the same.
    if (!dialog(ui, open, m(msg::Note_Cancel{}), s.note_on_words ? "Highlight with a note" : "A note",
                {.width = 420, .key = 954}))
        return;
    text_area(ui, s.note_doc.get(), {.placeholder = "Your note", .label = "Your note", .height = 110, .focus = first});
    row(ui, {.gap = Space_Token::sm, .justify = Justify::End});
    button(ui, "Cancel", m(msg::Note_Cancel{}), {.variant = Button_Variant::Ghost});
    button(ui, "Add", m(msg::Note_Add{}), {.is_default = true});
    end(ui);
    end(ui);
}

void unsaved_view(State& s, Ui& ui) {
    // The sentence below is put together even when no document is open, so the name needs a value
    // that doesn't depend on s.doc.
    const std::string name = s.doc ? shown_name(s.doc->path) : std::string(".");
    // Dismissing the question sends the same message as "Cancel". Only the button "Don't Save"
    // asks for the changes to be dropped.
    ask(ui, s.doc && s.unsaved_open, "Save the changes?", 953,
        "\u201C" + name + "\u201D has changes that haven't been saved: fields filled in, or highlights and notes.",
        msg::Unsaved_Cancel{},
        {{"Don't Save", msg::Unsaved_Drop{}}, {"Cancel", msg::Unsaved_Cancel{}}, {"Save", msg::Unsaved_Save{}}});
    // Unlike shown_name, it keeps the ending of the file name, since these two questions are about
    // a particular file that is about to be written over.
    const auto base = [](const std::string& p) { return p.substr(p.rfind('/') + 1); };
    ask(ui, s.doc && !s.outside_path.empty(), "Changed elsewhere", 958,
        "\u201C" + base(s.outside_path) +
            "\u201D was changed by another program since it was opened. Saving writes over those changes.",
        msg::Ask_Done{}, {{"Cancel", msg::Ask_Done{}}, {"Save Anyway", msg::Save_Anyway{}}});
    ask(ui, s.doc && !s.replace_path.empty(), "Replace it?", 959,
        "A file named \u201C" + base(s.replace_path) + "\u201D is already there. Saving replaces it.",
        msg::Ask_Done{}, {{"Cancel", msg::Ask_Done{}}, {"Replace", msg::Replace_Yes{}}});
}

// Nothing in the print form slides when its rows come, go or change size.
void still(Ui& ui, Node n) {
    if (Node_Data* d = node_get(ui.tree, n)) d->flags &= ~bit(Node_Flag::Animate_Moves);
}

// One labelled row of the print form, left open for its control: the labels 70 wide, so
// the controls start in one column.
void form_row(Ui& ui, std::string_view label, std::uint64_t key) {
    // The row is left open, so each caller has to end() it once the control is in. The rows get
    // keys from 401 up, apart from the pictures of the preview, which count from 300.
    still(ui, row(ui, {.gap = Space_Token::md, .align = Align::Center}, 400 + key));
    text(ui, label, {.role = Text_Role::Body, .muted = true, .width = 70});
}

// The print dialog: the printer and its paper, copies, which pages, sides, colour and size.
void print_view(State& s, Ui& ui) {
    Print_State& p = s.print;
    if (!dialog(ui, s.doc && p.open, m(msg::Print_Close{}), "Print", {.width = 460, .key = 952})) return;
    const Theme& th = ui.tree.theme;
    // The dialog is already open at this point, so this early return and the next each have to end
    // it themselves.
    if (p.looking) {
        spinner(ui, 20, "Looking for printers");
        end(ui);
        return;
    }
    if (p.printers.empty()) {
        text(ui, "No printer is set up yet.");
        row(ui, {.gap = Space_Token::sm, .justify = Justify::End});
        button(ui, "Cancel", m(msg::Print_Close{}), {.variant = Button_Variant::Ghost});
        button(ui, "Add a Printer\u2026", m(msg::Print_Setup{}), {.is_default = true});
        end(ui);
        end(ui);
        return;
    }
    std::vector<std::string> names;
    for (std::string n : p.printers) {
        // Works on a copy made by the loop, so only the names shown get spaces: "Office_Laser"
        // reads "Office Laser". The choice goes out as an index, which leaves the name in
        // p.printers usable as it is.
        std::replace(n.begin(), n.end(), '_', ' ');
        names.push_back(std::move(n));
    }
    const std::vector<std::string_view> views(names.begin(), names.end());
    form_row(ui, "Printer", 1);
    select(ui, p.printer, views, handler_fn(printer_chosen), {.width = 200, .label = "Printer"});
    end(ui);
    form_row(ui, "Copies", 2);
    // A number outside 1 to 999 is shown as the nearest end of that range. The state itself isn't
    // corrected here.
    number_input(ui, float(std::clamp(p.copies, 1, 999)), handler_fn(copies_set), 1, 999, {.label = "Copies", .width = 120});
    end(ui);
    form_row(ui, "Pages", 3);
    still(ui, column(ui, {.gap = Space_Token::xs, .align = Align::Stretch, .flex = 1}));
    const std::string all = "All " + std::to_string(s.doc->pages.size()),
                      showing = "The one showing (" + std::to_string(s.page + 1) + ")";
    // The rows are views into `all` and `showing`, which is why those are named strings and not
    // put together on the spot: temporaries would be gone before radio_list reads them. The last
    // row is number 2, the value that enables the text field below.
    const std::string_view which[] = {all, showing, "These:"};
    radio_list(ui, p.pages, which, handler_fn(which_chosen), "Pages");
    text_input(ui, {.value = &p.pages_text, .placeholder = "1-3, 5", .on_change = handler_fn(pages_typed),
                    .on_submit = handler_fn(pages_submitted), .label = "These pages", .disabled = p.pages != 2});
    end(ui);
    end(ui);
    std::string err;
    // An error found here only hides the preview. The message in the danger colour at the foot of
    // the dialog is p.err, a separate string.
    const std::vector<int> to_print = print_list(s, &err);
    if (err.empty() && !to_print.empty()) {
        // Pictures of the first pages to print, 56 wide, and what the job takes.
        form_row(ui, "", 4);
        still(ui, column(ui, {.gap = Space_Token::xs}));
        still(ui, row(ui, {.gap = Space_Token::sm, .align = Align::End}));
        // Stops at previews_max or at the last page to print, whichever comes first. The rest is
        // only counted further down: were the limit 4, a job of 12 pages would show 4 pictures and
        // "+8 more".
        for (std::size_t k = 0; k < std::min(to_print.size(), std::size_t(previews_max)); ++k) {
            const int pg = to_print[k];
            // The height is called th_ because th is already the theme. The sheet takes this size
            // whether or not its picture is there yet, so the row doesn't change when it comes.
            const auto [tw, th_] = preview_box(s.doc->pages[std::size_t(pg)]);
            still(ui, column(ui, {.gap = 2, .align = Align::Center}, 300 + k));
            container(ui, {.axis = Axis::Stack, .width = tw, .height = th_, .bg = {1, 1, 1, 1}, .radius = 2}, 1);
            if (const auto pic = p.pics.find(pg); pic != p.pics.end())
                image(ui, pic->second.get(), {.width = tw, .height = th_,
                                              .label = "Page " + std::to_string(pg + 1) + ", to print",
                                              .fit = Image_Fit::Stretch, .key = 1});
            end(ui);
            text(ui, std::to_string(pg + 1), {.role = Text_Role::Caption, .muted = true, .key = 2});
            end(ui);
        }
        end(ui);
        if (to_print.size() > std::size_t(previews_max))
            text(ui, "+" + std::to_string(to_print.size() - std::size_t(previews_max)) + " more",
                 {.role = Text_Role::Caption, .muted = true});
        text(ui, print_summary(to_print.size(), p.copies, p.sides),
             {.role = Text_Role::Caption, .color = th.color.on_surface_muted, .muted = true});
        // Ends the column of the preview; the next one ends the form row that was opened for it.
        end(ui);
        end(ui);
    }
    form_row(ui, "Sides", 5);
    // The place of a label is the value of p.sides, sent back by sides_chosen and handed to
    // print_summary. Moving a label changes what the choice means.
    static constexpr std::string_view sides[] = {"One side", "Both sides, turned on the long edge",
                                                 "Both sides, turned on the short edge"};
    select(ui, p.sides, sides, handler_fn(sides_chosen), {.width = 320, .label = "Sides"});
    end(ui);
    form_row(ui, "Colour", 6);
    static constexpr std::string_view colours[] = {"Colour", "Black and white"};
    segmented(ui, p.mono ? 1 : 0, colours, handler_fn(mono_chosen), {.label = "Colour"});
    end(ui);
    form_row(ui, "Size", 7);
    still(ui, column(ui, {.gap = Space_Token::xs, .align = Align::Stretch, .flex = 1}));
    static constexpr std::string_view sizes[] = {"Fit to the paper", "Actual size"};
    segmented(ui, p.actual ? 1 : 0, sizes, handler_fn(actual_chosen), {.label = "Size"});
    if (const std::string note = paper_note(s, to_print); !note.empty())
        text(ui, note, {.role = Text_Role::Caption, .muted = true});
    end(ui);
    end(ui);
    if (!p.err.empty()) text(ui, p.err, {.role = Text_Role::Caption, .color = th.color.danger});
    row(ui, {.gap = Space_Token::sm, .justify = Justify::End});
    if (p.sending) spinner(ui, 16, "Sending");
    button(ui, "Cancel", m(msg::Print_Close{}), {.variant = Button_Variant::Ghost});
    // Disabled while a job is being sent, so that the same pages aren't sent twice from here.
    button(ui, "Print", m(msg::Print_Go{}), {.disabled = p.sending || p.printers.empty(), .is_default = true});
    end(ui);
    end(ui);
}

// A link to an address of another kind than http, https or mailto: opened only when asked.
void link_question(State& s, Ui& ui) {
    // The address doubles as the sign that the question is up. "Open It" doesn't carry it, so it
    // has to be read from s.link_asked before that is emptied.
    if (!dialog(ui, !s.link_asked.empty(), m(msg::Link_Ask_Done{}), "Open this address?", {.width = 440, .key = 957}))
        return;
    text(ui, "This PDF links to \u201C" + s.link_asked + "\u201D. Open it only if you trust where it leads.");
    row(ui, {.gap = Space_Token::sm, .justify = Justify::End});
    button(ui, "Cancel", m(msg::Link_Ask_Done{}), {.variant = Button_Variant::Ghost});
    button(ui, "Open It", m(msg::Link_Open{}), {.is_default = true});
    end(ui);
    end(ui);
}

}  // namespace

void view(State& s, Ui_Of<Msg> typed) {
    Ui& ui = *typed.core;
    // Themes are told apart by name alone, so a changed theme is taken up here only if its name
    // differs too. The finishing is done on a copy, and s.theme stays as it was set.
    if (ui.tree.theme_asked.name != s.theme.name) {
        Theme t = s.theme;
        theme_finish(t, nullptr);
        tree_theme(ui.tree, t);
    }
    // Pictures that left the cache leave the tree (and their textures) before they are freed.
    for (const auto& img : s.leaving) image_forget(ui.tree, img.get());
    s.leaving.clear();
    shortcuts(ui);
    document_shortcuts(s, ui);
    // Done here because find_bar returns before it gets to the flag when the bar is closed.
    // Without this, the second opening wouldn't ask for the focus.
    if (!s.find_open) s.find_shown = false;
    const Theme& th = ui.tree.theme;
    column(ui, {.align = Align::Stretch, .width = s.window[0], .height = s.window[1], .bg = th.color.bg});
    if (s.doc) {
        bar(s, ui);
        find_bar(s, ui);
        placing_bar(s, ui);
        sigs_bar(s, ui);
        if (s.side_open) {
            // A width outside the limits is drawn at the nearest one without changing s.side_w.
            // Dragging the divider sends the new width as a message.
            split(ui, {.size = std::clamp(s.side_w, side_min, side_max), .on_change = handler_fn(side_resized),
                       .min = side_min, .max = side_max, .flex = 1});
            pane(ui, {.glass = true});
            sidebar(s, ui);
            end(ui);
            pane(ui);
            pages(s, ui);
            // Ends the pane of the pages; the next one ends the split.
            end(ui);
            end(ui);
        } else {
            pages(s, ui);
        }
    } else {
        welcome(s, ui);
    }
    end(ui);
    // The window's column is closed, so the questions lie outside it and aren't laid out among the
    // bars and pages. Each decides by itself from the state whether it is up.
    password_question(s, ui);
    go_question(s, ui);
    print_view(s, ui);
    unsaved_view(s, ui);
    note_ask_view(s, ui);
    link_question(s, ui);
    sign_view(s, ui);
    // A toast is known by its id and not by its place in the list, so when one goes the next
    // doesn't inherit its key. Toast_Done names the one to take away.
    for (const Toast& t : s.toasts)
        toast(ui, t.text, m(msg::Toast_Done{t.id}), {.duration_ms = 2500, .key = static_cast<std::uint64_t>(t.id) + 900});
}

}  // namespace veska_documents
