/*
 * Drives one overlay session from lock to result. run_overlay connects to Wayland, lets a second
 * thread freeze the outputs to PNG files while the main thread brings up surfaces and renderer,
 * joins it, then pumps events and redraws until the input code sets an action or asks to quit.
 * do_action turns the selection into shot.png or a geometry string, and run_post does what needs a
 * file dialog once the surfaces are gone. The private work folder links these steps, so it is
 * removed last. Failures to get going with the outputs end in fall_back.
 */
#include "apps/morrin_shot/overlay/overlay.hpp"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <thread>

#include "apps/morrin_shot/cli/capture.hpp"
#include "apps/morrin_shot/cli/shell.hpp"
#include "apps/morrin_shot/overlay/draw.hpp"
#include "apps/morrin_shot/overlay/surfaces.hpp"
#include "apps/tanvotheme/theme.hpp"
#include "morrin/renderer.hpp"
#include "sys/files/atomic.hpp"
#include "sys/files/small_file.hpp"
#include "sys/xdg/folders/folders.hpp"
#include "wl/wl.hpp"

namespace morrin_shot {

namespace {

std::string freeze_path(const Work_Dir& d, int slot) {
    return d.file("freeze-" + std::to_string(slot) + ".png");
}

// The capture thread's work: every output frozen in parallel, then the clickable windows.
// It is handed copies of the slots' names and touches no state of the main thread.
std::vector<Ov_Win> capture_outputs(const std::vector<std::pair<int, std::string>>& names, const Work_Dir& dir) {
    // Each capture is put in the background with `&` and `wait` collects them all, so the step
    // lasts as long as the slowest one, capped at about 6 seconds by `timeout`. With no names the
    // line is a bare "wait".
    std::string line;
    for (const auto& [slot, name] : names)
        line += "timeout 6 tanvo-msg capture output " + shq(name) + " -o " + shq(freeze_path(dir, slot)) +
                " >/dev/null 2>&1 & ";
    run_sh(line + "wait");
    return parse_windows(read_sh("tanvo-msg get-windows | python3 -c " + shq(clickable_windows)));
}

// What one session shares between its steps. `o` refers to run_overlay's static state, and
// `windows` is indexed by slot, with null where a slot got no window.
struct Run {
    Ov& o;
    Work_Dir dir;
    std::unique_ptr<morrin::Renderer> r = std::make_unique<morrin::Renderer>();
    std::array<std::unique_ptr<morrin::Window>, ov_max_outputs> windows;
    morrin::Theme theme;
    bool renderer_up = false;
};

// Called back by the renderer's window setup: `user` is no pointer to data but the slot number
// that embedded() cast into one, so slot 3 arrives as the pointer value 3.
bool ov_create_surface(void* instance, void* user, std::uint64_t* out) {
    const int slot = int(reinterpret_cast<std::intptr_t>(user));
    return wl::create_wayland_surface(instance, tqo_display(), tqo_surface_at(slot), out, "tanvo-shot");
}

// Needs a configured slot, since the size is the one the compositor sent with its configure event.
morrin::Embedded_Surface embedded(int slot, const Ov_Slot& s) {
    return {.instance_exts = {"VK_KHR_surface", "VK_KHR_wayland_surface"},
            .get_instance_proc_addr = wl::vk_get_instance_proc_addr(),
            .create_surface = ov_create_surface,
            .user = reinterpret_cast<void*>(std::intptr_t(slot)),
            .size_px = {std::uint32_t(s.w), std::uint32_t(s.h)},
            .scale = 1,
            .transparent = true};
}

void render_guarded(Run& run) {
    guarded_frame([&] { ov_render(*run.r, run.o, run.windows, run.theme, run.dir); }, frame_limit_s);
}

// The selection as a PNG in the private folder: a clicked window captured afresh, else
// the region cut from the frozen outputs; the annotations burnt in.
bool crop_selection(Run& run) {
    Ov& o = run.o;
    // A leftover from before is deleted first, so a failed window capture cannot be mistaken for a
    // fresh one when the file is read back.
    const std::string shot = run.dir.file("shot.png");
    ::unlink(shot.c_str());
    if (o.sel_winid != 0) {
        run_sh("tanvo-msg capture window " + std::to_string(o.sel_winid) + " -o " + shq(shot) + " >/dev/null 2>&1");
        Picture p = read_picture(shot);
        if (!p.empty()) {
            // Without annotations the captured file is already the result. With them they are
            // shifted by the selection's corner, because they are kept in layout coordinates while
            // the picture starts at 0,0.
            if (!o.annots.empty()) {
                const Ov_Rect sel = ov_selection(o);
                bake_annots(p, o.annots, round_px(sel.x), round_px(sel.y), o.size);
                write_png(p, shot);
            }
            return true;
        }
    }
    // Also reached when the window capture gave no picture: the same area is then cut from the
    // frozen outputs.
    const Picture p = crop_region(o);
    return !p.empty() && write_png(p, shot);
}

// Ends the session whatever the outcome. If the crop fails, `post` stays None and run_post has
// nothing to do.
void do_action(Run& run) {
    Ov& o = run.o;
    // Text still being typed must join the annotations before the crop reads them.
    commit_text(o);
    if (o.action == Ov_Action::Copy) {
        if (crop_selection(run)) copy_png(run.dir.file("shot.png"));
    } else if (o.action == Ov_Action::Save) {
        if (crop_selection(run)) o.post = Ov_Post::Save;
    } else if (o.action == Ov_Action::Record) {
        const Ov_Rect sel = ov_selection(o);
        const int x = round_px(sel.x), y = round_px(sel.y), w = round_px(sel.w), h = round_px(sel.h);
        // The "X,Y WxH" form passed to `wf-recorder -g`: a selection at 10,20 that is 300 wide and
        // 200 high gives "10,20 300x200".
        o.post_geom = std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" + std::to_string(h);
        o.post_winid = o.sel_winid;
        o.post = Ov_Post::Record;
    }
    o.action = Ov_Action::None;
    o.quit = true;
}

// What the file dialog names (the suffix added when missing); empty when cancelled.
std::string ask_file(const std::string& title, const std::string& suggested, const char* filter, const char* suffix) {
    std::string answer = read_sh("zenity --file-selection --save --confirm-overwrite --title=" + shq(title) +
                                 " --filename=" + shq(suggested) + " --file-filter=" + shq(filter) + " 2>/dev/null");
    // "holiday" becomes "holiday.png". The comparison is case-sensitive, so "holiday.PNG" becomes
    // "holiday.PNG.png".
    if (!answer.empty() && !answer.ends_with(suffix)) answer += suffix;
    return answer;
}

// Must run while the work folder still exists, as Save reads shot.png from it, and after the
// teardown, as the overlay's surfaces would otherwise cover the dialog and keep the keyboard.
void run_post(Run& run) {
    Ov& o = run.o;
    if (o.post == Ov_Post::Save) {
        const std::string dir = shot_dir();
        run_sh("mkdir -p " + shq(dir));
        const std::string path =
            ask_file("Save Screenshot", dir + "/Screenshot-" + stamp("%Y-%m-%d_%H-%M-%S", "shot") + ".png",
                     "PNG | *.png", ".png");
        if (path.empty()) return;
        // The read is limited to 2^30 bytes (1 GiB) and refuses links.
        auto bytes = files::read_file_bytes(run.dir.file("shot.png"), std::uint64_t(1) << 30, files::Links::Refuse);
        if (!bytes || !files::write_atomic(path, *bytes)) complain("could not save " + path);
    } else if (o.post == Ov_Post::Record) {
        const std::string dir = xdg::env("HOME") + "/Videos";
        run_sh("mkdir -p " + shq(dir));
        const std::string path = ask_file(
            "Save Recording", dir + "/Recording-" + stamp("%Y%m%d-%H%M%S", "rec") + ".mp4", "MP4 | *.mp4", ".mp4");
        if (path.empty()) return;
        if (o.post_winid != 0) run_sh("tanvo-msg focus id:" + std::to_string(o.post_winid) + " >/dev/null 2>&1");
        // Quoted twice: `path` and the geometry for the inner shell, then the whole command for
        // the outer one. recording.pid ends up with the recorder's process id on its first line
        // and the video's path on its second.
        const std::string inner = "sleep 0.3; mkdir -p ~/.cache/tanvo; wf-recorder -g " + shq(o.post_geom) + " -f " +
                                  shq(path) + " >/dev/null 2>&1 & echo $! > ~/.cache/tanvo/recording.pid; echo " +
                                  shq(path) + " >> ~/.cache/tanvo/recording.pid";
        // `setsid` and the trailing `&` detach the recorder, so it keeps running after this
        // process has ended.
        run_sh("setsid sh -c " + shq(inner) + " >/dev/null 2>&1 &");
    }
}

// Callers must have joined the capture thread, which writes into the folder removed here, and
// destroyed a renderer that is up, since its surfaces rest on the connection being closed.
[[noreturn]] void fall_back(Run& run, const char* why) {
    complain(why);
    tqo_teardown();
    work_dir_remove(run.dir);
    overlay_capture_fallback(run.o.record);
}

// Runs inside a signal handler, where `_exit` is allowed while destructors and exit handlers are
// not.
void on_watchdog(int) {
    ::_exit(3);
}

}  // namespace

void watchdog_install() {
    ::signal(SIGALRM, on_watchdog);
}

// The process has a single alarm timer, so calls must not be nested: the inner one would replace
// and then cancel the outer limit.
void guarded_frame(const std::function<void()>& draw, unsigned limit_s) {
    ::alarm(limit_s);
    draw();
    ::alarm(0);
}

int run_overlay(bool record) {
    if (tqo_single_instance() != 0) return 0;
    auto dir = work_dir_make();
    if (!dir) {
        complain("no private folder for the frozen outputs");
        return 1;
    }
    // Static because the Wayland callbacks keep a pointer to it.
    static Ov o;
    o.record = record;
    Run run{.o = o, .dir = *dir};
    if (!tqo_init(o)) fall_back(run, "no wlr-layer-shell / no outputs — falling back to region select");

    std::map<std::string, std::pair<int, int>> active;
    for (const Ov_Out_Pos& p :
         parse_outputs(read_sh("tanvo-msg get-outputs | python3 -c " + shq(active_outputs) + " 2>/dev/null")))
        active[p.name] = {p.x, p.y};
    // An empty answer from the output filter counts as "unknown", not "none active": every present
    // slot is then used.
    auto in_use = [&](const Ov_Slot& s) { return s.present && (active.empty() || active.contains(s.name)); };
    std::vector<std::pair<int, std::string>> names;
    for (int i = 0; i < ov_max_outputs; ++i) {
        Ov_Slot& s = o.slots[std::size_t(i)];
        // The compositor's own answer overrides the place Wayland reported: "DP-1 1920 0" puts
        // slot DP-1 at 1920,0.
        if (auto it = active.find(s.name); s.present && it != active.end())
            s.x = it->second.first, s.y = it->second.second;
        if (in_use(s) && !s.name.empty()) names.emplace_back(i, s.name);
    }

    watchdog_install();
    std::vector<Ov_Win> wins;
    // The thread writes `wins` by reference, so it may not be read before the join.
    std::thread capture([&wins, names, d = run.dir] { wins = capture_outputs(names, d); });
    tqo_create_all(o);
    tqo_set_handlers(o);

    // The renderer is started on the first usable, configured slot; the others are added to it
    // afterwards.
    int primary = -1;
    for (int i = 0; i < ov_max_outputs && primary < 0; ++i)
        if (in_use(o.slots[std::size_t(i)]) && o.slots[std::size_t(i)].configured) primary = i;
    if (primary < 0) {
        // Joined first, since fall_back deletes the folder the thread is writing to.
        capture.join();
        fall_back(run, "no active output to map — falling back to region select");
    }
    auto& first = run.windows[std::size_t(primary)] = std::make_unique<morrin::Window>();
    if (!morrin::window_init_embedded(embedded(primary, o.slots[std::size_t(primary)]), first.get())) {
        complain("window_init_embedded failed");
        // A plain return would destroy the still joinable thread, which calls std::terminate;
        // `_Exit` runs no destructors.
        std::_Exit(1);
    }
    if (!morrin::renderer_init(*run.r, *first)) {
        complain("renderer_init failed");
        std::_Exit(1);
    }
    for (int i = 0; i < ov_max_outputs; ++i) {
        const Ov_Slot& s = o.slots[std::size_t(i)];
        if (i == primary || !in_use(s) || !s.configured) continue;
        auto w = std::make_unique<morrin::Window>();
        // An output whose window cannot be set up is passed over and its entry stays null; the
        // overlay goes on with the rest.
        if (!morrin::window_init_embedded(embedded(i, s), w.get()) ||
            !morrin::renderer_add_embedded_surface(*run.r, w.get(), {0, 0, 0, 0}))
            continue;
        if (morrin::frame_begin(*run.r, *w, {0, 0, 0, 0})) morrin::frame_end(*run.r);
        run.windows[std::size_t(i)] = std::move(w);
    }
    capture.join();
    o.wins = std::move(wins);

    int loaded = 0;
    for (int i = 0; i < ov_max_outputs; ++i) {
        Ov_Slot& s = o.slots[std::size_t(i)];
        if (!in_use(s)) continue;
        s.still = read_picture(freeze_path(run.dir, i));
        // Adds 1 for each picture that loaded. One is enough to go on; a slot whose capture failed
        // keeps an empty picture.
        loaded += !s.still.empty();
    }
    if (loaded == 0) {
        // The renderer goes before fall_back closes the Wayland connection beneath it.
        morrin::renderer_destroy(*run.r);
        fall_back(run, "freeze capture unavailable — falling back to region select");
    }

    run.theme = tanvotheme::theme();
    render_guarded(run);
    tqo_pump(0);
    while (!o.quit) {
        // Wakes after 100 ms at the latest. A lost connection leaves the loop with `post` still
        // None, so nothing is saved or recorded.
        if (tqo_pump(100) < 0) break;
        // `raised_winid` remembers the last window handled, so each newly selected window is
        // captured once and not on every pass.
        if (o.sel_winid != 0 && o.sel_winid != o.raised_winid) {
            o.raised_winid = o.sel_winid;
            for (const Ov_Win& w : o.wins)
                if (w.id == o.sel_winid) {
                    o.raise_rect = {w.x, w.y, w.w, w.h};
                    run_sh("timeout 4 tanvo-msg capture window " + std::to_string(w.id) + " -o " +
                           shq(raise_path(run.dir, w.id)) + " >/dev/null 2>&1");
                }
            o.repaint = true;
        }
        if (o.action != Ov_Action::None) {
            do_action(run);
            break;
        }
        if (o.repaint) {
            // Cleared before drawing, so a repaint requested during the draw is kept for the next
            // pass.
            o.repaint = false;
            render_guarded(run);
        }
    }
    morrin::renderer_destroy(*run.r);
    tqo_teardown();
    run_post(run);
    work_dir_remove(run.dir);
    return 0;
}

}  // namespace morrin_shot
