// The dialogs over the main window: the unsaved-changes question, the offer of a safety
// copy left by a run that did not close, and the in-app save dialog.
#include <ctime>
#include <filesystem>
#include <format>

#include "apps/veska_clips/files/files.hpp"
#include "apps/veska_clips/media/media.hpp"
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

// Return in either text field sends the same message as the Save button, so both routes end alike.
// The text in the event goes unused: the fields write to strings in State.
Msg save_here_submitted(const veska::Ev<std::string_view>&) {
    return msg::Save_Here_Done{true};
}

// Indexed by tm_mon, which counts from 0, so the order can't change. The names are fixed English
// and don't follow the locale.
constexpr std::string_view MONTHS[12] = {"January", "February", "March",     "April",   "May",      "June",
                                         "July",    "August",   "September", "October", "November", "December"};

}  // namespace

// Turns seconds since 1970 into local time, or UTC if the local conversion fails, and gives an
// empty string if both fail. An hour of 14, minute 5, day 3, tm_mon 2 and tm_year 125 come out as
// "14:05, 3 March 2025".
std::string copy_time(std::int64_t seconds) {
    const std::time_t t = std::time_t(seconds);
    std::tm tm{};
    if (!localtime_r(&t, &tm) && !gmtime_r(&t, &tm)) return {};
    // Keeps the index inside MONTHS.
    if (tm.tm_mon < 0 || tm.tm_mon > 11) return {};
    // tm_year counts from 1900. It's widened before the addition so that a far-off year can't
    // overflow an int.
    return std::format("{:02}:{:02}, {} {} {}", tm.tm_hour, tm.tm_min, tm.tm_mday, MONTHS[tm.tm_mon],
                       std::int64_t(tm.tm_year) + 1900);
}

// Gives indexes into PLACES rather than the places themselves, because the index is also what
// Save_Here_Place carries and what the button's key is made from.
std::vector<std::size_t> places_shown(std::string_view home) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < std::size(PLACES); ++i) {
        // With an error code passed in, is_directory answers false on failure where it would
        // otherwise throw, so a folder that can't be examined is left out.
        std::error_code ec;
        // A place with no folder of its own skips the disk check and is listed regardless.
        if (!PLACES[i].folder.empty() &&
            !std::filesystem::is_directory(std::format("{}/{}", home, PLACES[i].folder), ec))
            continue;
        out.push_back(i);
    }
    return out;
}

// An id without an entry, or with an empty pointer, counts as not missing; the pointer is tested
// before it's followed.
bool missing(const State& s, std::uint32_t media) {
    const auto it = s.items.find(media);
    return it != s.items.end() && it->second && (it->second->missing || media_lacks_footage(s, media));
}

void notice_view(State& s, Ui& ui, veska::Vec2 size) {
    if (s.notice.empty()) return;
    // Leaves 20 at each side until the strip reaches 720. A window 600 wide gives 560 at x 20; one
    // 1000 wide gives 720 at x 140.
    const float w = std::min(size.x - 40, 720.f);
    veska::container(ui,
                     {.padding = veska::Space{9},
                      .width = w,
                      .bg = ui.tree.theme.color.surface_high,
                      .radius = 10,
                      .offset = {(size.x - w) / 2, size.y - 72}},
                     0x5400);
    veska::text(ui, s.notice, {.key = 1});
    veska::end(ui);
}

// (A row that flexed would grow down the panel's column and stretch the dialog to the
// window's height.)
void buttons_row(Ui& ui, std::uint64_t key) {
    // The row is left open for the caller's buttons, which is why the dialogs here finish with two
    // calls to end: one for the row, one for the dialog.
    veska::container(ui, {.axis = veska::Axis::Row, .gap = veska::Space{8}, .justify = veska::Justify::End}, key);
}

namespace {

void recovery_dialog(State& s, Ui& ui) {
    // Gives way to the unsaved-changes question and to quitting, so two questions don't compete.
    // The entry stays in the list meanwhile.
    const bool open = !s.recovery.empty() && s.pending == Project_Action::None && !s.quitting;
    if (!veska::dialog(ui, open, box(msg::Recover_Later{}), "Bring back your work?",
                       {.dismiss_outside = false, .key = 0x5101}))
        return;
    // Offers one entry at a time, the front one. Recover_Pick says only yes or no, not which
    // entry, so the answer has to be matched to the front of the list.
    const Recovery_Entry& e = s.recovery.front();
    std::string name = "an untitled project";
    if (!e.project.empty()) name = std::format("\u201c{}\u201d", name_less_clips(e.project));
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
    // One dialog serves saving and exporting; this flag changes just the title and the word on the
    // default button.
    const bool project = s.save_here_for == Save_For::Project;
    if (!veska::dialog(ui, s.save_here_open, box(msg::Save_Here_Done{false}),
                       project ? "Save the Project" : "Export To", {.dismiss_outside = false, .key = 0x5102}))
        return;
    if (!s.save_here_message.empty()) veska::text(ui, s.save_here_message, {.key = 1});
    veska::text(ui, "Name", {.size = 12, .key = 2});
    // The field gets a pointer to State's string, and Save_Here_Done carries no text, so what was
    // typed has to be read from State.
    veska::text_input(ui, {.value = &s.save_here_name,
                           .placeholder = "My video",
                           .on_submit = veska::handler_fn(save_here_submitted),
                           .label = "Its name",
                           .key = 3});
    veska::text(ui, "Folder", {.size = 12, .key = 4});
    veska::text_input(ui, {.value = &s.save_here_folder,
                           .on_submit = veska::handler_fn(save_here_submitted),
                           .label = "The folder it goes in",
                           .key = 5});
    veska::container(ui, {.axis = veska::Axis::Row, .gap = veska::Space{4}}, 6);
    // Looks at the disk each time the open dialog is built. Keys come from the place's index, so
    // if place 1 has no folder, place 2 still has key 3.
    for (std::size_t i : places_shown(xdg::env("HOME")))
        veska::button(ui, PLACES[i].label, box(msg::Save_Here_Place{std::int64_t(i)}),
                      {.variant = veska::Button_Variant::Outline,
                       .icon = veska::Icon::Folder,
                       .size = veska::Button_Size::Small,
                       .key = i + 1});
    veska::end(ui);
    if (!s.save_here_problem.empty())
        veska::text(ui, s.save_here_problem, {.color = ui.tree.theme.color.danger, .key = 7});
    buttons_row(ui, 8);
    veska::button(ui, "Cancel", box(msg::Save_Here_Done{false}), {.variant = veska::Button_Variant::Outline, .key = 1});
    veska::button(ui, project ? "Save" : "Choose", box(msg::Save_Here_Done{true}), {.is_default = true, .key = 2});
    veska::end(ui);
    veska::end(ui);
}

}  // namespace

void unsaved_dialog(State& s, Ui& ui) {
    // Dismissing the dialog sends Close_Keep, the same as Cancel, so neither saves nor discards.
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

// Called without conditions: the unsaved, recovery and save dialogs each test State themselves and
// build nothing while closed.
void dialogs_view(State& s, Ui& ui) {
    unsaved_dialog(s, ui);
    recovery_dialog(s, ui);
    save_here_dialog(s, ui);
    space_dialog(s, ui);
    small_dialogs_view(s, ui);
}

}  // namespace veska_clips
