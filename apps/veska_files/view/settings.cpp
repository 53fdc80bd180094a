// The file manager's settings dialog: the view new folders open in, forgetting every
// folder's own view, and thumbnails on network shares.
#include <array>
#include <format>

#include "apps/veska_files/view/view.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_files {

namespace {

// Draws the settings from the app-wide state and sends changes back as messages. The view is
// stored as a number, of which the two-way switch knows two: view_chosen turns position 1 into 2
// and the rest into 0, and settings_dialog turns 2 back into position 1. The two mappings must be
// changed together.
Msg view_chosen(const veska::Ev<std::int64_t>& ev) {
    return Msg(msg::Set_Default_View{ev.value == 1 ? 2 : 0});
}
Msg network_thumbs(const veska::Ev<bool>& ev) {
    return Msg(msg::Set_Thumbs_Network{ev.value});
}

}  // namespace

// Noun, verb and pronoun follow the number together: 1 gives "folder keeps ... its", 3 gives
// "folders keep ... their". Zero has a sentence of its own.
std::string folder_views_words(std::size_t n) {
    if (n == 0) return "No folder keeps a view of its own.";
    const bool one = n == 1;
    return std::format("{} folder{} keep{} a view of {} own.", n, one ? "" : "s", one ? "s" : "", one ? "its" : "their");
}

void settings_dialog(State& s, veska::Ui& ui, bool open) {
    // One message serves both ways out, dismissing the dialog and pressing Close.
    const veska::Msg_Box close = veska::box_msg(Msg(msg::Settings_Close{}));
    if (!veska::dialog(ui, open, close, "Settings", {.width = 460, .key = 0x5E77'0017})) return;
    veska::column(ui, {.gap = veska::Space_Token::md, .align = veska::Align::Stretch}, 1);
    veska::text(ui, "New folders open in", {.role = veska::Text_Role::Label, .key = 1});
    static constexpr std::array<std::string_view, 2> views = {"List", "Icons"};
    // A stored value other than 2 is shown as List, so a 1 would be too.
    veska::segmented(ui, s.default_view == 2 ? 1 : 0, views, veska::handler_fn(view_chosen),
                     {.label = "Default view", .flex = 1, .key = 2});
    veska::row(ui, {.gap = veska::Space_Token::sm, .align = veska::Align::Center}, 3);
    veska::text(ui, folder_views_words(s.folder_views.size()),
                {.role = veska::Text_Role::Caption, .muted = true, .flex = 1, .key = 1});
    // Disabled in the same case in which the text beside it says that no folder has a view of its
    // own.
    veska::button(ui, "Reset all folders", veska::box_msg(Msg(msg::Reset_Folder_Views{})),
                  {.variant = veska::Button_Variant::Ghost, .disabled = s.folder_views.empty(), .key = 2});
    veska::end(ui);
    veska::separator(ui);
    veska::checkbox(ui, s.thumbs_network, "Show thumbnails on network shares", veska::handler_fn(network_thumbs),
                    {.key = 4});
    veska::text(ui, "Making them fetches each picture over the network, which can be slow on a big share.",
                {.role = veska::Text_Role::Caption, .muted = true, .key = 5});
    veska::end(ui);
    // The column has ended, so this row belongs to the dialog itself; its key 3 has another parent
    // than the row with key 3 above.
    veska::row(ui, {.gap = veska::Space_Token::sm, .justify = veska::Justify::End}, 3);
    veska::button(ui, "Close", close, {.variant = veska::Button_Variant::Primary, .is_default = true, .key = 1});
    veska::end(ui);
    veska::end(ui);
}

}  // namespace veska_files
