// The desktop's right-click menu: written in the compositor's menu language and shown by the
// compositor, which answers with the chosen item's id; drawn here when the compositor
// refuses or can't be reached. Both forms lead to the same messages.
#include <chrono>
#include <cmath>
#include <format>

#include "apps/compipc/compipc.hpp"
#include "apps/conf/conf.hpp"
#include "apps/json/json.hpp"
#include "apps/veska_files/desktop/desktop.hpp"
#include "apps/veska_files/look/look.hpp"
#include "veska/views/table.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_files {

namespace {

// A label that cannot add a field or a line.
std::string flat(std::string_view label) {
    std::string out(label);
    for (char& c : out)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return out;
}

// Writes one line as label, ':' with the id, and keys, separated by tabs: "New
// file\t:new-file\t\n". Only the label is flattened, because template names come from outside
// while prefixes, ids and keys are made in this file.
void item(std::string& out, std::string_view prefix, std::string_view label, std::string_view id,
          std::string_view keys = {}) {
    out += std::format("{}{}\t:{}\t{}\n", prefix, flat(label), id, keys);
}

// The two leading spaces put the line under the heading above it, as the prefix of the template
// items does.
std::string_view radio(bool on) {
    return on ? "  (*) " : "  ( ) ";
}

// `col` is a position in cols_of(s), the same number that "sort:N" carries. The first word is for
// ascending order and the second for descending; both menus rely on that order.
std::array<std::string_view, 2> direction_words(std::int64_t col) {
    if (col == 1) return {"Oldest first", "Newest first"};
    if (col == 2) return {"Smallest first", "Largest first"};
    return {"A to Z", "Z to A"};
}

// Compares with a tolerance, since zoom is a float and need not equal a listed size exactly.
bool size_current(float zoom, float scale) {
    return std::fabs(zoom - scale) < 0.01f;
}

// "sort:2" with the prefix "sort:" gives 2. Another prefix, a missing or malformed number, or a
// negative one gives nullopt.
std::optional<std::int64_t> index_after(std::string_view id, std::string_view prefix) {
    if (!id.starts_with(prefix)) return std::nullopt;
    auto n = conf::whole_number(id.substr(prefix.size()));
    if (!n || *n < 0) return std::nullopt;
    return std::int64_t(*n);
}

// Holds the finished text, so the job needs nothing from State while it waits. `win` comes back
// with the answer so that desk_menu_answer can match it to the window that asked.
struct Menu_Request {
    std::int64_t win = 0;
    std::string text;
};

// Stays in desk_menu_exchange until the menu is answered, which is why it runs as a job. If there
// is no request to take, no answer is posted.
void menu_work(veska::Job& job) {
    auto r = veska::job_take<Menu_Request>(job);
    if (!r) return;
    Desk_Menu_Reply a = desk_menu_exchange(r->text);
    veska::job_post(job, Msg(msg::Desk_Menu_Answer{r->win, std::move(a.chosen), a.refused}));
}

}  // namespace

// Each id written here must be understood by desk_menu_msg. The numbered ids are positions in
// `templates`, cols_of(s) and DESK_SIZES, so those lists must keep their order until the answer
// arrives.
std::string desk_menu_text(const State& s, std::span<const std::string> templates) {
    const Window& w = *s.win;
    std::string out = "!title Desktop\n";
    item(out, "", "New folder", "new-folder", "Ctrl+Shift+N");
    item(out, "", "New file", "new-file");
    if (!templates.empty()) {
        out += "New document\n";
        for (std::size_t i = 0; i < templates.size(); ++i)
            item(out, "  ", template_label(templates[i]), std::format("template:{}", i));
    }
    item(out, "", "Paste", "paste", "Ctrl+V");
    out += "---\n";
    out += "Sort by\n";
    const auto cols = cols_of(s);
    for (std::size_t i = 0; i < cols.size(); ++i)
        item(out, radio(w.sort_col == std::int64_t(i)), cols[i].title, std::format("sort:{}", i));
    out += "  ---\n";
    const auto dir = direction_words(w.sort_col);
    item(out, radio(!w.sort_desc), dir[0], "sort-up");
    item(out, radio(w.sort_desc), dir[1], "sort-down");
    item(out, "", "Tidy up", "tidy");
    out += "Icon size\n";
    for (std::size_t i = 0; i < DESK_SIZES.size(); ++i)
        item(out, radio(size_current(s.zoom, DESK_SIZES[i].zoom)), DESK_SIZES[i].label, std::format("size:{}", i));
    item(out, s.show_hidden ? "[x] " : "[ ] ", "Show hidden files", "hidden", "Ctrl+H");
    out += "---\n";
    item(out, "", "Change wallpaper\u2026", "wallpaper");
    item(out, "", "Display settings\u2026", "displays");
    out += "---\n";
    item(out, "", "Open the Desktop folder", "open-folder");
    item(out, "", "Open terminal here", "terminal");
    item(out, "", "Select all", "select-all", "Ctrl+A");
    return out;
}

// Turns an id from desk_menu_text into the message that the menu drawn here sends for the same
// item. Template and sort numbers are checked only for being non-negative, since the lists they
// index are not at hand here.
std::optional<Msg> desk_menu_msg(std::string_view id) {
    if (auto n = index_after(id, "template:")) return Msg(msg::New_From_Template{*n});
    if (auto n = index_after(id, "sort:")) return Msg(msg::Sort_By{*n});
    if (id.starts_with("size:")) {
        auto n = index_after(id, "size:");
        // The number indexes DESK_SIZES on the next line, so it needs an upper bound as well.
        if (!n || *n >= std::int64_t(DESK_SIZES.size())) return std::nullopt;
        return Msg(msg::Zoom_Set{DESK_SIZES[std::size_t(*n)].zoom});
    }
    if (id == "new-file") return Msg(msg::New_File{});
    if (id == "new-folder") return Msg(msg::New_Folder{});
    if (id == "paste") return Msg(msg::Paste_Ask{});
    if (id == "sort-up") return Msg(msg::Sort_Dir{false});
    if (id == "sort-down") return Msg(msg::Sort_Dir{true});
    if (id == "tidy") return Msg(msg::Desk_Tidy{});
    if (id == "hidden") return Msg(msg::Toggle_Hidden{});
    if (id == "wallpaper") return Msg(msg::Desk_Open_Page{"appearance"});
    if (id == "displays") return Msg(msg::Desk_Open_Page{"display"});
    if (id == "open-folder") return Msg(msg::Desk_Open_Folder{});
    if (id == "terminal") return Msg(msg::Terminal_Here{});
    if (id == "select-all") return Msg(msg::Select_All{});
    // An unknown or empty id means nothing to do, not an error.
    return std::nullopt;
}

// Goes through update_msg like any other message, so a choice made in the compositor's menu has
// the same effect as one made in the menu drawn here.
Cmd desk_menu_chosen(State& s, std::string_view id) {
    std::optional<Msg> m = desk_menu_msg(id);
    if (!m) return {};
    return update_msg(s, *m);
}

// The nesting limit is checked before the body is parsed. Text that isn't a JSON object counts as
// a refusal, which leads to the menu drawn here.
Desk_Menu_Reply desk_menu_reply(std::string_view body) {
    if (!json::nesting_within(body, 8)) return {.refused = true};
    json::Doc doc(body);
    yyjson_val* root = doc.root();
    if (!yyjson_is_obj(root)) return {.refused = true};
    yyjson_val* ok = yyjson_obj_get(root, "success");
    // Only an explicit false refuses: {"chosen":"tidy"} has no "success" and is taken as an
    // answer.
    if (ok && yyjson_is_false(ok)) return {.refused = true};
    return {.chosen = json::str(root, "chosen")};
}

// Blocks until the compositor replies. Failing to connect, send or read all come back as refused,
// so the user still gets a menu.
Desk_Menu_Reply desk_menu_exchange(std::string_view text) {
    auto c = compipc::connect();
    if (!c) return {.refused = true};
    if (!compipc::send_frame(*c, comp::ZVO_MSG_MENU, text)) return {.refused = true};
    // The answer comes when the user has chosen or dismissed the menu: no time limit.
    c->deadline = std::chrono::hours(24 * 365 * 10);
    auto f = compipc::read_frame(*c);
    if (!f) return {.refused = true};
    return desk_menu_reply(f->payload);
}

// Closes the menu drawn here before asking for the compositor's. The templates are scanned before
// the text is built, so the "template:N" ids count through the fresh list.
Cmd desk_menu_ask(State& s) {
    Window& w = *s.win;
    w.ctx_open = false;
    templates_scan(s);
    return veska::job<Msg>(menu_work, Menu_Request{w.id, desk_menu_text(s, w.templates)}, {});
}

Cmd desk_menu_answer(State& s, const msg::Desk_Menu_Answer& m) {
    Window& w = *s.win;
    // The menu may have stayed open for a long time; if another window is current by now, the
    // answer is dropped rather than applied to the wrong one.
    if (w.id != m.win) return {};
    if (m.refused) {
        w.edit_row = -1;
        // A negative ctx_row means the background rather than an icon, and desktop_menu draws only
        // in that case.
        w.ctx_row = -1;
        w.ctx_open = true;
        return {};
    }
    return desk_menu_chosen(s, m.chosen);
}

namespace {

veska::Msg_Box box(Msg m) {
    return veska::box_msg(std::move(m));
}

void menu_entry(veska::Ui& ui, std::string_view label, Msg m, veska::Menu_Item_Options o = {}) {
    veska::menu_item(ui, label, box(std::move(m)), o);
}

// The submenu reports a column by its position in cols_of(s), so this gives the same message as
// "sort:N".
Msg sort_by(const veska::Ev<std::int64_t>& ev) {
    return Msg(msg::Sort_By{ev.value});
}
Msg sort_dir(const veska::Ev<bool>& ev) {
    return Msg(msg::Sort_Dir{ev.value});
}

}  // namespace

// Draws nothing unless the menu is open for the background. Its items are listed separately from
// those in desk_menu_text, so a change to one list usually has to be made in the other.
void desktop_menu(State& s, veska::Ui& ui) {
    Window& w = *s.win;
    if (!veska::context_menu(ui, w.ctx_open && w.ctx_row < 0, box(Msg(msg::Ctx_Close{})), 220, 0xDE5C'0000ull))
        return;
    menu_entry(ui, "New folder", Msg(msg::New_Folder{}), {.shortcut = "Ctrl+Shift+N", .icon = veska::Icon::Folder_Plus});
    menu_entry(ui, "New file", Msg(msg::New_File{}), {.icon = veska::Icon::File_Plus});
    menu_entry(ui, "Paste", Msg(msg::Paste_Ask{}), {.shortcut = "Ctrl+V", .icon = veska::Icon::Clipboard});
    veska::separator(ui);
    veska::sort_submenu(ui, {.columns = cols_of(s),
                             .sort = {.col = w.sort_col, .descending = w.sort_desc},
                             .on_column = veska::handler_fn(sort_by),
                             .on_descending = veska::handler_fn(sort_dir),
                             .directions = direction_words(w.sort_col)});
    menu_entry(ui, "Tidy up", Msg(msg::Desk_Tidy{}), {.icon = veska::Icon::Layout_Grid});
    if (veska::submenu(ui, "Icon size", {.icon = veska::Icon::Maximize_2})) {
        for (const Desk_Size& d : DESK_SIZES)
            menu_entry(ui, d.label, Msg(msg::Zoom_Set{d.zoom}), {.checked = size_current(s.zoom, d.zoom), .radio = true});
        // Belongs to the submenu and runs only when submenu returned true; the end at the bottom
        // closes the context menu itself.
        veska::end(ui);
    }
    menu_entry(ui, "Show hidden files", Msg(msg::Toggle_Hidden{}),
               {.shortcut = "Ctrl+H", .checked = s.show_hidden});
    veska::separator(ui);
    menu_entry(ui, "Change wallpaper\u2026", Msg(msg::Desk_Open_Page{"appearance"}), {.icon = veska::Icon::Image});
    menu_entry(ui, "Display settings\u2026", Msg(msg::Desk_Open_Page{"display"}), {.icon = veska::Icon::Monitor});
    veska::separator(ui);
    menu_entry(ui, "Open the Desktop folder", Msg(msg::Desk_Open_Folder{}), {.icon = veska::Icon::Folder_Open});
    menu_entry(ui, "Open terminal here", Msg(msg::Terminal_Here{}), {.icon = veska::Icon::Terminal});
    menu_entry(ui, "Select all", Msg(msg::Select_All{}), {.shortcut = "Ctrl+A", .icon = veska::Icon::Square_Check});
    veska::end(ui);
}

}  // namespace veska_files
