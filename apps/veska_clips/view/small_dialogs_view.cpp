// The small dialogs over the main window: a track's name, volume and ducking; a marker's
// name; the previous versions of the project file.
#include <algorithm>
#include <format>

#include "apps/veska_clips/view/view.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/tree.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_clips {

namespace {

using veska::Ui;

// Each function builds one dialog afresh from State and opens it by a condition it reads there.
// Apart from the two text inputs, which are handed pointers to State's own strings, the widgets
// change nothing themselves: they send messages, and the next build shows the outcome. Buttons
// carry a finished message, while inputs, the slider and the toggle need the small handlers below
// to turn an event into one. When dialog() returns true, the function must close each container it
// opened, with end(), innermost first and the dialog last.
Msg track_close(const veska::Ev<std::string_view>&) {
    return msg::Track_Close{};
}
Msg track_volume(const veska::Ev<float>& e) {
    return msg::Track_Volume{e.value};
}
// Drops the event's value, since the commit message has no room for one; the level itself travels
// in Track_Volume.
Msg volume_commit(const veska::Ev<float>&) {
    return msg::Fx_Commit{};
}
Msg track_duck(const veska::Ev<bool>& e) {
    return msg::Track_Duck{e.value};
}
// Enter in the field sends the same message as the Save button, with true for keep.
Msg marker_save(const veska::Ev<std::string_view>&) {
    return msg::Marker_Name_Done{true};
}

// Shows the track whose id is in s.track_menu; an id that matches no track leaves the dialog
// closed. The early return also guards every t-> below. Dismissing, Enter and Done all send
// Track_Close, so no way out of here is marked as a cancel.
void track_dialog(State& s, Ui& ui) {
    const videocore::Track* t = videocore::find_track(s.project, s.track_menu);
    if (!veska::dialog(ui, t != nullptr, box(msg::Track_Close{}), "Track", {.width = 380, .key = 0x5120})) return;
    veska::text(ui, "Name", {.size = 12, .key = 1});
    veska::text_input(ui, {.value = &s.track_name,
                           .on_submit = veska::handler_fn<Msg>(track_close),
                           .label = "The track's name",
                           .focus = true,
                           .key = 2});
    // Keys 3 to 6 belong to audio tracks alone. Other kinds skip them, and the buttons row keeps
    // key 7 either way.
    if (t->kind == videocore::Track_Kind::Audio) {
        // The plus flag writes the sign of a boost too: 3 reads "+3.0 dB" and 0 reads "+0.0 dB".
        veska::text(ui, std::format("Volume: {:+.1f} dB", t->volume_db), {.size = 12, .key = 3});
        veska::slider(ui, t->volume_db, -30, 12, veska::handler_fn<Msg>(track_volume),
                      {.step = 0.5f, .label = "Volume", .on_commit = veska::handler_fn<Msg>(volume_commit), .key = 4});
        veska::row(ui, {.align = veska::Align::Center}, 5);
        veska::toggle(ui, t->duck, "Quieter when people talk", veska::handler_fn<Msg>(track_duck), {.key = 1});
        veska::end(ui);
        veska::text(ui, "For music: it goes down while the other tracks have talking on them, and back up after.",
                    {.size = 11, .muted = true, .key = 6});
    }
    // The count includes this track, so 1 means it is the last of its kind. With two video tracks
    // and one audio track, Remove is disabled for the audio track and enabled for both video ones.
    const auto same_kind =
        std::ranges::count_if(*s.project.tracks, [&](const videocore::Track& o) { return o.kind == t->kind; });
    buttons_row(ui, 7);
    // The label takes the name from the project's track, not from the text being edited in
    // s.track_name.
    veska::button(ui, std::format("Remove {}", t->name), box(msg::Remove_Track{t->id}),
                  {.variant = veska::Button_Variant::Outline, .disabled = same_kind <= 1, .key = 1});
    veska::button(ui, "Done", box(msg::Track_Close{}), {.is_default = true, .key = 2});
    // Closes the buttons row; the next end() closes the dialog.
    veska::end(ui);
    veska::end(ui);
}

// A marker_naming of 0 means no marker is being named. The message carries only keep or drop, not
// the text, which stays in s.marker_text. Cancel and dismissing send false, Save and Enter send
// true.
void marker_dialog(State& s, Ui& ui) {
    if (!veska::dialog(ui, s.marker_naming != 0, box(msg::Marker_Name_Done{false}), "Name the Marker",
                       {.width = 420, .key = 0x5121}))
        return;
    veska::text_input(ui, {.value = &s.marker_text,
                           .placeholder = "Boss fight",
                           .on_submit = veska::handler_fn<Msg>(marker_save),
                           .label = "The marker's name",
                           .focus = true,
                           .key = 1});
    veska::text(ui,
                "A marker with a name is a chapter: exporting writes the chapters beside the video, ready to paste "
                "into YouTube's description. Leave it empty for just a marker.",
                {.size = 12, .muted = true, .key = 2});
    buttons_row(ui, 3);
    veska::button(ui, "Cancel", box(msg::Marker_Name_Done{false}), {.variant = veska::Button_Variant::Outline, .key = 1});
    veska::button(ui, "Save", box(msg::Marker_Name_Done{true}), {.is_default = true, .key = 2});
    veska::end(ui);
    veska::end(ui);
}

// The Open buttons name a version by its index in s.versions, so the list must keep its order
// between the build and the handling of the click. The Close row sits outside both branches, and
// so is there for an empty list too.
void versions_dialog(State& s, Ui& ui) {
    if (!veska::dialog(ui, s.versions_open, box(msg::Versions_Close{}), "Previous Versions",
                       {.width = 480, .key = 0x5122}))
        return;
    if (s.versions.empty()) {
        veska::text(ui, "None yet. Each time you save, the version it replaces is kept here (the last 20).",
                    {.key = 1});
    } else {
        veska::text(ui,
                    "Each time you save, the version it replaces is kept here (the last 20). Open one to look at it: "
                    "it's only kept if you save it.",
                    {.size = 12, .muted = true, .key = 2});
        veska::scroll(ui, {.gap = veska::Space{8}, .max_height = 360}, 3);
        for (std::size_t i = 0; i < s.versions.size(); ++i) {
            const Version_Entry& v = s.versions[i];
            // Keys follow the position in the list, starting from 1.
            veska::row(ui, {.gap = veska::Space{8}, .align = veska::Align::Center}, i + 1);
            veska::column(ui, {.flex = 1}, 1);
            veska::text(ui, v.when, {.weight = veska::Font_Weight::Semibold, .key = 1});
            veska::text(ui, v.detail, {.size = 12, .muted = true, .key = 2});
            veska::end(ui);
            // Only the first entry gets the filled style and the default role, so the dialog never
            // has two default buttons.
            veska::button(ui, "Open", box(msg::Version_Pick{std::int64_t(i)}),
                          {.variant = i == 0 ? veska::Button_Variant::Primary : veska::Button_Variant::Outline,
                           .is_default = i == 0,
                           .key = 2});
            veska::end(ui);
        }
        veska::end(ui);
    }
    buttons_row(ui, 4);
    veska::button(ui, "Close", box(msg::Versions_Close{}), {.variant = veska::Button_Variant::Outline, .key = 1});
    veska::end(ui);
    veska::end(ui);
}

}  // namespace

// Calls all three on every build, open or not, because each passes its own open flag to dialog().
void small_dialogs_view(State& s, Ui& ui) {
    track_dialog(s, ui);
    marker_dialog(s, ui);
    versions_dialog(s, ui);
}

}  // namespace veska_clips
