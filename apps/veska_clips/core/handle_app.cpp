// The dispatcher's handling of notices, the status of background work,
// and the small switches of the views (help, palette, full screen, bin tabs).
#include <algorithm>

#include "apps/veska_clips/compose/preview.hpp"
#include "apps/veska_clips/core/dispatch.hpp"
#include "apps/veska_clips/export/export.hpp"
#include "apps/veska_clips/files/files.hpp"
#include "apps/veska_clips/sounds/sounds.hpp"
#include "apps/veska_clips/track/track.hpp"

namespace veska_clips::handle {

// Handles messages that mostly set a few fields of the state: notices, dialogs, tabs, full screen
// and the progress of background jobs. update_msg picks the overload by the message's type, and
// the Cmd returned is the work that should follow, empty when there is none. Answers from
// background work may come late, so several handlers compare a serial, a list or a clip with the
// present state before they take them.
Cmd on(State& s, msg::Bin_Pick& m) {
    s.bin_pick = m.media;
    return {};
}
Cmd on(State& s, msg::Space_Close&) {
    // Clearing the measuring flag too keeps a result still on its way from opening the dialog
    // again.
    s.space_open = s.space_measuring = false;
    return {};
}
Cmd on(State& s, msg::Space_Sized& m) {
    s.space_total = m.total;
    s.space_freeable = m.freeable;
    s.space_sized = true;
    // The sizes are stored in any case, but the dialog opens just when someone is still waiting
    // for them.
    if (s.space_measuring) {
        s.space_open = true;
        s.space_measuring = false;
    }
    return {};
}
Cmd on(State& s, msg::Space_Tidied& m) {
    s.space_tidied = m.freed;
    return {};
}
Cmd on(State& s, msg::Report_Close&) {
    s.report_open = false;
    return {};
}
Cmd on(State& s, msg::Report_Details& m) {
    s.report_details = m.on;
    return {};
}
Cmd on(State& s, msg::Recent_Found& m) {
    // An answer for a list that has changed since is dropped. The message isn't needed afterwards,
    // so its result is moved out.
    if (m.list == s.recent) s.recent_there = std::move(m.there);
    return {};
}
Cmd on(State&, msg::Nothing&) {
    return {};
}
Cmd on(State& s, msg::Frame_Ready&) {
    s.redraw = true;
    return {};
}
Cmd on(State& s, msg::Gpu_Reset&) {
    // The running export's canvases and shaders went with the device: made again at its
    // next frame (a read-back in flight that comes back failed stops it with its report).
    if (s.export_job) export_frames_free(*s.export_job, true);
    return gpu_reset(s);
}
Cmd on(State& s, msg::Notice_Gone& m) {
    // If notice 6 has replaced notice 5, the end of 5 must not clear it.
    if (m.serial == s.notice_serial) s.notice.clear();
    return {};
}
Cmd on(State& s, msg::Export_Free& m) {
    if (s.export_open) s.export_free = m.bytes;
    return {};
}
Cmd on(State& s, msg::Export_Close&) {
    s.export_open = false;
    s.export_dest.clear();
    return {};
}
Cmd on(State& s, msg::Export_Reveal&) {
    if (s.last_export.empty()) return {};
    return veska::reveal_path<Msg>(s.last_export);
}
Cmd on(State& s, msg::Export_Reveal_Done&) {
    s.last_export.clear();
    return {};
}
Cmd on(State& s, msg::Export_Part& m) {
    s.export_part = m.choice == 1;
    return {};
}
Cmd on(State& s, msg::Export_Loud& m) {
    s.export_loud = m.on;
    return {};
}
Cmd on(State& s, msg::Export_Pick& m) {
    s.export_as = m.preset;
    // Comes after the new preset is set, so that gif_part sees it.
    gif_part(s);
    return {};
}
Cmd on(State& s, msg::Full_Toggle&) {
    s.full = !s.full;
    // Leaving full screen resets full_entered, so the next entry starts afresh.
    if (!s.full) s.full_entered = false;
    s.full_moved = mono_ns();
    return {};
}
Cmd on(State& s, msg::Full_Moved&) {
    s.full_moved = mono_ns();
    return {};
}
Cmd on(State& s, msg::Bin_Tab_Pick& m) {
    // Clamped before narrowing: 300 becomes 2, where the bare cast would give 44.
    s.bin_tab = std::uint8_t(std::clamp(m.tab, 0, 2));
    // Opening tab 1 searches while there are no results, so going back to a filled list doesn't
    // search again.
    return s.bin_tab == 1 && s.snd_results.empty() ? snd_search(s) : Cmd{};
}
Cmd on(State& s, msg::Snd_Every& m) {
    s.snd_every = m.on;
    // Repeats the search under the new setting, unless there was no earlier one.
    return s.snd_last.empty() ? Cmd{} : snd_search(s);
}
Cmd on(State& s, msg::Palette_Open&) {
    s.palette_open = true;
    veska::text_set(s.palette_text, "");
    s.palette_row = 0;
    s.palette_fresh = true;
    return {};
}
Cmd on(State& s, msg::Palette_Close&) {
    s.palette_open = false;
    return {};
}
Cmd on(State& s, msg::Palette_Typed&) {
    s.palette_row = 0;
    // Typing changes what is listed, so the choice goes back to the first row.
    return {};
}
Cmd on(State& s, msg::Help_Open& m) {
    s.help = m.topic;
    // A negative topic means no help is shown; help_last keeps the topic shown before.
    if (m.topic >= 0) s.help_last = m.topic;
    return {};
}
Cmd on(State&, msg::Help_Typed&) {
    return {};
}
Cmd on(State& s, msg::Title_Menu&) {
    s.title_menu = !s.title_menu;
    return {};
}
Cmd on(State& s, msg::Win_State& m) {
    s.has_keyboard = m.st.keyboard;
    // Set when the keyboard is lost and not cleared on its return here.
    if (!m.st.keyboard) s.focus_left = true;
    s.win_full = m.st.fullscreen;
    return {};
}
Cmd on(State& s, msg::Track_Progress& m) {
    // Progress from a job for another clip is ignored.
    if (s.follow_clip == m.clip) s.follow_pct = m.pct;
    return {};
}
Cmd on(State& s, msg::Steady_Progress& m) {
    if (s.steady_clip == m.clip) s.steady_pct = m.pct;
    return {};
}
Cmd on(State& s, msg::Track_Stop&) {
    // Ends one thing per message, in this order: zoom choice, follow pick, running follow job.
    // With a zoom choice open, the job goes on until a second message.
    if (s.zoom_clip) {
        s.zoom_clip = 0;
        s.zoom_from = s.zoom_to = {};
        s.zoom_pressed = false;
    } else if (s.follow_pick) {
        s.follow_pick = 0;
    } else if (s.follow_clip != 0) {
        // Set before the cancel is asked for, so the flag is already there when the job ends.
        s.follow_stopped = true;
        return veska::cancel<Msg>(FOLLOW_JOB_TAG);
    }
    return {};
}

}  // namespace veska_clips::handle
