/*
 * Shows a bar button with a popover that switches a workspace between floating and tiling and
 * picks its layout. Clicks become Tiling_Event messages; tiling_update turns them into a job that
 * sends at most one command to the compositor and then reads the workspace list back. The view
 * draws from that list only, so a change shows once the compositor has reported it. Each job
 * carries a generation number, which keeps an older answer from replacing a newer one and tells
 * when a command's answer is in.
 */
#include "apps/tanvo_shell/overview/tiling.hpp"

#include <yyjson.h>

#include <cstdio>

#include "apps/compipc/compipc.hpp"
#include "apps/tanvo_shell/bars/bars.hpp"
#include "apps/tanvo_shell/bars/lanes.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace tanvo_shell {

// The first string is the word the compositor uses, sent in commands and compared with its
// replies. The position matters as well: the layout control reports an index into this array, and
// tiling_view copies exactly four entries.
const std::array<Tiling_Mode, 4> tiling_modes = {{
    {"master", "Master", veska::Icon::Panel_Left, "One main window, with the rest stacked beside it."},
    {"grid", "Grid", veska::Icon::Layout_Grid, "Every window in an even grid."},
    {"columns", "Columns", veska::Icon::Columns_3, "Every window a column of its own."},
    {"monocle", "Monocle", veska::Icon::Maximize, "One window at a time, filling the screen."},
}};

namespace {

// Gives an empty view for a missing or non-string value. The view points into the JSON document
// and ends with yyjson_doc_free.
std::string_view str_of(yyjson_val* v) {
    return yyjson_is_str(v) ? std::string_view(yyjson_get_str(v), yyjson_get_len(v)) : std::string_view();
}

// Gives -1 for a mode that isn't in the table, which the view shows as no layout selected.
int mode_index(const Tiling_Workspace& w) {
    for (std::size_t i = 0; i < tiling_modes.size(); ++i)
        if (tiling_modes[i].name == w.tile_mode) return int(i);
    return -1;
}

}  // namespace

// Appends to `out` and leaves it as it was when the text isn't JSON or its root isn't an array. A
// missing or mistyped flag reads as false, and a bad "num" keeps the field's default.
void tiling_parse(std::string_view json, Tiling_Result& out) {
    yyjson_doc* doc = yyjson_read(json.data(), json.size(), 0);
    if (!doc) return;
    yyjson_val* root = yyjson_doc_get_root(doc);
    std::size_t i, n;
    yyjson_val* o;
    if (yyjson_is_arr(root)) yyjson_arr_foreach(root, i, n, o) {
            if (!yyjson_is_obj(o)) continue;
            Tiling_Workspace& w = out.workspaces.emplace_back();
            yyjson_val* num = yyjson_obj_get(o, "num");
            if (yyjson_is_int(num)) w.num = int(yyjson_get_int(num));
            w.name = str_of(yyjson_obj_get(o, "name"));
            w.focused = yyjson_get_bool(yyjson_obj_get(o, "focused"));
            w.visible = yyjson_get_bool(yyjson_obj_get(o, "visible"));
            w.tiling = yyjson_get_bool(yyjson_obj_get(o, "tiling"));
            w.tile_mode = str_of(yyjson_obj_get(o, "tile_mode"));
            w.output = str_of(yyjson_obj_get(o, "output"));
        }
    yyjson_doc_free(doc);
}

// The command goes first and the list is read after it, so the list can already hold the change. A
// refused command is logged and the list is read all the same.
void tiling_work(veska::Job& job) {
    std::unique_ptr<Tiling_Job> j = veska::job_take<Tiling_Job>(job);
    if (!j) return;
    if (!j->command.empty()) {
        // Taken only when the compositor says it succeeded, not on any answer at all.
        auto conn = compipc::connect();
        bool taken = conn && compipc::command(*conn, j->command).has_value();
        if (!taken) std::fputs("tanvo-shell: the compositor didn't take a tiling change\n", stderr);
    }
    auto result = std::make_shared<Tiling_Result>();
    if (auto reply = compipc::request(comp::ZVO_MSG_GET_WORKSPACES)) tiling_parse(*reply, *result);
    // Posted even when the request failed and the list is empty. Without an answer tiling_pending
    // would stay set and the controls would stay disabled.
    veska::job_post(job, Msg{Tiling_Loaded{j->gen, std::move(result)}});
}

// An empty command only reloads the list. Otherwise the new generation is also kept as pending,
// which blocks further changes until an answer of that generation or a later one arrives.
veska::Cmd<Msg> tiling_load(State& s, std::string_view command) {
    ++s.tiling_last_gen;
    if (!command.empty()) s.tiling_pending = s.tiling_last_gen;
    return veska::job<Msg>(tiling_work, Tiling_Job{s.tiling_last_gen, std::string(command)}, {});
}

// Prefers the workspace visible on the surface's own screen, then the focused one, then the first
// in the list; null when nothing is loaded or the list is empty. The pointer goes into
// s.tiling_loaded, so it must not be kept past the next load.
const Tiling_Workspace* tiling_current(const State& s, std::uint64_t surface, std::span<const veska::Screen> screens) {
    if (!s.tiling_loaded || s.tiling_loaded->workspaces.empty()) return nullptr;
    const auto& list = s.tiling_loaded->workspaces;
    auto place = bar_of_surface(s, surface, screens);
    if (place && !place->screen.empty())
        for (const Tiling_Workspace& w : list)
            if (w.visible && std::string_view(w.output) == place->screen) return &w;
    for (const Tiling_Workspace& w : list)
        if (w.focused) return &w;
    return &list.front();
}

veska::Cmd<Msg> tiling_update(State& s, const Tiling_Event& e, std::uint64_t from,
                              std::span<const veska::Screen> screens) {
    switch (e.kind) {
        case Tiling_Kind::Toggle:
            // A click on another bar moves the popover there and reloads the list; only a second
            // click on the same bar closes it. The raised generation gives the new popover its own
            // keys.
            if (s.tiling_surface != from) {
                s.tiling_surface = from;
                ++s.tiling_gen;
                return tiling_load(s, "");
            }
            s.tiling_surface = 0;
            return {};
        case Tiling_Kind::Close:
            s.tiling_surface = 0;
            return {};
        case Tiling_Kind::Set_Tiling: {
            const Tiling_Workspace* w = tiling_current(s, s.tiling_surface, screens);
            // Nothing is sent while a change is pending or when the workspace is already in the
            // wanted state. Switching workspace 3 on sends "ws-layout 3 tiling".
            if (!w || s.tiling_pending || w->tiling == e.on) return {};
            return tiling_load(s, "ws-layout " + std::to_string(w->num) + (e.on ? " tiling" : " floating"));
        }
        case Tiling_Kind::Set_Mode: {
            const Tiling_Workspace* w = tiling_current(s, s.tiling_surface, screens);
            // The sign is checked before the cast, since a negative index would turn into a huge
            // unsigned one.
            if (!w || s.tiling_pending || e.index < 0 || std::size_t(e.index) >= tiling_modes.size()) return {};
            std::string_view name = tiling_modes[std::size_t(e.index)].name;
            // Only a workspace that already tiles in this mode is skipped. A floating one still
            // gets the command, even if its stored mode has the same name.
            if (w->tiling && w->tile_mode == name) return {};
            return tiling_load(s, "ws-tile-mode " + std::to_string(w->num) + " " + std::string(name));
        }
    }
    return {};
}

veska::Cmd<Msg> tiling_update(State& s, Tiling_Loaded& m) {
    if (!m.result) return {};
    // Jobs may finish out of order: once generation 6 is loaded, a late 5 is dropped.
    if (!s.tiling_loaded || m.gen >= s.tiling_loaded_gen) {
        s.tiling_loaded = std::move(m.result);
        s.tiling_loaded_gen = m.gen;
    }
    // With 5 pending, an answer of generation 4 was asked for before the command, so it leaves the
    // controls held; 5 or later frees them.
    if (s.tiling_pending && m.gen >= s.tiling_pending) s.tiling_pending = 0;
    return {};
}

namespace {

Msg tiling_on_switch(const veska::Ev<bool>& ev) {
    return Tiling_Event{.kind = Tiling_Kind::Set_Tiling, .on = ev.value};
}
Msg tiling_on_mode(const veska::Ev<std::int64_t>& ev) {
    return Tiling_Event{.kind = Tiling_Kind::Set_Mode, .index = int(ev.value)};
}

}  // namespace

// The button is built on each bar, the popover only on the surface that opened it. `key`
// identifies the button, and the popover's nodes use keys derived from it.
void tiling_view(State& s, veska::Ui& ui, const panelconf::Bar& bar, std::uint64_t key, const veska::Msg_Box& context) {
    const Tiling_Workspace* cur = tiling_current(s, ui.surface_tag);
    const int mode = cur && cur->tiling ? mode_index(*cur) : -1;
    const bool open = s.tiling_surface == ui.surface_tag;
    veska::Node b = veska::button(ui, "Tiling", veska::box_msg(Msg{Tiling_Event{.kind = Tiling_Kind::Toggle}}),
                                  {.variant = veska::Button_Variant::Ghost,
                                   .icon = cur && cur->tiling ? veska::Icon::Layout_Grid : veska::Icon::App_Window,
                                   .icon_only = true,
                                   .pressed = open,
                                   .on_context = context,
                                   .key = key});
    std::string describe = "windows float";
    if (cur && cur->tiling) {
        describe = "windows tile";
        if (mode >= 0) {
            std::string label(tiling_modes[std::size_t(mode)].label);
            // The cast matters because std::tolower is undefined for negative char values.
            for (char& c : label) c = char(std::tolower(static_cast<unsigned char>(c)));
            describe += ", " + label;
        }
    }
    veska::set_describe(ui.tree, b, describe);
    // The shifted generation changes the key with each opening, while the low bits stay free for
    // the small numbers that tell the nodes below apart.
    const std::uint64_t pk = key ^ (s.tiling_gen << 40);
    if (!open || !veska::popover(ui, b, true, veska::box_msg(Msg{Tiling_Event{.kind = Tiling_Kind::Close}}),
                                 {.placement = popup_side(bar.edge), .key = pk}))
        return;
    // 340 less the padding of 14 on both sides leaves 312, the width given to the layout control.
    veska::container(ui, {.gap = 12.0f, .padding = 14.0f, .width = 340}, pk ^ 1);
    if (cur) {
        // Disables both controls for as long as tiling_update would ignore them.
        const bool held = s.tiling_pending != 0;
        veska::container(ui, {.axis = veska::Axis::Row, .gap = 12.0f, .align = veska::Align::Center}, pk ^ 2);
        veska::container(ui, {.gap = 2.0f, .flex = 1}, pk ^ 3);
        veska::text(ui, "Tile windows",
                    {.role = veska::Text_Role::Label, .weight = veska::Font_Weight::Semibold, .key = pk ^ 4});
        std::string ws = "Workspace " + (cur->name.empty() ? std::to_string(cur->num) : std::string(cur->name));
        veska::text(ui, ws, {.role = veska::Text_Role::Caption, .muted = true, .key = pk ^ 5});
        veska::end(ui);
        veska::toggle(ui, cur->tiling, "Tile windows", veska::handler_fn(tiling_on_switch),
                      {.disabled = held, .hide_label = true, .key = pk ^ 6});
        veska::end(ui);
        std::array<std::string_view, 4> labels{};
        std::array<veska::Icon, 4> icons{};
        for (std::size_t i = 0; i < 4; ++i) labels[i] = tiling_modes[i].label, icons[i] = tiling_modes[i].icon;
        veska::segmented(ui, mode, labels, veska::handler_fn(tiling_on_mode),
                         {.icons = icons, .label = "Layout", .width = 312, .disabled = held, .key = pk ^ 7});
        // The fixed height keeps the popover from changing size when the description goes from one
        // line to two.
        veska::container(ui, {.height = 34}, pk ^ 8);
        veska::text(ui,
                    mode >= 0 ? tiling_modes[std::size_t(mode)].description
                              : std::string_view("Windows stay where you put them. Pick a layout to arrange them."),
                    {.role = veska::Text_Role::Caption,
                     .muted = true,
                     .ellipsis = veska::Ellipsis::End,
                     .max_lines = 2,
                     .key = pk ^ 9});
        veska::end(ui);
    } else {
        veska::text(ui, "Tiling", {.role = veska::Text_Role::Title, .key = pk ^ 10});
        veska::text(ui, "The compositor hasn't said which workspace this screen shows.",
                    {.role = veska::Text_Role::Caption, .muted = true, .key = pk ^ 11});
    }
    // Closes the column, then the popover. The early return above comes before either is open.
    veska::end(ui);
    veska::end(ui);
}

}  // namespace tanvo_shell
