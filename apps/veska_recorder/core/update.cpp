// What each message does to the state, and the one command it returns.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <format>

#include "apps/speechcore/speechcore.hpp"
#include "apps/veska_recorder/core/state.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "sys/files/atomic.hpp"
#include "veska/run/cmd.hpp"

namespace veska_recorder {

namespace {

// Turns each message into changes on State plus at most one command for the runtime to run.
// update() stamps the clock, closes the row menu where needed, then picks the on() overload for
// the message's type. Long jobs are started by a returned command and report back as later
// messages, so a handler often only sets a flag or tag that a later one clears. Tags tell a live
// player or transcription from one already replaced. Most work on a recording goes through the
// current selection, and rec_pause being non-null is what counts as recording, until Rec_Done
// resets it.
bool recording(const State& s) {
    return s.rec_pause != nullptr;
}

// The recording is being written out: its file is not renamed, trimmed or binned meanwhile.
bool transcribing(const State& s, const std::string& path) {
    return s.tx_job != 0 && path == s.tx_path;
}

// Two commands in order; an empty one drops out.
Cmd join(Cmd a, Cmd b) {
    // Returning the other command unwrapped means a batch is built only when both sides have
    // something to run.
    if (a.core.kind == veska::Cmd_Kind::None) return b;
    if (b.core.kind == veska::Cmd_Kind::None) return a;
    return veska::batch<Msg>(std::move(a), std::move(b));
}

// Asks the recording job to finish its file; once only.
Cmd stop_request(State& s) {
    // rec_stopping stays set until Rec_Done clears it, so pressing Record, Stop and Close in a row
    // sends a single cancel.
    if (s.rec_stopping) return {};
    s.rec_stopping = true;
    return veska::cancel<Msg>(rec_tag);
}

// Record is a toggle: during a recording it asks for the stop, otherwise playback is stopped
// before the new recording starts.
Cmd on(State& s, msg::Record) {
    if (recording(s)) return stop_request(s);
    Cmd stop = stop_playback(s);
    return join(std::move(stop), start_rec(s));
}
Cmd on(State& s, msg::Pause_Rec) {
    // Pausing goes through the shared flag, not a command: the job stays alive and recording()
    // stays true.
    if (recording(s)) s.rec_pause->exchange(1);
    return {};
}
Cmd on(State& s, msg::Resume_Rec) {
    if (recording(s)) s.rec_pause->exchange(0);
    return {};
}
Cmd on(State& s, msg::Stop_Rec) {
    return recording(s) ? stop_request(s) : Cmd{};
}
Cmd on(State& s, msg::Rec_Level m) {
    s.rec_levels.push_back(m.peak);
    s.rec_frames = m.frames;
    // A NaN peak still takes its place in rec_levels but leaves the running maximum alone.
    if (!std::isnan(m.peak)) s.rec_peak = std::max(s.rec_peak, m.peak);
    return {};
}
Cmd on(State& s, msg::Rec_Saved m) {
    if (!m.reason.empty()) set_problem(s, std::format("{} \u2014 what was recorded is kept.", m.reason));
    // With no frames there is nothing to select or transcribe, though a reason is still shown in
    // the problem line.
    if (m.frames >= 1) set_selected(s, m.path);
    if (m.frames >= 1 && s.speech_auto && speechcore::speech_ready(s.speech_model)) return tx_enqueue(s, m.path);
    return {};
}
Cmd on(State& s, msg::Rec_Failed m) {
    set_problem(s, m.reason);
    return {};
}
Cmd on(State& s, msg::Rec_Done) {
    // Dropping rec_pause is what ends the recording state. The rest is reset with it so the next
    // recording starts from zero.
    s.rec_pause.reset();
    s.rec_stopping = false;
    s.rec_path.clear();
    s.rec_frames = 0;
    s.rec_peak = 0;
    s.rec_levels.clear();
    // A close during recording is carried out here, after the job has reported that it is done,
    // and the rescan is skipped.
    if (s.quit_after_rec) return veska::quit<Msg>();
    return rescan(s);
}
Cmd on(State& s, msg::Close) {
    if (!recording(s)) return veska::quit<Msg>();
    // Set before stop_request, which may return nothing if a stop was already asked for; Rec_Done
    // then still sees that it must quit.
    s.quit_after_rec = true;
    return stop_request(s);
}

Cmd on(State& s, msg::Rescan) {
    return rescan(s);
}
Cmd on(State& s, msg::Scanned m) {
    s.items = std::move(m.items);
    s.scanning = false;
    tx_windows_sync(s);
    // The selected file may have gone from the new list, and a selection without an item is
    // dropped.
    if (!s.selected.empty() && !selected_item(s)) set_selected(s, "");
    Cmd again;
    if (s.rescan_again) {
        // Cleared before the call, so a request that rescan itself records is not wiped out.
        // However often the flag was set, one follow-up scan starts here.
        s.rescan_again = false;
        again = rescan(s);
    }
    return join(std::move(again), peaks_for_selected(s));
}
Cmd on(State& s, msg::Select m) {
    // The row may come from a list that has since shrunk: with 3 items, rows 0 to 2 pass and the
    // others do nothing.
    if (m.row < 0 || m.row >= std::int64_t(s.items.size())) return {};
    const std::string& path = s.items[std::size_t(m.row)].path;
    // Picking the row already selected leaves its playback running.
    if (path == s.selected) return {};
    Cmd stop = stop_playback(s);
    set_selected(s, path);
    return join(std::move(stop), peaks_for_selected(s));
}

// Cuts the fraction off, unlike rounded_frame: a product of 10.7 gives frame 10 here and 11 there.
std::int64_t frames_of(float seconds) {
    return std::int64_t(seconds * float(rate));
}

Cmd on(State& s, msg::Play_Toggle) {
    return play_toggle(s);
}
Cmd on(State& s, msg::Scrub m) {
    // While this is set, Play_At no longer moves play_pos, so the player's reports don't pull the
    // position away from the drag.
    s.scrubbing = true;
    s.play_pos = frames_of(m.seconds);
    return {};
}
Cmd on(State& s, msg::Seek m) {
    s.scrubbing = false;
    s.play_pos = frames_of(m.seconds);
    if (!s.playing) return {};
    // No player job is left to wait for, so a new one can start at once.
    if (s.play_tag == 0) return player_go(s, s.play_pos);
    // A running player is cancelled, not moved. Seeking to frame 500 stores 500 here, and the
    // Play_Done of the cancelled job starts a new player there. A further seek before that
    // overwrites the target, so the last one wins.
    s.seek_to = s.play_pos;
    return veska::cancel<Msg>(s.play_tag);
}
Cmd on(State& s, msg::Play_At m) {
    // Reports from an older player, during a drag or with a seek pending would put the position
    // back to where the sound was.
    if (m.tag == s.play_tag && !s.scrubbing && s.seek_to < 0) s.play_pos = m.frame;
    return {};
}
Cmd on(State& s, msg::Play_Ended m) {
    // A late message from a player that has been replaced must not stop the current one.
    if (m.tag != s.play_tag) return {};
    s.playing = false;
    s.play_pos = 0;
    return {};
}
Cmd on(State& s, msg::Play_Failed m) {
    if (m.tag != s.play_tag) return {};
    s.playing = false;
    toast_add(s, std::format("It couldn't be played: {}", m.reason), veska::Tone::Danger);
    return {};
}
Cmd on(State& s, msg::Play_Done m) {
    if (m.tag != s.play_tag) return {};
    s.play_tag = 0;
    // Taken out and reset to -1 before the restart, or Play_At would go on being ignored. Frame 0
    // is a real target, so negative means none.
    const std::int64_t to = s.seek_to;
    s.seek_to = -1;
    // If playback ended or failed while the seek was pending, playing is false and nothing
    // restarts.
    if (to >= 0 && s.playing) return player_go(s, to);
    return {};
}
Cmd on(State& s, msg::Peaks_Made m) {
    // Peaks are made in the background, and the selection may have moved on by the time they
    // arrive.
    if (m.path != s.selected) return {};
    s.peaks = std::move(m.peaks);
    s.peaks_path = std::move(m.path);
    return {};
}

Cmd on(State& s, msg::Rename_Open) {
    const Item* it = selected_item(s);
    if (!it || recording(s) || transcribing(s, it->path)) return {};
    veska::text_set(s.rename_text, it->name);
    s.rename_error.clear();
    s.rename_open = true;
    return {};
}
Cmd on(State& s, msg::Rename_Save) {
    const Item* it = selected_item(s);
    if (!it) {
        s.rename_open = false;
        return {};
    }
    // A copy, because the old path is still needed after the selection has changed.
    const std::string old = it->path;
    Name_Check c = name_check(veska::text_view(s.rename_text));
    // The file is renamed only if the name passed the check. Either step reports failure as a
    // non-empty message, which keeps the dialog open with the text in it.
    if (c.message.empty()) c.message = rename_to(old, c.name);
    s.rename_error = c.message;
    if (!c.message.empty()) return {};
    s.rename_open = false;
    tx_unqueue(s, old);
    const std::size_t slash = old.rfind('/');
    // "/a/b.opus" gives the folder "/a", so the new name c becomes "/a/c.opus". A path with no
    // slash gets ".".
    const std::string folder = slash == std::string::npos ? "." : old.substr(0, slash);
    Cmd stop = stop_playback(s);
    // Open transcription windows are matched to recordings by path, so they have to follow the
    // rename.
    tx_windows_renamed(s, old, folder + "/" + c.name + ".opus");
    set_selected(s, folder + "/" + c.name + ".opus");
    return join(std::move(stop), rescan(s));
}
Cmd on(State& s, msg::Rename_Cancel) {
    s.rename_open = false;
    return {};
}

// Seconds to a frame, halves away from zero.
std::int64_t rounded_frame(float seconds) {
    return std::int64_t(std::llround(double(seconds) * double(rate)));
}

Cmd on(State& s, msg::Trim_Open) {
    const Item* it = selected_item(s);
    if (!it || recording(s) || s.trimming || transcribing(s, it->path)) return {};
    s.trim_from = 0;
    // The range opens on the whole recording, in seconds.
    s.trim_to = float(double(it->frames) / double(rate));
    s.trim_open = true;
    return {};
}
Cmd on(State& s, msg::Trim_From m) {
    // The start stays at least 0.1 s before the end: with the end at 5.0, asking for 6.0 gives
    // 4.9. NaN is tested first because std::min would hand it back. A very short recording can
    // make this negative, which Trim_Save turns into 0.
    s.trim_from = std::isnan(m.seconds) ? s.trim_to - 0.1f : std::min(m.seconds, s.trim_to - 0.1f);
    return {};
}
Cmd on(State& s, msg::Trim_To m) {
    // Mirrors Trim_From, at least 0.1 s after the start. There is no upper limit here; Trim_Save
    // cuts the end to the file's length.
    s.trim_to = std::isnan(m.seconds) ? s.trim_from + 0.1f : std::max(m.seconds, s.trim_from + 0.1f);
    return {};
}
Cmd on(State& s, msg::Trim_Save m) {
    s.trim_open = false;
    const Item* it = selected_item(s);
    if (!it || transcribing(s, it->path)) return {};
    tx_unqueue(s, it->path);
    s.trimming = true;
    const std::int64_t from = s.trim_from > 0 ? rounded_frame(s.trim_from) : 0;
    // An end at or past the recording's length takes the exact frame count, avoiding a trip
    // through float seconds. The min below catches a value that rounds up past the last frame.
    std::int64_t to = double(s.trim_to) >= double(it->frames) / double(rate) ? it->frames : rounded_frame(s.trim_to);
    to = std::min(to, it->frames);
    Trim_Job job{.path = it->path, .from = from, .to = to, .keep_both = m.keep_both};
    Cmd stop = stop_playback(s);
    return join(std::move(stop), trim_start(std::move(job)));
}
Cmd on(State& s, msg::Trim_Cancel) {
    s.trim_open = false;
    return {};
}
Cmd on(State& s, msg::Trimmed m) {
    s.trimming = false;
    // The same path back means the file was replaced in place; a different one means a copy was
    // saved beside it.
    if (m.ok && m.made == m.path) {
        // The pointer leads into s.toasts, so the undo fields are filled in before another toast
        // is added or removed.
        Toast* t = toast_add(s, "Trimmed \u2014 the whole recording is in the Rubbish Bin", veska::Tone::Neutral);
        if (!m.record.empty()) {
            t->undo_record = m.record;
            t->undo_path = m.path;
            t->undo_trim = true;
        }
        // The path is unchanged but the audio is not, so the peaks held for it no longer match.
        s.peaks_path.clear();
    } else if (m.ok) {
        toast_add(s, std::format("Trimmed \u2014 saved as {}", display_name(m.made)), veska::Tone::Neutral);
        Cmd stop = stop_playback(s);
        set_selected(s, m.made);
        return join(std::move(stop), rescan(s));
    } else {
        toast_add(s, std::format("{} couldn't be trimmed: {}.", display_name(m.path), m.reason), veska::Tone::Danger);
    }
    return rescan(s);
}

Cmd on(State& s, msg::Bin_Item) {
    const Item* it = selected_item(s);
    if (!it || s.binning || transcribing(s, it->path)) return {};
    tx_unqueue(s, it->path);
    s.binning = true;
    std::string path = it->path;
    Cmd stop = stop_playback(s);
    return join(std::move(stop), bin_start(std::move(path)));
}
Cmd on(State& s, msg::Binned m) {
    s.binning = false;
    if (m.ok) {
        Toast* t = toast_add(s, std::format("{} moved to the Rubbish Bin", display_name(m.path)), veska::Tone::Neutral);
        if (!m.record.empty()) {
            t->undo_record = m.record;
            t->undo_path = m.path;
        }
        // The user may have selected another recording while the job ran, and that selection is
        // kept.
        if (m.path == s.selected) set_selected(s, "");
    } else {
        toast_add(s, std::format("{} couldn't be moved to the Rubbish Bin: {}", display_name(m.path), m.reason),
                  veska::Tone::Danger);
    }
    return rescan(s);
}
Cmd on(State& s, msg::Unbinned m) {
    if (!m.ok) {
        toast_add(s, std::format("{} couldn't be brought back: {}", display_name(m.path), m.reason),
                  veska::Tone::Danger);
        return {};
    }
    Cmd stop = stop_playback(s);
    set_selected(s, m.path);
    // Undoing a trim puts different audio back under the same path, so its peaks can't be kept.
    s.peaks_path.clear();
    return join(std::move(stop), rescan(s));
}

Cmd on(State& s, msg::Toast_Done m) {
    toast_remove(s, m.id);
    return {};
}
Cmd on(State& s, msg::Toast_Undo m) {
    auto it = std::ranges::find(s.toasts, m.id, &Toast::id);
    if (it == s.toasts.end()) return {};
    // The fields are moved out before the erase destroys the toast. With the toast gone, a second
    // Undo for the same id finds nothing.
    Undo undo{.record = std::move(it->undo_record), .path = std::move(it->undo_path), .trimmed = it->undo_trim};
    s.toasts.erase(it);
    if (undo.record.empty()) return {};
    return unbin_start(std::move(undo));
}

Cmd on(State& s, msg::Ctx_Open m) {
    if (m.row < 0 || m.row >= std::int64_t(s.items.size())) return {};
    s.menu_row = m.row;
    s.menu_open = true;
    const std::string& path = s.items[std::size_t(m.row)].path;
    // Opening the menu also selects its row, because the menu's messages act on the selection and
    // carry no row.
    if (path == s.selected) return {};
    Cmd stop = stop_playback(s);
    set_selected(s, path);
    return join(std::move(stop), peaks_for_selected(s));
}
Cmd on(State& s, msg::Ctx_Close) {
    s.menu_open = false;
    return {};
}
Cmd on(State& s, msg::Reveal) {
    const Item* it = selected_item(s);
    return it ? veska::reveal_path<Msg>(it->path) : Cmd{};
}
Cmd on(State& s, msg::Open_Folder) {
    std::error_code ec;
    // The folder may not exist yet. An error is left in ec, and the open is tried either way.
    std::filesystem::create_directories(s.dir, ec);
    return veska::open_path<Msg>(s.dir);
}

Cmd on(State& s, msg::Search_Open) {
    s.search_open = true;
    return {};
}
Cmd on(State& s, msg::Search_Close) {
    s.search_open = false;
    veska::text_set(s.search, "");
    return {};
}
Cmd on(State&, msg::Search_Edit) {
    return {};
}

Cmd on(State& s, msg::Transcribe) {
    const Item* it = selected_item(s);
    if (!it || recording(s)) return {};
    if (speechcore::speech_ready(s.speech_model)) return tx_enqueue(s, it->path);
    // Remembered while the user sets up a model; speech_then_go is called once one is ready.
    s.speech_then = it->path;
    speech_open(s);
    return {};
}
Cmd on(State& s, msg::Tx_Stop) {
    if (s.selected.empty()) return {};
    tx_unqueue(s, s.selected);
    // Only the cancel is sent. tx_job and tx_path stay until Tx_Done, so the file still counts as
    // being transcribed.
    if (s.selected == s.tx_path && s.tx_job != 0) return veska::cancel<Msg>(s.tx_job);
    return {};
}
Cmd on(State& s, msg::Tx_Progress m) {
    if (m.tag == s.tx_job) s.tx_percent = m.percent;
    return {};
}
Cmd on(State& s, msg::Tx_Finished m) {
    // About the file, whatever became of the job since.
    if (m.ok) return rescan(s);
    // A failure without a reason passes without a toast.
    if (!m.reason.empty())
        toast_add(s, std::format("{} couldn't be written out: {}.", display_name(m.path), m.reason),
                  veska::Tone::Danger);
    return {};
}
Cmd on(State& s, msg::Tx_Done m) {
    // With no job running tx_job is 0, so a message tagged 0 would match without the second test.
    if (m.tag != s.tx_job || s.tx_job == 0) return {};
    s.tx_job = 0;
    s.tx_path.clear();
    s.tx_percent = 0;
    return tx_next(s);
}

Cmd on(State& s, msg::Tx_Open) {
    const Item* it = selected_item(s);
    if (!it || it->text.empty()) return {};
    // One window for each recording: a second request while it is open does nothing.
    if (std::ranges::any_of(s.windows, [&](const auto& w) { return w->path == it->path; })) return {};
    tx_window_open(s, *it);
    return {};
}
Cmd on(State& s, msg::Tx_Win_Close m) {
    tx_window_close(s, m.id);
    return {};
}
Cmd on(State& s, msg::Tx_Win_Copy m) {
    Tx_Window* w = tx_window(s, m.id);
    if (!w) return {};
    w->menu_open = false;
    tx_window_note(*w, "Copied all of it");
    return veska::copy_text<Msg>(tx_window_text(*w));
}
// A dismissed or failed file dialog becomes an empty path, which Tx_Win_Save_To takes as nothing
// to save.
Msg saved_to(const veska::Ev<veska::Files>& e) {
    return msg::Tx_Win_Save_To{e.value.ok && !e.value.paths.empty() ? e.value.paths.front() : std::string()};
}
Cmd on(State& s, msg::Tx_Win_Save m) {
    Tx_Window* w = tx_window(s, m.id);
    if (!w) return {};
    w->menu_open = false;
    // The dialog's answer carries only a path, so the window it belongs to is kept here.
    s.save_window = m.id;
    std::string folder;
    const char* home = std::getenv("HOME");
    std::error_code ec;
    if (home && std::filesystem::is_directory(std::string(home) + "/Documents", ec))
        folder = std::string(home) + "/Documents";
    return veska::save_file<Msg>(veska::handler_fn(saved_to), "Save the Transcription", std::format("{}.txt", w->name),
                                 {{.name = "Text", .patterns = {"*.txt"}}}, std::move(folder));
}
Cmd on(State& s, msg::Tx_Win_Save_To m) {
    // The window may have been closed while the dialog was up, hence the null test below.
    Tx_Window* w = tx_window(s, s.save_window);
    s.save_window = 0;
    if (!w || m.path.empty()) return {};
    const std::string file = m.path.substr(m.path.rfind('/') == std::string::npos ? 0 : m.path.rfind('/') + 1);
    if (files::write_atomic(m.path, tx_window_text(*w) + "\n"))
        tx_window_note(*w, std::format("Saved as {}", file));
    else
        tx_window_note(*w, std::format("{} couldn't be saved there", file));
    return {};
}
Cmd on(State& s, msg::Tx_Win_Ctx m) {
    if (Tx_Window* w = tx_window(s, m.id)) w->menu_open = true;
    return {};
}
Cmd on(State& s, msg::Tx_Win_Ctx_Close m) {
    if (Tx_Window* w = tx_window(s, m.id)) w->menu_open = false;
    return {};
}
Cmd on(State& s, msg::Tx_Win_Action m) {
    Tx_Window* w = tx_window(s, m.id);
    if (!w) return {};
    w->menu_open = false;
    // Left on the window for later; nothing is carried out here.
    w->pending_action = m.action;
    return {};
}
Cmd on(State& s, msg::Tx_Win_Note_Done m) {
    if (Tx_Window* w = tx_window(s, m.id)) tx_window_note(*w, "");
    return {};
}

Cmd on(State& s, msg::Speech_Open) {
    // During a download the waiting recording is kept, since Fetched will still need it.
    if (!s.fetching) s.speech_then.clear();
    speech_open(s);
    return {};
}
Cmd on(State& s, msg::Speech_Pick m) {
    // 0 stands for no model and 1 to model_count for the models, one above their index. The choice
    // is frozen while a download runs.
    if (!s.fetching) s.speech_pick = std::clamp(m.pick, 0, speechcore::model_count);
    return {};
}
Cmd on(State& s, msg::Speech_Auto m) {
    // Only the dialog's choice; speech_auto takes it over when Speech_Apply or a successful
    // Fetched goes through.
    s.speech_pick_auto = m.on;
    return {};
}
Cmd on(State& s, msg::Speech_Apply) {
    if (s.fetching) return {};
    s.fetch_error.clear();
    // Pick 0 becomes -1, speech off; pick 3 becomes model 2.
    const int m = s.speech_pick - 1;
    if (m < 0) {
        // Read before it is overwritten, so the toast appears only if a model was actually in use.
        const int old = s.speech_model;
        s.speech_model = -1;
        s.speech_auto = s.speech_pick_auto;
        speech_save(s.conf_path, -1, s.speech_auto);
        speech_remove(-1);
        s.speech_dialog_open = false;
        s.speech_then.clear();
        if (old >= 0) toast_add(s, "Speech to text is off, and its model removed", veska::Tone::Neutral);
        return tx_stop_all(s);
    }
    if (speechcore::speech_ready(m)) {
        s.speech_model = m;
        s.speech_auto = s.speech_pick_auto;
        speech_save(s.conf_path, m, s.speech_auto);
        speech_remove(m);
        s.speech_dialog_open = false;
        return speech_then_go(s);
    }
    // speech_model is left alone until Fetched succeeds, so a failed download keeps the earlier
    // setting.
    s.fetching = true;
    s.fetch_model = m;
    s.fetch_got = 0;
    s.fetch_total = 0;
    for (const speechcore::Speech_Model& f : speechcore::fetch_list(*speechcore::models(), m)) s.fetch_total += f.size;
    return fetch_start(m);
}
Cmd on(State& s, msg::Speech_Cancel) {
    s.speech_dialog_open = false;
    // Closing the dialog doesn't stop a download; that takes Fetch_Stop. Its waiting recording is
    // kept too.
    if (!s.fetching) s.speech_then.clear();
    return {};
}
Cmd on(State& s, msg::Fetch_Progress m) {
    s.fetch_got = m.got;
    s.fetch_total = m.total;
    return {};
}
Cmd on(State& s, msg::Fetched m) {
    s.fetching = false;
    if (m.ok) {
        s.speech_model = m.model;
        s.speech_auto = s.speech_pick_auto;
        speech_save(s.conf_path, m.model, s.speech_auto);
        s.speech_dialog_open = false;
        const auto& models = speechcore::models()->models;
        const std::string label =
            m.model >= 0 && m.model < speechcore::model_count ? models[std::size_t(m.model)].label : std::string();
        toast_add(s, std::format("Speech to text is ready ({})", label), veska::Tone::Neutral);
        return speech_then_go(s);
    }
    if (m.reason != speechcore::fetch_cancelled) {
        s.fetch_error = std::format("It couldn't be downloaded: {}.", m.reason);
        // The dialog shows fetch_error itself, so a toast is added only when it is closed. A
        // cancelled download reports nothing.
        if (!s.speech_dialog_open) toast_add(s, s.fetch_error, veska::Tone::Danger);
    }
    s.speech_then.clear();
    return {};
}
Cmd on(State& s, msg::Fetch_Done) {
    // Cleared here as well, so the flag can't stay set if the job ends without a Fetched.
    s.fetching = false;
    return {};
}
Cmd on(State& s, msg::Fetch_Stop) {
    return s.fetching ? veska::cancel<Msg>(fetch_tag) : Cmd{};
}

Cmd on(State& s, msg::Appearance_Changed) {
    veska::Theme t = veskatheme::tanvo_theme();
    // The theme is replaced only when its name differs from the one in use.
    if (t.name == s.theme_name) return {};
    s.theme_name = t.name;
    s.theme = std::move(t);
    return {};
}

}  // namespace

// "/a/Talk.opus" gives "Talk". The ending is matched by exact case, so "Talk.OPUS" keeps it, and a
// path without a slash is used whole.
std::string display_name(std::string_view path) {
    std::string_view base = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
    if (base.size() >= 5 && base.ends_with(".opus")) base.remove_suffix(5);
    return std::string(base);
}

Cmd update(State& s, Msg m) {
    // Set before the dispatch, so whatever the handler calls works with the time of this message.
    s.now = wall_seconds();
    // What a row's context menu sends closes it first.
    if (std::holds_alternative<msg::Play_Toggle>(m) || std::holds_alternative<msg::Rename_Open>(m) ||
        std::holds_alternative<msg::Trim_Open>(m) || std::holds_alternative<msg::Bin_Item>(m) ||
        std::holds_alternative<msg::Reveal>(m) || std::holds_alternative<msg::Transcribe>(m) ||
        std::holds_alternative<msg::Tx_Open>(m))
        s.menu_open = false;
    // The overload is chosen by the type held, so a new message type needs its own on() or this
    // won't compile. The handler may take the message's contents, so m is not read afterwards.
    return std::visit([&](auto& v) { return on(s, std::move(v)); }, static_cast<Msg_Variant&>(m));
}

}  // namespace veska_recorder
