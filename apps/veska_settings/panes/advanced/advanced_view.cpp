// The Advanced pane's view: the settings folder, its files with their size and age, and what
// to do when a file edited by hand goes wrong.
#include <chrono>
#include <format>

#include "apps/veska_settings/settings.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_settings {

namespace {

using veska::Button_Variant;
using veska::Icon;
using veska::Text_Role;
using veska::Ui;

}  // namespace

// Draws the pane from s.advanced alone: the folder row with its buttons, the file list, and a note
// on editing by hand. It changes no state and reads no folder. Buttons carry messages that
// advanced_update handles, and what those change shows on a later pass. Each section, row, scroll
// and container opened here has to be closed in reverse order.
void advanced_view(State& s, Ui& ui) {
    const Advanced_Pane& p = s.advanced;
    section_open(ui, "The folder underneath", 1);
    // The outcome of the last reload takes the place of the row's description once there is one.
    row_open(s, ui, 2401, "Your settings folder",
             p.adv_note.empty() ? std::string_view("Everything this app writes is a plain text file in here.")
                                : std::string_view(p.adv_note));
    veska::button(ui, "Open folder", veska::box_msg(Msg{Adv_Folder{}}),
                  {.variant = Button_Variant::Ghost, .icon = Icon::Folder_Open, .key = 1});
    veska::button(ui, "Read settings again", veska::box_msg(Msg{Adv_Reload{}}),
                  {.variant = Button_Variant::Ghost, .icon = Icon::Refresh_Cw, .key = 2});
    veska::end(ui);
    section_close(ui);

    section_open(ui, "Files", 2);
    // An empty list alone can't tell a scan still running from a folder without files, so the flag
    // is asked first.
    if (!p.adv_loaded) {
        veska::text(ui, "Looking…", {.role = Text_Role::Caption, .muted = true, .key = 1});
    } else if (p.adv_files.empty()) {
        veska::text(ui, "Nothing here yet — the files appear as you change things.",
                    {.role = Text_Role::Caption, .muted = true, .key = 2});
    } else {
        // One clock reading for every row of the pass.
        const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count();
        veska::scroll(ui, {.align = veska::Align::Stretch, .max_height = 320}, 3);
        for (std::size_t i = 0; i < p.adv_files.size(); ++i) {
            const Conf_File& f = p.adv_files[i];
            // Row ids follow the position in the list: the first file gets 2403, the second 2404.
            // A file's id therefore changes when another is sorted in ahead of it.
            row_open(s, ui, 2403 + int(i), f.name,
                     std::format("{} · changed {}", conf_size_text(f.size), conf_age_text(now, f.changed)));
            // The message holds the position, not the path, so it has to index the same adv_files
            // that advanced_update sees. The label isn't drawn with icon_only but still names the
            // button for accessibility.
            veska::button(ui, "Edit", veska::box_msg(Msg{Adv_Open{int(i)}}),
                          {.variant = Button_Variant::Ghost, .icon = Icon::Pencil, .icon_only = true, .key = 1});
            veska::end(ui);
        }
        veska::end(ui);
    }
    section_close(ui);

    section_open(ui, "If something goes wrong", 3);
    veska::container(ui, {.padding = 12.0f, .align = veska::Align::Stretch}, 1);
    veska::text(ui,
                "A file you edit by hand is read the next time the desktop reads its settings — \"Read settings "
                "again\" above, or Super+Shift+R. Deleting a file puts that part of the desktop back to how it came.",
                {.role = Text_Role::Caption, .muted = true, .max_lines = 3, .key = 1});
    veska::end(ui);
    section_close(ui);
}

}  // namespace veska_settings
