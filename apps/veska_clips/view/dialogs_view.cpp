// The dialogs over the main window: the unsaved-changes question, the offer of a safety
// copy left by a run that did not close, and the in-app save dialog.
#include <ctime>
#include <filesystem>
#include <format>

#include "apps/veska_clips/files/files.hpp"
#include "apps/veska_clips/view/view.hpp"
#include "sys/xdg/folders/folders.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/tree.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_clips {

namespace {

using veska::Ui;

veska::Msg_Box box(Msg m) {
    return veska::box_msg(std::move(m));
}

Msg save_here_submitted(const veska::Ev<std::string_view>&) {
    return msg::Save_Here_Done{true};
}

// A safety copy's local time: "14:05, 3 Mar 2026".
std::string copy_time(std::int64_t seconds) {
    const std::time_t t = std::time_t(seconds);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) gmtime_r(&t, &tm);
    return std::format("{:02}:{:02}, {} {} {}", tm.tm_hour, tm.tm_min, tm.tm_mday, month_abbrev(tm.tm_mon + 1),
                       tm.tm_year + 1900);
}

// The buttons along the panel's foot, to its end. (A row that flexed would grow down the
// panel's column and stretch the dialog to the window's height.)
void buttons_row(Ui& ui, std::uint64_t key) {
    veska::container(ui, {.axis = veska::Axis::Row, .gap = veska::Space{8}, .justify = veska::Justify::End}, key);
}

void recovery_dialog(State& s, Ui& ui) {
    const bool open = !s.recovery.empty() && s.pending == Project_Action::None && !s.quitting;
    if (!veska::dialog(ui, open, box(msg::Recover_Later{}), "Bring back your work?",
                       {.dismiss_outside = false, .key = 0x5101}))
        return;
    const Recovery_Entry& e = s.recovery.front();
    std::string name = "an untitled project";
    if (!e.project.empty()) name = std::format("\u201c{}\u201d", name_less_clips(e.project));
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    veska::text(
        ui, std::format("Clips closed before {} was saved. It has a safety copy from {}.", name, copy_time(e.saved_at)),
        {.key = 1});
    buttons_row(ui, 2);
    veska::button(ui, "Throw It Away", box(msg::Recover_Pick{false}),
                  {.variant = veska::Button_Variant::Danger, .key = 1});
    veska::button(ui, "Bring It Back", box(msg::Recover_Pick{true}), {.is_default = true, .key = 2});
    veska::end(ui);
    veska::end(ui);
}

void save_here_dialog(State& s, Ui& ui) {
    const bool project = s.save_here_for == Save_For::Project;
    if (!veska::dialog(ui, s.save_here_open, box(msg::Save_Here_Done{false}),
                       project ? "Save the Project" : "Export To", {.dismiss_outside = false, .key = 0x5102}))
        return;
    if (!s.save_here_message.empty()) veska::text(ui, s.save_here_message, {.muted = true, .key = 1});
    veska::text(ui, "Name", {.key = 2});
    veska::text_input(ui, {.value = &s.save_here_name,
                           .placeholder = "My video",
                           .on_submit = veska::handler_fn(save_here_submitted),
                           .label = "Its name",
                           .key = 3});
    veska::text(ui, "Folder", {.key = 4});
    veska::text_input(ui, {.value = &s.save_here_folder,
                           .on_submit = veska::handler_fn(save_here_submitted),
                           .label = "The folder it goes in",
                           .key = 5});
    veska::container(ui, {.axis = veska::Axis::Row, .gap = veska::Space{6}}, 6);
    const std::string home = xdg::env("HOME");
    for (std::size_t i = 0; i < 4; ++i) {
        std::error_code ec;
        const std::string folder = PLACES[i].folder.empty() ? home : home + "/" + std::string(PLACES[i].folder);
        if (home.empty() || !std::filesystem::is_directory(folder, ec)) continue;
        veska::button(ui, PLACES[i].label, box(msg::Save_Here_Place{std::int64_t(i)}),
                      {.variant = veska::Button_Variant::Outline, .size = veska::Button_Size::Small, .key = i + 1});
    }
    veska::end(ui);
    if (!s.save_here_problem.empty()) veska::text(ui, s.save_here_problem, {.key = 7});
    buttons_row(ui, 8);
    veska::button(ui, "Cancel", box(msg::Save_Here_Done{false}), {.variant = veska::Button_Variant::Outline, .key = 1});
    veska::button(ui, project ? "Save" : "Choose", box(msg::Save_Here_Done{true}), {.is_default = true, .key = 2});
    veska::end(ui);
    veska::end(ui);
}

}  // namespace

void unsaved_dialog(State& s, Ui& ui) {
    if (!veska::dialog(ui, s.pending != Project_Action::None, box(msg::Close_Keep{}), "Save the changes first?",
                       {.width = 0, .dismiss_outside = false, .key = 0x5100}))
        return;
    veska::text(ui, std::format("\u201c{}\u201d has changes that haven't been saved.", project_name(s)), {.key = 1});
    buttons_row(ui, 2);
    veska::button(ui, "Don't Save", box(msg::Close_Discard{}), {.variant = veska::Button_Variant(3), .key = 1});
    veska::button(ui, "Cancel", box(msg::Close_Keep{}), {.variant = veska::Button_Variant(2), .key = 2});
    veska::button(ui, "Save", box(msg::Close_Save{}),
                  {.variant = veska::Button_Variant(0), .is_default = true, .key = 3});
    veska::end(ui);
    veska::end(ui);
}

void dialogs_view(State& s, Ui& ui) {
    unsaved_dialog(s, ui);
    recovery_dialog(s, ui);
    save_here_dialog(s, ui);
}

}  // namespace veska_clips
