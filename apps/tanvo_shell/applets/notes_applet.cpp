/*
 * Runs the notes popover, which is open on one surface at a time: notes_surface in State holds
 * that surface's tag, or 0 while it is closed. notes_view draws the button and popover and puts
 * Notes_Event messages on the widgets; notes_update answers them by changing that tag or launching
 * the notes program. The stuck notes are read from meta.conf when the popover opens, so notes_view
 * draws from memory and doesn't touch the file.
 */
#include "apps/tanvo_shell/applets/notes_applet.hpp"

#include <cstdlib>

#include "apps/conf/conf.hpp"
#include "apps/notestore/notestore.hpp"
#include "apps/tanvo_shell/bars/lanes.hpp"
#include "apps/tanvo_shell/core/launch.hpp"
#include "sys/files/small_file.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace tanvo_shell {

std::vector<Stuck_Note> notes_stuck(std::string_view meta) {
    std::vector<Stuck_Note> out;
    // Anything other than Stick::Desktop is described as floating, so a further Stick value would
    // get that text too.
    for (auto& [stem, stick] : notestore::stuck_notes(meta))
        out.push_back({std::move(stem), stick == notestore::Stick::Desktop ? "on the desktop" : "floating"});
    return out;
}

// The stem goes in whole, quoted for the shell: a note named "it's" is that note.
std::string notes_open_cmd(std::string_view stem) {
    return "tanvo-notes --note " + shell_quote(stem);
}

veska::Cmd<Msg> notes_update(State& s, const Notes_Event& e) {
    switch (e.kind) {
        case Notes_Kind::Toggle:
            // A toggle from the surface that has the popover closes it; from another surface it
            // moves there. With 3 stored, an event tagged 3 stores 0 and one tagged 5 stores 5.
            if (s.notes_surface == e.tag) {
                s.notes_surface = 0;
                return {};
            }
            s.notes_surface = e.tag;
            if (e.tag) {
                bool ok = false;
                std::string text = files::read_small_file(s.notes_dir + "/meta.conf", conf::settings_file_max, &ok);
                // The list is replaced even when the read fails, so notes from an earlier opening
                // don't linger; an empty list hides the whole section in notes_view.
                s.notes = ok ? notes_stuck(text) : std::vector<Stuck_Note>{};
            }
            return {};
        case Notes_Kind::Close:
            s.notes_surface = 0;
            return {};
        case Notes_Kind::New:
            s.notes_surface = 0;
            return launch("tanvo-notes --new");
        case Notes_Kind::Open:
            s.notes_surface = 0;
            return launch("tanvo-notes");
        case Notes_Kind::Open_Note:
            s.notes_surface = 0;
            return launch(notes_open_cmd(e.stem));
    }
    return {};
}

namespace {

veska::Msg_Box notes_msg(Notes_Kind k, std::uint64_t tag = 0, std::string stem = {}) {
    return veska::box_msg(Msg{Notes_Event{k, std::move(stem), tag}});
}

}  // namespace

void notes_view(State& s, veska::Ui& ui, const panelconf::Bar& bar, std::uint64_t key) {
    // Tag 0 stands for closed, so a surface whose own tag is 0 never counts as open.
    const bool open = s.notes_surface != 0 && s.notes_surface == ui.surface_tag;
    veska::Node b = veska::button(ui, "Notes", notes_msg(Notes_Kind::Toggle, ui.surface_tag),
                                  {.variant = veska::Button_Variant::Ghost,
                                   .icon = veska::Icon::File_Text,
                                   .icon_only = true,
                                   .pressed = open,
                                   .key = key});
    veska::set_describe(ui.tree, b, "new notes, and the ones stuck to your screens");
    const std::uint64_t pk = key ^ 0x6e6f746573000000u;
    if (!open || !veska::popover(ui, b, true, notes_msg(Notes_Kind::Close),
                                 {.placement = popup_side(bar.edge), .min_width = 260, .key = pk}))
        return;
    veska::container(ui, {.gap = 4.0f, .padding = 8.0f, .width = 260}, pk ^ 1);
    veska::button(ui, "New note", notes_msg(Notes_Kind::New),
                  {.variant = veska::Button_Variant::Ghost, .icon = veska::Icon::Plus, .key = pk ^ 2});
    veska::button(ui, "Open Notes", notes_msg(Notes_Kind::Open),
                  {.variant = veska::Button_Variant::Ghost, .icon = veska::Icon::File_Text, .key = pk ^ 3});
    if (!s.notes.empty()) {
        veska::separator(ui, pk ^ 4);
        veska::text(ui, "Stuck to your screens", {.role = veska::Text_Role::Caption, .muted = true, .key = pk ^ 5});
        std::uint64_t i = 0;
        for (const Stuck_Note& n : s.notes) {
            // Counting from 1 keeps i << 16 apart from the small constants 1 to 5 in the other
            // keys: the first note gets pk ^ 0x10000, the second pk ^ 0x20000.
            ++i;
            veska::Node nb = veska::button(
                ui, n.stem, notes_msg(Notes_Kind::Open_Note, 0, n.stem),
                {.variant = veska::Button_Variant::Ghost, .icon = veska::Icon::Circle_Dot, .key = pk ^ (i << 16)});
            veska::set_describe(ui.tree, nb, n.where);
        }
    }
    veska::end(ui);
    veska::end(ui);
}

}  // namespace tanvo_shell
