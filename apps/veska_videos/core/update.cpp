// The update step: the helper's messages, playback, sound, speed, tracks, subtitle look,
// delays, chapters and frame steps; then the common tail (the subtitle margin).
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <format>

#include "apps/mpris/mpris.hpp"
#include "apps/veska_videos/core/state.hpp"
#include "apps/veska_videos/player/player.hpp"
#include "apps/veska_videos/store/store.hpp"
#include "apps/veskatheme/veskatheme.hpp"

namespace veska_videos {

namespace {

// The presets that Speed_Step walks by index. They must stay in ascending order, because a step of
// +1 is taken as the next faster speed.
constexpr std::array<double, 6> speeds{0.5, 0.75, 1.0, 1.25, 1.5, 2.0};

// Sets a fresh deadline 2.5 seconds from now and does not add to the old one, so repeated calls
// keep the controls up for 2.5 seconds after the last. controls_shown compares this deadline with
// now_ms.
void show_controls(State& s) {
    s.controls_until = now_ms() + 2500;
}

// Formats a number for a player command. A small negative value can round to a zero that keeps its
// sign: -0.0004 with three decimals gives "-0.000", which becomes "0.000". The three spellings
// cover the 0, 2 and 3 decimals used in this code, so another precision needs its own.
std::string fixed(double v, int decimals) {
    std::string t = std::format("{:.{}f}", v, decimals);
    if (t == "-0.000" || t == "-0.00" || t == "-0") t.erase(0, 1);
    return t;
}

// The mode in how decides what the number means: with "relative+exact" it is an offset from the
// current position, with the "absolute" modes it is a time in the file.
void seek(State& s, double to, std::string_view how) {
    player_send(s, {"seek", fixed(to, 3), how});
}

// A step of 0 is the reset and gives exactly 0. Other steps add up, and a result nearer to zero
// than half a millisecond becomes 0: three steps of +0.1 and three of -0.1 leave a rounding
// residue of about 1e-17, which would otherwise not compare equal to zero.
double delay_step(double delay, double step) {
    const double d = step == 0 ? 0 : delay + step;
    return std::fabs(d) < 0.0005 ? 0 : d;
}

// Steps from the current chapter and does nothing when the target falls outside the list. A
// chapter of -1 means none yet, so a step of +1 goes to the first chapter and a step of -1 does
// nothing.
void chapter_step(State& s, int step) {
    if (s.chapters.empty()) return;
    const auto n = static_cast<std::int64_t>(s.chapters.size());
    std::int64_t target = s.chapter + step;
    // Going back more than 3 seconds into a chapter returns to its own start. In a chapter that
    // starts at 60 s, a step of -1 at 65 s seeks to 60, while at 62 s it goes to the chapter
    // before. The range check must come before the index, as s.chapter can be -1.
    if (step < 0 && s.chapter >= 0 && s.chapter < n && s.pos - s.chapters[std::size_t(s.chapter)].time > 3.0)
        target = s.chapter;
    if (target < 0 || target >= n) return;
    seek(s, s.chapters[std::size_t(target)].time, "absolute+exact");
}

// What the media-player bus shows of the open file.
mpris::Published published(const State& s) {
    mpris::Published p;
    // The state's 0 to 130 becomes 0 to 1.3 here. It is set before the early return, so the volume
    // is published even with no file loaded.
    p.volume = s.volume / 100;
    if (!s.player || !s.loaded) return p;
    p.status = s.paused || s.ended ? "Paused" : "Playing";
    // The file's own title comes first, then the file name, and "." when there is no path either,
    // so the title is not left empty.
    p.title = !s.media_title.empty() ? s.media_title
              : s.path.empty()       ? std::string(".")
                                     : std::string(file_name(s.path));
    // Seconds become whole microseconds: 1.5 s is published as 1500000.
    p.length_us = static_cast<std::int64_t>(s.duration * 1e6);
    p.position_us = static_cast<std::int64_t>(s.pos * 1e6);
    p.rate = s.speed;
    // A single chapter leaves nothing to step between, so then only a neighbouring file makes next
    // or previous available.
    const bool chapters = s.chapters.size() > 1;
    p.can_next = chapters || !s.next_path.empty();
    p.can_previous = chapters || !s.prev_path.empty();
    return p;
}

// Publishes the state and keeps subtitles clear of the controls. The margin is sent only when it
// differs from the last one sent; open sets s.sub_margin to -1, which no computed margin equals,
// so a new helper is told it again.
void tail(State& s) {
    if (s.on_bus) mpris::update(published(s));
    if (!s.player) return;
    // The margin is 22 with the controls hidden or an error showing. Otherwise 74 window units are
    // scaled to a height of 720 and added: a window 720 high gives 74 + 22 = 96, one 1080 high
    // gives 49.3 + 22, cut to 71. The lower bound of 1 keeps a height of zero from dividing by
    // zero.
    const std::int64_t margin =
        !controls_shown(s) || !s.error.empty()
            ? 22
            : static_cast<std::int64_t>(74.0f / std::max(s.window_size[1], 1.0f) * 720.0f + 22.0f);
    if (margin != s.sub_margin) {
        s.sub_margin = margin;
        player_send(s, {"set", "sub-margin-y", std::to_string(margin)});
    }
}

}  // namespace

// When set, this replaces the system clock in now_ms, and with it the time behind the deadlines
// kept here.
std::int64_t (*g_clock)() = nullptr;

// Milliseconds since the epoch. Deadlines such as controls_until and up_next_at are compared with
// this value, so they have to be made from it too.
std::int64_t now_ms() {
    if (g_clock) return g_clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The deadline counts only while a video is really playing with no menu open, no pointer on the
// bar and no scrub under way. In every other case the controls stay up however old the deadline
// is.
bool controls_shown(const State& s) {
    const bool playing = s.player && s.loaded && !s.paused && !s.ended;
    if (!playing || s.menu != Menu_Set::None || s.bar_hover || s.scrubbing) return true;
    return now_ms() < s.controls_until;
}

// At the end of the video this means play again: back to 0, then unpause. Only commands go out;
// s.paused and s.ended are not changed here.
void toggle_pause(State& s) {
    if (!s.loaded) return;
    if (s.ended) {
        player_send(s, {"seek", "0", "absolute+exact"});
        player_send(s, {"set", "pause", "no"});
        return;
    }
    player_send(s, {"set", "pause", s.paused ? "no" : "yes"});
    show_controls(s);
}

// Every volume change passes through here, so it also unmutes, even when the new volume is 0. NaN
// is tested first because std::clamp would let it through. The state keeps the exact value, while
// the player gets it rounded to a whole number.
void volume_set(State& s, double volume) {
    s.volume = std::isnan(volume) ? 0 : std::clamp(volume, 0.0, 130.0);
    if (s.muted) {
        s.muted = false;
        player_send(s, {"set", "mute", "no"});
    }
    player_send(s, {"set", "volume", fixed(s.volume, 0)});
    prefs_save(s);
}

// The range of 0.25 to 4 is wider than the presets, so s.speed can hold a value that is not in the
// speeds list. NaN becomes the slowest speed, since std::clamp would pass it on.
void speed_set(State& s, double speed) {
    s.speed = std::isnan(speed) ? 0.25 : std::clamp(speed, 0.25, 4.0);
    player_send(s, {"set", "speed", fixed(s.speed, 2)});
}

// Handles one message: the visitor picks the branch for its type at compile time, the branch
// changes the state and may leave a command in out, then the tail runs unless the branch used own.
// The check for held history pictures comes last and runs either way.
Cmd update(State& s, Msg m) {
    Cmd out;
    bool skip_tail = false;
    // Makes c the result and skips the tail for this message. Branches that need both a command
    // and the tail, as Said and Bus_Wake do, assign out directly.
    const auto own = [&](Cmd c) {
        skip_tail = true;
        out = std::move(c);
    };
    std::visit(
        [&]<class T>(T& v) {
            if constexpr (std::is_same_v<T, msg::Gpu_Ready>) {
                s.gpu = v.g;
                s.gpu_ok = true;
                // A picture that came before the device had nowhere to go: the helper draws
                // it again.
                if (s.player && s.load_sent) {
                    s.size_sent = {0, 0};
                    size_send(s);
                }
            } else if constexpr (std::is_same_v<T, msg::Said>) {
                // A line from a helper that has since been replaced carries an older generation
                // and is dropped. Its descriptor, if it brought one, has no other owner then and
                // must be closed, or it would leak.
                if (v.gen == s.player_gen && s.player) {
                    // The player's reports (its time among them) are published as they come.
                    out = said(s, said_words(v.line), v.fd);
                } else if (v.fd >= 0) {
                    ::close(v.fd);
                }
            } else if constexpr (std::is_same_v<T, msg::Helper_Gone>) {
                // The generation check keeps the late end of a replaced helper from stopping the
                // present one. player_stop still has work to do for a dead helper: it reaps the
                // process, unmaps the frames and frees the Player. An error already on show is
                // kept, as it is likely to say more.
                if (v.gen == s.player_gen && s.player) {
                    player_stop(s.player);
                    s.player = nullptr;
                    s.loaded = false;
                    if (s.error.empty()) set_err(s, "This video stopped the player. It may be damaged.");
                }
            } else if constexpr (std::is_same_v<T, msg::Bufs_Tick>) {
                bufs_hand_back(s);
            } else if constexpr (std::is_same_v<T, msg::Toggle_Pause>) {
                toggle_pause(s);
            } else if constexpr (std::is_same_v<T, msg::Seek_By>) {
                if (s.loaded) seek(s, v.seconds, "relative+exact");
                show_controls(s);
            } else if constexpr (std::is_same_v<T, msg::Seek_To>) {
                if (s.loaded) seek(s, v.seconds, "absolute+exact");
                show_controls(s);
            } else if constexpr (std::is_same_v<T, msg::Scrub>) {
                // While the handle is dragged the seeks go to keyframes, which are quick to show.
                // Scrub_End then makes one exact seek to the place where it was let go.
                s.scrub_at = v.seconds;
                s.scrubbing = true;
                if (s.loaded) seek(s, v.seconds, "absolute+keyframes");
            } else if constexpr (std::is_same_v<T, msg::Scrub_End>) {
                s.scrubbing = false;
                // The position is set at once, without waiting for the player to report the new
                // time.
                s.pos = v.seconds;
                if (s.loaded) seek(s, v.seconds, "absolute+exact");
                show_controls(s);
            } else if constexpr (std::is_same_v<T, msg::Start_Over>) {
                toast_drop(s, v.toast);
                if (s.loaded) player_send(s, {"seek", "0", "absolute+exact"});
            } else if constexpr (std::is_same_v<T, msg::Volume_Set>) {
                volume_set(s, v.volume);
            } else if constexpr (std::is_same_v<T, msg::Volume_By>) {
                volume_set(s, s.volume + v.step);
                // The note shows the volume after clamping: from 128, a step of +5 says 130%.
                own(note(s, std::format("Volume {:.0f}%", s.volume)));
            } else if constexpr (std::is_same_v<T, msg::Mute_Toggle>) {
                s.muted = !s.muted;
                player_send(s, {"set", "mute", s.muted ? "yes" : "no"});
                prefs_save(s);
                own(note(s, s.muted ? "Sound off" : "Sound on"));
            } else if constexpr (std::is_same_v<T, msg::Speed_Set>) {
                s.menu = Menu_Set::None;
                speed_set(s, v.speed);
                own(note(s, speed_name(s.speed)));
            } else if constexpr (std::is_same_v<T, msg::Speed_Step>) {
                // Finds the preset within 0.01 of the current speed and steps from its index,
                // clamped to the list. At 1.25 (index 3) a step of +1 gives 1.5; at 2.0 it stays
                // at 2.0. A speed not in the list counts as index 0.
                int at = 0;
                for (std::size_t i = 0; i < speeds.size(); ++i)
                    if (std::fabs(speeds[i] - s.speed) < 0.01) at = static_cast<int>(i);
                speed_set(s, speeds[std::size_t(std::clamp(at + v.step, 0, int(speeds.size()) - 1))]);
                own(note(s, speed_name(s.speed)));
            } else if constexpr (std::is_same_v<T, msg::Sub_Set> || std::is_same_v<T, msg::Audio_Set>) {
                s.menu = Menu_Set::None;
                // An id of 0 stands for no track and is sent as "no".
                player_send(s, {"set", std::is_same_v<T, msg::Sub_Set> ? "sid" : "aid",
                                v.id == 0 ? std::string("no") : std::to_string(v.id)});
                // Records that a track was chosen; open sets the same flag when the saved place
                // names a track.
                s.tracks_chosen = true;
            } else if constexpr (std::is_same_v<T, msg::Sub_Cycle>) {
                own(cycle(s, Track_Kind::Sub));
            } else if constexpr (std::is_same_v<T, msg::Audio_Cycle>) {
                own(cycle(s, Track_Kind::Audio));
            } else if constexpr (std::is_same_v<T, msg::Sub_Delay_By>) {
                s.subtitle_delay = delay_step(s.subtitle_delay, v.step);
                player_send(s, {"set", "sub-delay", fixed(s.subtitle_delay, 3)});
                own(note(s, sub_delay_name(s.subtitle_delay)));
            } else if constexpr (std::is_same_v<T, msg::Audio_Delay_By>) {
                s.menu = Menu_Set::None;
                s.audio_delay = delay_step(s.audio_delay, v.step);
                player_send(s, {"set", "audio-delay", fixed(s.audio_delay, 3)});
                own(note(s, audio_delay_name(s.audio_delay)));
            } else if constexpr (std::is_same_v<T, msg::Sub_Size>) {
                s.menu = Menu_Set::None;
                s.subtitle_size = v.size;
                player_send(s, {"set", "sub-scale", fixed(s.subtitle_size, 2)});
                prefs_save(s);
            } else if constexpr (std::is_same_v<T, msg::Sub_Place>) {
                s.menu = Menu_Set::None;
                s.subtitle_place = v.place;
                player_send(s, {"set", "sub-pos", fixed(s.subtitle_place, 0)});
                prefs_save(s);
            } else if constexpr (std::is_same_v<T, msg::Sub_Box>) {
                s.menu = Menu_Set::None;
                s.subtitle_box = v.on;
                player_send(s, {"set", "sub-border-style", v.on ? "background-box" : "outline-and-shadow"});
                prefs_save(s);
            } else if constexpr (std::is_same_v<T, msg::Chapter_Go>) {
                s.menu = Menu_Set::None;
                if (v.index >= 0 && std::size_t(v.index) < s.chapters.size())
                    seek(s, s.chapters[std::size_t(v.index)].time, "absolute+exact");
            } else if constexpr (std::is_same_v<T, msg::Chapter_Step>) {
                chapter_step(s, v.step);
            } else if constexpr (std::is_same_v<T, msg::Frame_Step>) {
                if (s.loaded) player_send(s, {"step", std::to_string(v.frames)});
            } else if constexpr (std::is_same_v<T, msg::Notice_Gone>) {
                // Only the message that carries the current notice's id clears it. A late one for
                // an earlier notice leaves the newer text up.
                if (v.id == s.notice_gen) s.notice.clear();
            } else if constexpr (std::is_same_v<T, msg::Toast_Done>) {
                toast_drop(s, v.id);
            } else if constexpr (std::is_same_v<T, msg::Appearance_Changed>) {
                s.theme = veskatheme::tanvo_theme();
            } else if constexpr (std::is_same_v<T, msg::Gpu_Reset>) {
                own(gpu_reset(s));
            } else if constexpr (std::is_same_v<T, msg::Close>) {
                // The place and preferences are saved while the state still describes the open
                // file. player_stop frees the Player, so the pointer is cleared straight after it.
                place_save(s);
                prefs_save(s);
                player_stop(s.player);
                s.player = nullptr;
                extras_clear(s, true);
                own(veska::quit<Msg>());
            } else if constexpr (std::is_same_v<T, msg::Pointer_Moved>) {
                s.pointer = v.at;
                show_controls(s);
            } else if constexpr (std::is_same_v<T, msg::Window_Changed>) {
                if (v.w.tag == 1) {
                    // A width or scale of zero is ignored and the last usable value stays.
                    if (v.w.size[0] > 0) s.window_size = v.w.size;
                    if (v.w.scale > 0) s.window_scale = v.w.scale;
                    s.full = v.w.fullscreen;
                    // A window taken out of full screen after it got there is not forced back.
                    if (s.full)
                        s.full_seen = true;
                    else if (s.full_wanted && s.full_seen)
                        s.full_wanted = s.full_seen = false;
                    size_send(s);
                }
            } else if constexpr (std::is_same_v<T, msg::Pick>) {
                own(pick(s));
            } else if constexpr (std::is_same_v<T, msg::Picked>) {
                if (v.files.ok && !v.files.paths.empty()) own(open_or_add(s, v.files.paths.front()));
            } else if constexpr (std::is_same_v<T, msg::Pick_Sub>) {
                own(pick_sub(s));
            } else if constexpr (std::is_same_v<T, msg::Sub_Picked>) {
                if (v.files.ok && !v.files.paths.empty()) own(subtitles_add(s, v.files.paths.front()));
            } else if constexpr (std::is_same_v<T, msg::Dropped>) {
                own(dropped(s, v.paths));
            } else if constexpr (std::is_same_v<T, msg::Up_Next_Tick> || std::is_same_v<T, msg::Up_Next_Now>) {
                // An up_next_at of 0 means that no countdown is running, so a stray tick does not
                // open the next file. Up_Next_Now does not wait for the time.
                const bool due = std::is_same_v<T, msg::Up_Next_Now> || (s.up_next_at >= 1 && now_ms() >= s.up_next_at);
                if (due && !s.next_path.empty()) own(open(s, s.next_path));
            } else if constexpr (std::is_same_v<T, msg::Up_Next_Stop>) {
                s.up_next_at = 0;
                s.up_next_dismissed = true;
                s.up_next_held = false;
            } else if constexpr (std::is_same_v<T, msg::Play_Next_Set>) {
                play_next_set(s, v.on);
            } else if constexpr (std::is_same_v<T, msg::Recent_Loaded>) {
                recent_drop(s);
                s.recent = std::move(v.list);
            } else if constexpr (std::is_same_v<T, msg::Recent_Picture>) {
                recent_picture(s, v);
            } else if constexpr (std::is_same_v<T, msg::Recent_Stills>) {
                own(recent_job());
            } else if constexpr (std::is_same_v<T, msg::Recent_Hover>) {
                // Leaving a row clears the hover only if that row still has it. When the pointer
                // enters row 4 before the leave of row 3 arrives, row 4 stays marked.
                if (v.inside)
                    s.recent_hover = v.i;
                else if (s.recent_hover == v.i)
                    s.recent_hover = -1;
            } else if constexpr (std::is_same_v<T, msg::Recent_Open>) {
                s.menu = Menu_Set::None;
                s.recent_menu = -1;
                if (v.i >= 0 && std::size_t(v.i) < s.recent.size()) {
                    const std::string path = s.recent[std::size_t(v.i)].path;
                    own(open(s, path));
                }
            } else if constexpr (std::is_same_v<T, msg::Recent_Remove>) {
                // Rows are known by index, and a removal shifts the ones after it, so no menu or
                // hover index is kept across it.
                s.recent_menu = s.recent_hover = -1;
                if (v.i >= 0 && std::size_t(v.i) < s.recent.size()) {
                    recent_forget(s.recent[std::size_t(v.i)].fp);
                    own(recent_job());
                }
            } else if constexpr (std::is_same_v<T, msg::Recent_Menu>) {
                s.recent_menu = v.i;
            } else if constexpr (std::is_same_v<T, msg::Clear_Ask>) {
                s.menu = Menu_Set::None;
                s.recent_menu = -1;
                s.clear_asking = true;
            } else if constexpr (std::is_same_v<T, msg::Clear_Close>) {
                s.clear_asking = false;
            } else if constexpr (std::is_same_v<T, msg::Clear_History>) {
                s.clear_asking = false;
                history_clear();
                recent_drop(s);
                s.recent_hover = -1;
                Cmd told = s.loaded ? note(s, "Watch history cleared") : toast(s, "Watch history cleared", false);
                own(veska::batch(recent_job(), std::move(told)));
            } else if constexpr (std::is_same_v<T, msg::Pip_Set>) {
                s.menu = Menu_Set::None;
                // This leaves the visitor only, so the menu is closed and the tail still runs.
                // Turning the small window off is allowed with no file loaded.
                if (v.on && !s.loaded) return;
                s.pip = v.on;
                s.full_wanted = s.full_seen = false;
                s.pip_hover = false;
                size_send(s);
            } else if constexpr (std::is_same_v<T, msg::Pip_Drag>) {
                pip_drag(s, v);
                // Set after pip_drag, which therefore still sees whether the window was held
                // before this message.
                s.pip_held = v.held;
            } else if constexpr (std::is_same_v<T, msg::Open_File>) {
                own(open(s, v.path));
            } else if constexpr (std::is_same_v<T, msg::Bus_Wake>) {
                out = bus_commands(s);
            } else if constexpr (std::is_same_v<T, msg::Bar_Hover>) {
                s.bar_hover = v.inside;
                if (!v.inside) show_controls(s);
            } else if constexpr (std::is_same_v<T, msg::Seek_Hover>) {
                preview_hover(s, v);
            } else if constexpr (std::is_same_v<T, msg::Menu_Open>) {
                s.menu = s.menu == v.menu ? Menu_Set::None : v.menu;
            } else if constexpr (std::is_same_v<T, msg::Menu_Close>) {
                s.menu = Menu_Set::None;
                show_controls(s);
            } else if constexpr (std::is_same_v<T, msg::Full_Screen> || std::is_same_v<T, msg::Full_Toggle>) {
                // The toggle turns round what the window last reported, not what was last wished
                // for.
                if constexpr (std::is_same_v<T, msg::Full_Screen>)
                    s.full_wanted = v.on;
                else
                    s.full_wanted = !s.full;
                // A new wish starts unseen. Until the window has reported full screen once, a
                // Window_Changed that says it is not full screen leaves the wish alone.
                s.full_seen = false;
                s.menu = Menu_Set::None;
            } else if constexpr (std::is_same_v<T, msg::Leave>) {
                if (s.full || s.full_wanted) s.full_wanted = s.full_seen = false;
            } else if constexpr (std::is_same_v<T, msg::Go_Prev> || std::is_same_v<T, msg::Go_Next>) {
                const std::string to = std::is_same_v<T, msg::Go_Prev> ? s.prev_path : s.next_path;
                if (!to.empty()) own(open(s, to));
            }
            // Controls_Tick only runs the tail.
        },
        m);
    if (!skip_tail) tail(s);
    // The video the program started with shows its first picture (or has none, or failed):
    // the history's missing pictures are made a while later.
    if (s.stills_held && (s.has_frame || !s.player || !s.error.empty() || (s.loaded && !has_picture(s)))) {
        // Cleared first so that this happens once. The batch keeps the command that the branch
        // produced and adds the delayed message to it.
        s.stills_held = false;
        out = veska::batch(std::move(out), veska::delay<Msg>(stills_wait_ms, Msg{msg::Recent_Stills{}}));
    }
    return out;
}

}  // namespace veska_videos
