// The frame of every window: its declaration, the theme kept in step, the keys, the two
// panes (sidebar; toolbar, listing and status line) and the notices over them.
#include "apps/veska_files/desktop/desktop.hpp"
#include "apps/veska_files/menus/menus.hpp"
#include "apps/veska_files/usage/usage.hpp"
#include "apps/veska_files/view/view.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "veska/input/input.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/tree.hpp"
#include "veska/widgets/feedback.hpp"
#include "veska/widgets/split.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_files {

namespace {
// Declares the app's windows and draws the one it is asked for. surfaces tags each ordinary window
// with its id, and view uses that tag to find the window again and make it s.win, which the
// drawing functions read, so this has to come first. It then brings the theme up to date and
// either hands over to the desktop's own view or adds the shortcuts, the panes and the layers over
// them. The limits here serve twice, for clamping the stored widths and as the range within which
// a split can be dragged.
constexpr float sidebar_min = 180, sidebar_max = 380, preview_min = 220, preview_max = 520;

Msg sidebar_dragged(const veska::Ev<float>& ev) {
    return Msg(msg::Set_Sidebar{ev.value});
}
Msg preview_dragged(const veska::Ev<float>& ev) {
    return Msg(msg::Set_Preview_W{ev.value});
}
}  // namespace

// Pairs keys with the messages they send; some messages have two keys, such as Reload on F5 and
// Ctrl+R. The list is built anew for each drawing, because view moves the messages out of it.
std::vector<Shortcut_Row> window_shortcuts() {
    return {
        {"Ctrl+C", Msg(msg::Copy_Sel{})},
        {"Ctrl+X", Msg(msg::Cut_Sel{})},
        {"Ctrl+V", Msg(msg::Paste_Ask{})},
        {"Ctrl+Shift+C", Msg(msg::Copy_Path{})},
        {"Delete", Msg(msg::Trash_Sel{})},
        {"Shift+Delete", Msg(msg::Delete_Ask{})},
        {"Ctrl+Shift+N", Msg(msg::New_Folder{})},
        {"Ctrl+H", Msg(msg::Toggle_Hidden{})},
        {"Alt+Left", Msg(msg::Go_Back{})},
        {"Alt+Right", Msg(msg::Go_Fwd{})},
        {"Alt+Up", Msg(msg::Go_Up{})},
        {"F5", Msg(msg::Reload{})},
        {"Ctrl+R", Msg(msg::Reload{})},
        {"Ctrl+1", Msg(msg::Set_Grid{false})},
        {"Ctrl+2", Msg(msg::Set_Grid{true})},
        {"Ctrl++", Msg(msg::Zoom{48.0f})},
        {"Ctrl+-", Msg(msg::Zoom{-48.0f})},
        {"Ctrl+0", Msg(msg::Zoom_Reset{})},
        {"Ctrl+F", Msg(msg::Filter_Focus{})},
        {"Ctrl+L", Msg(msg::Path_Start{})},
        {"Escape", Msg(msg::Deselect_All{})},
        {"Backspace", Msg(msg::Go_Up{})},
        {"Alt+P", Msg(msg::Toggle_Preview{})},
        {"Ctrl+Shift+F", Msg(msg::Search_Toggle{})},
        {"Alt+Enter", Msg(msg::Props_Start{false})},
        {"Ctrl+K", Msg(msg::Palette_Open{})},
        {"Ctrl+P", Msg(msg::Palette_Open{})},
        {"Ctrl+Comma", Msg(msg::Settings_Open{})},
        {"F2", Msg(msg::Rename_Sel{})},
        {"Ctrl+A", Msg(msg::Select_All{})},
        {"Space", Msg(msg::Ql_Open{})},
        {"Ctrl+W", Msg(msg::Close_Requested{})},
        {"Ctrl+Q", Msg(msg::Close_Requested{})},
    };
}

// A shorter list for the desktop, without going back, forward or up, switching between list and
// grid, filtering, searching, the palette, settings or closing.
std::vector<Shortcut_Row> desktop_shortcuts(bool selected) {
    std::vector<Shortcut_Row> out = {
        {"Ctrl+C", Msg(msg::Copy_Sel{})},
        {"Ctrl+X", Msg(msg::Cut_Sel{})},
        {"Ctrl+V", Msg(msg::Paste_Ask{})},
        {"Ctrl+Shift+C", Msg(msg::Copy_Path{})},
        {"Delete", Msg(msg::Trash_Sel{})},
        {"Shift+Delete", Msg(msg::Delete_Ask{})},
        {"Ctrl+Shift+N", Msg(msg::New_Folder{})},
        {"Ctrl+H", Msg(msg::Toggle_Hidden{})},
        {"F5", Msg(msg::Reload{})},
        {"Ctrl+R", Msg(msg::Reload{})},
        {"F2", Msg(msg::Rename_Sel{})},
        {"Ctrl+A", Msg(msg::Select_All{})},
    };
    // Escape is listed only while something is selected, so without a selection this list makes no
    // claim on the key.
    if (selected) out.push_back({"Escape", Msg(msg::Deselect_All{})});
    out.push_back({"Space", Msg(msg::Ql_Open{})});
    out.push_back({"Alt+Enter", Msg(msg::Props_Start{false})});
    out.push_back({"Ctrl++", Msg(msg::Zoom{48.0f})});
    out.push_back({"Ctrl+-", Msg(msg::Zoom{-48.0f})});
    out.push_back({"Ctrl+0", Msg(msg::Zoom_Reset{})});
    return out;
}

// The space is part of the match: "dark pellet" counts, a theme named just "pellet" doesn't.
bool pellet_theme(std::string_view name) {
    return name.ends_with(" pellet");
}

void surfaces(State& s, std::vector<veska::Surface_Desc>& out) {
    if (!s.shown) return;
    for (const auto& w : s.windows) {
        if (w->desktop) continue;  // desktop_surfaces below
        veska::Surface_Desc d;
        // view gets this number back as ui.surface_tag and looks the window up by it, so it must
        // be the window's id.
        d.tag = std::uint64_t(w->id);
        d.title = w->title;
        d.place = w->path;
        d.size = {1180, 740};
        d.transparent = true;
        d.backdrop = platform::Backdrop::Blur;
        veska::set_on_close(d, Msg(msg::Close_Requested{}));
        out.push_back(std::move(d));
    }
    desktop_surfaces(s, out);
}

void view(State& s, veska::Ui_Of<Msg> typed) {
    veska::Ui& ui = *typed.core;
    Window* w = find_window(s, std::int64_t(ui.surface_tag));
    // A surface can have no matching window, for instance when its window is gone. s.win is then
    // set to the spare window instead of staying on the one drawn last, and nothing is drawn.
    if (!w) {
        s.win = s.spare_win.get();
        return;
    }
    s.win = w;
    // Each surface's tree has its own theme, so each one compares and catches up when it is drawn.
    // The comparison is by name, which saves the work on drawings where the name hasn't changed.
    // The theme is finished on a copy, leaving s.theme as it was.
    if (ui.tree.theme_asked.name != s.theme.name) {
        veska::Theme t = s.theme;
        veska::theme_finish(t, nullptr);
        veska::tree_theme(ui.tree, t, veskatheme::tanvo_a11y());
    }
    if (w->desktop) return desktop_view(s, typed);
    const veska::Theme& th = ui.tree.theme;
    // Registered after the desktop has returned, so that these keys don't apply there.
    for (Shortcut_Row& r : window_shortcuts()) veska::shortcut(typed, r.keys, std::move(r.msg));

    // A stored width outside the limits is pulled in: 500 is drawn as 380, 100 as 180. side_w
    // belongs to the shared state, so the windows share one sidebar width.
    veska::split(ui, {.size = std::clamp(s.side_w, sidebar_min, sidebar_max),
                      .on_change = veska::handler_fn(sidebar_dragged),
                      .min = sidebar_min,
                      .max = sidebar_max,
                      .back_label = "Back",
                      .flex = 1});
    veska::pane(ui, {.gap = veska::Space_Token::sm, .align = veska::Align::Stretch, .glass = true});
    sidebar(s, ui);
    veska::end(ui);
    veska::pane(ui, {.align = veska::Align::Stretch, .bg = th.color.bg});
    toolbar(s, ui);
    location_header(s, ui);
    veska::separator(ui);
    // Pellet themes put the listing on the surface colour; other themes pass a default Color.
    const veska::Color list_bg = pellet_theme(th.name) ? th.color.surface : veska::Color{};
    // Here preview_w is the width of the right pane, hence Split_Sized::Second; the listing gets
    // what is left.
    if (s.preview_on) {
        // The listing and, at the right, the preview pane.
        veska::split(ui, {.size = std::clamp(s.preview_w, preview_min, preview_max),
                          .on_change = veska::handler_fn(preview_dragged),
                          .min = preview_min,
                          .max = preview_max,
                          .sized = veska::Split_Sized::Second,
                          .back_label = "Back",
                          .flex = 1,
                          .key = 0x9E71});
        veska::pane(ui, {.align = veska::Align::Stretch, .bg = list_bg});
        listing(s, ui);
        veska::end(ui);
        veska::pane(ui, {.align = veska::Align::Stretch, .bg = th.color.surface});
        preview_pane(s, ui);
        veska::end(ui);
        veska::end(ui);
    } else {
        veska::column(ui, {.align = veska::Align::Stretch, .flex = 1, .bg = list_bg});
        if (w->path.starts_with("usage://"))
            usage_view(s, ui);
        else
            listing(s, ui);
        veska::end(ui);
    }
    // These follow the stretching area within the same pane and so stay at its foot. The two ends
    // after them close the pane and then the outer split.
    jobs_shelf(s, ui);
    status_bar(s, ui);
    veska::end(ui);
    veska::end(ui);

    // Menus, dialogs and notices are added after the split has ended, so they are not laid out as
    // part of either pane.
    side_menu(s, ui);
    context_menu(s, ui);
    drop_menu(s, ui);
    dialogs(s, ui);
    // The id goes into both the key and the message: the key keeps a notice the same one from
    // drawing to drawing when others come or go, and Toast_Done says which one has finished.
    for (const Toast_Item& t : w->toasts)
        veska::toast(ui, t.text, veska::box_msg(Msg(msg::Toast_Done{t.id})),
                     {.tone = t.tone, .key = 0x70A57000'00000000ull + std::uint64_t(t.id)});
}

}  // namespace veska_files
