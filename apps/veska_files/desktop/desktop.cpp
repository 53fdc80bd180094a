// The desktop's messages, its layer surfaces (one per screen, under the windows) and what
// each shows: the Desktop folder's icons where the user put them, the menu and the toasts.
#include "apps/veska_files/desktop/desktop.hpp"
#include "apps/veska_files/view/view.hpp"
#include "sys/spawn/spawn.hpp"
#include "veska/input/input.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/feedback.hpp"

namespace veska_files {

namespace {

// Applies the desktop's messages, describes one layer surface for each desktop window and builds
// what the current one shows. Icon places make a round trip: the icon view asks desk_place_of()
// for each cell, a drop goes through on_placed() as a Desk_Placed message, and desktop_update()
// hands that on to be stored. The view functions draw s.win, so it must be the desktop window
// being shown.
constexpr std::uint64_t desk_view_tag = 0xDE5C;
constexpr std::uint32_t layer_bottom = 1, keyboard_on_demand = 2;

// The cells keep the order they came in, because each belongs to the item at the same position.
Msg on_placed(const veska::Ev<veska::Place_Drop>& ev) {
    msg::Desk_Placed m{ev.value.items, {}};
    m.cells.reserve(ev.value.cells.size());
    for (const veska::Cell& c : ev.value.cells) m.cells.push_back({c[0], c[1]});
    return Msg(std::move(m));
}

void open_page(std::string_view page) {
    spawn::Options o;
    o.argv = {"tanvo-settings", "--page=" + std::string(page)};
    o.new_session = true;
    (void)spawn::start_detached(o);
}

}  // namespace

Cmd desktop_update(State& s, Msg& m) {
    switch (m.tag()) {
        case Msg_Tag::Screens_Changed:
            return desk_screens_changed(s, veska::known_outputs());
        case Msg_Tag::Desk_Placed:
            desk_placed(s, m.as<Msg_Tag::Desk_Placed>());
            return {};
        case Msg_Tag::Desk_Tidy:
            desk_tidy(s);
            // A place also names the icon's screen, so forgetting it can move the icon to another
            // one; every window is listed again, not just the current one.
            return load_all(s);
        case Msg_Tag::Desk_Menu_Answer:
            return desk_menu_answer(s, m.as<Msg_Tag::Desk_Menu_Answer>());
        case Msg_Tag::Wallpaper_Sel:
            return wallpaper_start(s);
        case Msg_Tag::Desk_Open_Page:
            open_page(m.as<Msg_Tag::Desk_Open_Page>().page);
            return {};
        case Msg_Tag::Desk_Open_Folder:
            // In desktop mode win_open() adds no window here but starts a separate file manager on
            // the folder.
            return win_open(s, s.desk_folder, "");
        default:
            return {};
    }
}

void desktop_surfaces(const State& s, std::vector<veska::Surface_Desc>& out) {
    for (const auto& w : s.windows) {
        if (!w->desktop) continue;
        veska::Surface_Desc d;
        // The window's id, which find_window() can turn back into the window.
        d.tag = std::uint64_t(w->id);
        d.kind = platform::Surface_Kind::Layer;
        d.title = "Desktop";
        // Zero leaves the size to the compositor, which stretches the surface between the four
        // anchored edges.
        d.size = {0, 0};
        d.layer.layer = layer_bottom;
        d.layer.anchors = {platform::Edge::Top, platform::Edge::Bottom, platform::Edge::Left, platform::Edge::Right};
        // The surface can take the keyboard for its shortcuts without holding it away from other
        // windows.
        d.layer.keyboard = keyboard_on_demand;
        d.layer_output = w->screen;
        d.transparent = true;
        out.push_back(std::move(d));
    }
}

void desktop_icons(State& s, veska::Ui& ui) {
    Window& w = *s.win;
    const float z = s.zoom_shown;
    veska::Icon_View_Opts o = grid_opts(w);
    o.label_over = veska::Label_Over::Anything;
    o.place_of = desk_place_of;
    // desk_place_of() gets the state as a bare pointer and reads the current window from it, so
    // s.win must not change while the view is built.
    o.place_user = &s;
    o.on_place = veska::handler_fn(on_placed);
    // Tiles grow with the zoom: at 1.35 they are 140.4 by 151.2.
    o.tile = {104 * z, 112 * z};
    o.flex = 1;
    o.label = "Desktop";
    // The key joins the tag and the window's id, so each screen's icon view has its own. The
    // 32-bit cast keeps the id out of the tag's half.
    veska::Icon_Range r = veska::icon_view(ui, o, (desk_view_tag << 32) | std::uint64_t(std::uint32_t(w.id)));
    // Only the rows in the range the view returns are built, not the whole folder.
    for (std::int64_t i = r.first; i < r.last; ++i) grid_item(s, ui, w, i);
    veska::end(ui);
}

void desktop_view(State& s, veska::Ui_Of<Msg> typed) {
    veska::Ui& ui = *typed.core;
    Window& w = *s.win;
    // Which keys are offered depends on whether any icon is selected.
    for (Shortcut_Row& r : desktop_shortcuts(!w.selection.rows.empty())) veska::shortcut(typed, r.keys, std::move(r.msg));
    veska::Node area = veska::column(ui, {.padding = veska::Space{16.0f}, .align = veska::Align::Stretch, .flex = 1});
    // A right click on the background (the icon view answers for its tiles).
    veska::context_area(ui, area, veska::box_msg(Msg(msg::Context{-1})));
    desktop_icons(s, ui);
    veska::end(ui);
    desktop_menu(s, ui);
    dialogs(s, ui);
    // The id in the key keeps a toast the same element when an earlier one goes away.
    for (const Toast_Item& t : w.toasts)
        veska::toast(ui, t.text, veska::box_msg(Msg(msg::Toast_Done{t.id})),
                     {.tone = t.tone, .key = 0x70A57000'00000000ull + std::uint64_t(t.id)});
}

}  // namespace veska_files
