/*
 * Runs the overlay as a message loop over one shared State. The start command queues the freeze
 * job; its Frozen message fills the screens, and from then on one layer surface per screen is
 * declared. Every later event goes through update, which changes the State at once and leaves slow
 * work to jobs that own their data and, where needed, answer with another message. Copy, Save and
 * Record drop the surfaces and the lock first and hand the result over after that. Done, sent when
 * the last job ends, quits the run.
 */
#include "apps/veska_shot/overlay/overlay.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "apps/veska_shot/output/output.hpp"
#include "apps/veska_shot/overlay/view.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "veska/input/input.hpp"
#include "veska/run/exit_status.hpp"

namespace veska_shot {

// A default Msg holds an empty Frozen, the variant's first alternative. Sent before any screen has
// come, it would end the overlay as a failed capture.
Msg::Msg() = default;
Msg::Msg(const Msg&) = default;
Msg::Msg(Msg&&) noexcept = default;
Msg& Msg::operator=(const Msg&) = default;
Msg& Msg::operator=(Msg&&) noexcept = default;
Msg::~Msg() = default;

namespace {

constexpr std::int64_t retry_ms = 16, note_ms = 1500;
constexpr std::uint32_t layer_overlay = 3, keyboard_none = 0, keyboard_exclusive = 1;
bool g_failed = false;  // the overlay ended without a picture to offer: its status is 1

// Moves the data into the job, so the work never touches the State. Done follows when the job
// ends, and update answers it with quit.
Cmd done_after_job(void (*work)(veska::Job&), auto data) {
    return veska::job<Msg>(work, std::move(data), veska::handler_msg<veska::Job_Done>(Msg{msg::Done{}}));
}

// Called as the result is handed over, not at exit, so the lock isn't held through the save dialog
// or a recording.
void release(State& s) {
    release_lock(s.lock_fd);
}

// The right and bottom edges are left out, so a point on the border of two adjoining screens
// belongs to one of them: with a screen from 0 to 1920, x = 1920 is on the next.
bool holds(const Rect& r, float x, float y) {
    return r.w > 0 && x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
}

// Folds a failed and a cancelled dialog into the empty path, which update takes as a cancel.
Msg saved_to(const veska::Ev<veska::Files>& ev) {
    return Msg{msg::Save_To{ev.value.ok && !ev.value.paths.empty() ? ev.value.paths.front() : std::string()}};
}

// Copy and Save wait a turn while the view still bakes an annotation, at most this many
// turns: after that what is not baked is left out and the user is told.
constexpr int bake_waits = 30;

// True when the picture can be composed now; otherwise the command that asks again.
bool baked_or_wait(State& s, Msg again, Cmd& wait) {
    // Each turn sends the same message again after 16 ms, so the 30 turns come to about half a
    // second. The caller then runs from its top again and must not have changed anything it can't
    // repeat.
    if (annots_unset(s) && s.waits < bake_waits) {
        ++s.waits;
        wait = veska::delay<Msg>(retry_ms, std::move(again));
        return false;
    }
    // Past the check above, an unset annotation means the turns are used up. A failed one is
    // reported even when nothing was waited for.
    bool left_out = s.waits >= bake_waits && annots_unset(s);
    for (const Annot& a : s.annots) left_out = left_out || a.failed;
    if (left_out) {
        std::fprintf(stderr, "tanvo-shot: an annotation couldn't be drawn and is left out\n");
        notify("Part of the screenshot was left out", "An annotation couldn't be drawn.");
    }
    return true;
}

Cmd on_frozen(State& s, msg::Frozen& f) {
    for (Screen& sc : f.desk.screens) s.screens.push_back(std::move(sc));
    for (const Win& w : f.desk.wins) s.wins.push_back(w);
    // Without a screen there is no surface to show the error on, so it goes to stderr and a
    // notification, and g_failed turns the exit status into 1.
    if (s.screens.empty()) {
        std::fprintf(stderr, "tanvo-shot: the screens couldn't be captured%s\n",
                     f.desk.locked ? ": the screen is locked" : "");
        notify("The screenshot couldn't be taken",
               f.desk.locked ? "The screen is locked." : "The compositor gave no picture of the screen.");
        g_failed = true;
        return veska::quit<Msg>();
    }
    s.frozen = true;
    // The index comes from the capture and may name no screen: with two screens 0 and 1 select
    // one, while -1 or 2 leave the selection to the user.
    if (s.launch.mode == Mode::Display && f.desk.focused_screen >= 0 && f.desk.focused_screen < int(s.screens.size())) {
        s.sel = s.screens[std::size_t(f.desk.focused_screen)].rect;
        s.has_sel = true;
    } else if (s.launch.mode == Mode::Window) {
        // An id of 0 stands for no window here as in win_id, so it must not match.
        for (const Win& w : s.wins)
            if (w.id == f.desk.focused_win && w.id != 0) {
                s.sel = w.rect;
                s.has_sel = true;
                return pick_window(s, w.id);
            }
    }
    return {};
}

// Text being typed is committed before the check for unbaked annotations, so that it is waited for
// too. The picture is composed here, before the job starts, because the job can't read the State.
Cmd on_copy(State& s) {
    if (s.launch.action == Action::Record) return update(s, Msg{msg::Record{}});
    text_commit(s);
    if (!s.has_sel) return {};
    if (Cmd wait; !baked_or_wait(s, Msg{msg::Copy{}}, wait)) return wait;
    compipc::Picture pic = picture(s);
    // With leaving set, surfaces() declares nothing more.
    s.leaving = true;
    release(s);
    return done_after_job(copy_work, std::move(pic));
}

// The surfaces must go before the dialog opens, since they cover every screen and hold the
// keyboard. The picture is composed only when Save_To brings a path, so the screens and
// annotations have to stay in the State until then.
Cmd on_save(State& s) {
    text_commit(s);
    if (!s.has_sel) return {};
    if (Cmd wait; !baked_or_wait(s, Msg{msg::Save{}}, wait)) return wait;
    s.leaving = true;
    release(s);
    return veska::save_file<Msg>(veska::handler_fn(saved_to), "Save the screenshot", screenshot_name(),
                                 {platform::File_Filter{.name = "PNG image", .patterns = {"*.png"}}},
                                 screenshots_dir());
}

Cmd on_pick_colour(State& s) {
    auto px = pixel_at(s.screens, s.pointer[0], s.pointer[1]);
    if (!px) return {};
    // Seven characters and the terminator: 26, 43, 60 gives "#1A2B3C".
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", (*px)[0], (*px)[1], (*px)[2]);
    s.note = std::string("Copied ") + text;
    return veska::batch<Msg>(veska::job<Msg>(copy_text_work, std::string(text), {}),
                             veska::delay<Msg>(note_ms, Msg{msg::Note_Off{}}));
}

// The request carries only the area and the window id, so annotations play no part and nothing has
// to be baked first.
Cmd on_record(State& s) {
    if (!s.has_sel) return {};
    s.leaving = true;
    release(s);
    return done_after_job(record_work, Record_Request{record_area(s.sel), s.win_id});
}

// Resizes the newest Text or Step under the pointer, or else the size for texts to come. A step is
// 2 units: size 22 with n = -3 becomes 16, and the result stays within 10 to 160.
void on_size_step(State& s, int n) {
    ++s.serial;
    for (int i = int(s.annots.size()) - 1; i >= 0; --i) {
        Annot& a = s.annots[std::size_t(i)];
        const Rect& r = a.rect;
        if (!(s.pointer[0] >= r.x && s.pointer[0] < r.x + r.w && s.pointer[1] >= r.y && s.pointer[1] < r.y + r.h))
            continue;
        if ((a.kind == Tool::Text || a.kind == Tool::Step) && !s.typing) {
            a.size = std::clamp(a.size + 2.f * float(n), text_size_min, text_size_max);
            a.stale = true;
            return;
        }
        // The topmost annotation hit ends the search even if it can't be resized, so a text hidden
        // beneath it isn't changed unseen.
        break;
    }
    s.text_size = std::clamp(s.text_size + 2.f * float(n), text_size_min, text_size_max);
}

}  // namespace

State init() {
    State s;
    s.moving = -1;
    return s;
}

Cmd start(State&) {
    return veska::job<Msg>(freeze_work, nullptr, {});
}

// The id is set and the old picture dropped before the capture starts. A late picture of an
// earlier pick then fails the id test in update.
Cmd pick_window(State& s, std::uint32_t id) {
    if (id == s.win_id) return {};
    s.win_id = id;
    s.win_pic = {};
    if (id == 0) return {};
    return veska::job<Msg>(win_capture_work, std::uint32_t(id), {});
}

// The message is taken by value and visited by mutable reference, so a handler may move pictures
// and paths out of it.
Cmd update(State& s, Msg m) {
    return std::visit(
        [&](auto& v) -> Cmd {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, msg::Frozen>) {
                return on_frozen(s, v);
            } else if constexpr (std::is_same_v<T, msg::Win_Captured>) {
                // Only the first picture for the current pick is kept. Picking A, then B, then A
                // again starts two captures of A, and the second to arrive is ignored.
                if (v.id == s.win_id && s.win_pic.w == 0) s.win_pic = std::move(v.pic);
                return {};
            } else if constexpr (std::is_same_v<T, msg::Pointer_Samples>) {
                return pointer(s, v);
            } else if constexpr (std::is_same_v<T, msg::Scroll>) {
                // The sign is turned round: 3 scroll steps become a Size_Step of -3. The clamp
                // comes before the narrowing to int and costs nothing, as 80 steps of 2 units
                // exceed the whole size range of 150.
                if (v.steps[1] != 0)
                    return update(s, Msg{msg::Size_Step{int(-std::clamp<std::int64_t>(v.steps[1], -80, 80))}});
                return {};
            } else if constexpr (std::is_same_v<T, msg::Copy>) {
                return on_copy(s);
            } else if constexpr (std::is_same_v<T, msg::Save>) {
                return on_save(s);
            } else if constexpr (std::is_same_v<T, msg::Save_To>) {
                // A cancelled dialog ends the overlay as Cancel does: its surfaces are gone.
                if (v.path.empty()) return veska::quit<Msg>();
                return done_after_job(save_work, Save_Job{picture(s), std::move(v.path)});
            } else if constexpr (std::is_same_v<T, msg::Pick_Colour>) {
                return on_pick_colour(s);
            } else if constexpr (std::is_same_v<T, msg::Cancel> || std::is_same_v<T, msg::Done>) {
                return veska::quit<Msg>();
            } else if constexpr (std::is_same_v<T, msg::Tick>) {
                arm_watchdog();
                return {};
            } else if constexpr (std::is_same_v<T, msg::Note_Off>) {
                s.note.clear();
                return {};
            } else if constexpr (std::is_same_v<T, msg::Set_Tool>) {
                ++s.serial;
                text_commit(s);
                // Choosing the active tool again puts it away.
                s.tool = v.tool == s.tool ? Tool::None : v.tool;
                return {};
            } else if constexpr (std::is_same_v<T, msg::Set_Color>) {
                ++s.serial;
                s.colour = std::clamp(v.index, 0, palette_size - 1);
                return {};
            } else if constexpr (std::is_same_v<T, msg::Undo>) {
                ++s.serial;
                // While text is being typed, Undo leaves the annotations alone. The drag index is
                // reset because it could point at the one just removed.
                if (!s.typing && !s.annots.empty()) {
                    annot_free(s.annots.back());
                    s.annots.pop_back();
                    s.moving = -1;
                }
                return {};
            } else if constexpr (std::is_same_v<T, msg::Text_Done>) {
                text_commit(s);
                return {};
            } else if constexpr (std::is_same_v<T, msg::Text_Cancel>) {
                s.typing = false;
                veska::text_set(s.text, "");
                return {};
            } else if constexpr (std::is_same_v<T, msg::Record>) {
                return on_record(s);
            } else if constexpr (std::is_same_v<T, msg::Set_Width>) {
                ++s.serial;
                s.width = std::clamp(v.index, 0, width_count - 1);
                return {};
            } else if constexpr (std::is_same_v<T, msg::Blurred>) {
                // An undone or cleared Blur is no longer there to take it.
                for (Annot& a : s.annots)
                    if (a.kind == Tool::Blur && a.blur_id == v.id && v.id != 0) {
                        // Clearing blur_id marks the picture as received. Since 0 then means
                        // nothing is awaited, a message with id 0 is refused above.
                        a.image = veska::Image{};
                        a.image.width = v.pic.w;
                        a.image.height = v.pic.h;
                        a.image.pixels = std::move(v.pic.px);
                        a.blur_id = 0;
                    }
                return {};
            } else {
                // A message type added to the variant without a branch of its own fails to compile
                // here.
                static_assert(std::is_same_v<T, msg::Size_Step>);
                on_size_step(s, v.steps);
                return {};
            }
        },
        m.v);
}

void surfaces(State& s, std::vector<veska::Surface_Desc>& out) {
    if (!s.frozen || s.leaving || s.screens.empty()) return;
    // While typing, the keys stay with the screen that holds the text, wherever the pointer goes.
    // Otherwise they follow the pointer, and the last screen keeps them when it is on none.
    if (s.typing) {
        for (std::size_t i = 0; i < s.screens.size(); ++i)
            if (holds(s.screens[i].rect, s.text_at[0], s.text_at[1])) s.key_screen = int(i);
    } else if (s.pointer_screen != -1) {
        s.key_screen = s.pointer_screen;
    }
    const int keys = std::clamp(s.key_screen, 0, int(s.screens.size()) - 1);
    for (std::size_t i = 0; i < s.screens.size(); ++i) {
        veska::Surface_Desc d;
        // Tags follow the order of the screens, so a screen's surface has the same tag on every
        // call.
        d.tag = i + 1;
        d.kind = platform::Surface_Kind::Layer;
        d.title = "Screenshot";
        d.layer_output = s.screens[i].name;
        d.layer.layer = layer_overlay;
        d.layer.anchors = {platform::Edge::Top, platform::Edge::Bottom, platform::Edge::Left, platform::Edge::Right};
        // In the layer-shell protocol -1 ignores the space other surfaces reserve. With all four
        // anchors the overlay then covers panels too and lines up with the frozen picture.
        d.layer.exclusive_zone = -1;
        d.layer.no_auto_focus = true;  // the keys go to the overlay, not its first button
        // Just one surface may ask for the exclusive keyboard.
        d.layer.keyboard = int(i) == keys ? keyboard_exclusive : keyboard_none;
        veska::set_on_close(d, Msg{msg::Cancel{}});
        out.push_back(std::move(d));
    }
}

void subscriptions(State&, std::vector<veska::Sub<Msg>>& out) {
    // The watchdog is armed from update, so it is renewed only while the loop still handles
    // messages.
    out.push_back(veska::every<Msg>(1000, Msg{msg::Tick{}}, 1));
}

void freeze_work(veska::Job& job) {
    veska::job_post(job, Msg{msg::Frozen{freeze()}});
}

void win_capture_work(veska::Job& job) {
    auto id = veska::job_take<std::uint32_t>(job);
    if (!id) return;
    auto pic = capture("win " + std::to_string(*id) + " 0");
    // A failed capture posts nothing, and the pick stays with an empty win_pic.
    if (pic) veska::job_post(job, Msg{msg::Win_Captured{*id, std::move(*pic)}});
}

void copy_work(veska::Job& job) {
    auto pic = veska::job_take<compipc::Picture>(job);
    copy_picture(pic ? *pic : compipc::Picture{});
}

void save_work(veska::Job& job) {
    auto d = veska::job_take<Save_Job>(job);
    if (d) save_picture(d->pic, d->path);
}

void copy_text_work(veska::Job& job) {
    auto text = veska::job_take<std::string>(job);
    if (text) clipboard_text(*text);
}

void blur_work(veska::Job& job) {
    auto w = veska::job_take<Blur_Work>(job);
    if (!w) return;
    blur(w->pic, w->radius);
    veska::job_post(job, Msg{msg::Blurred{w->id, std::move(w->pic)}});
}

// The first job stands alone and each further one is batched onto it: three give batch(batch(1,
// 2), 3). With nothing wanted the command is empty. The list is cleared because its entries have
// been moved from.
Cmd blur_jobs(State& s) {
    Cmd out;
    for (Blur_Work& w : s.blur_wanted) {
        Cmd job = veska::job<Msg>(blur_work, std::move(w), {});
        out =
            out.core.kind == veska::Cmd_Kind::None ? std::move(job) : veska::batch<Msg>(std::move(out), std::move(job));
    }
    s.blur_wanted.clear();
    return out;
}

void record_work(veska::Job& job) {
    auto r = veska::job_take<Record_Request>(job);
    if (r) (void)record(*r);
}

namespace {

// first_state takes no arguments, so run_overlay leaves the launch and the lock here before the
// run begins.
Launch g_launch;
int g_lock = -1;

State first_state() {
    State s = init();
    s.launch = g_launch;
    s.lock_fd = g_lock;
    return s;
}

// There is no surface before Frozen or after leaving, while jobs and the dialog still go on, so
// the end of the run is left to quit.
bool always(State&) {
    return true;
}

void view_of(State& s, veska::Ui_Of<Msg> ui) {
    view(s, *ui.core);
}

}  // namespace

int run_overlay(Launch launch, int lock_fd) {
    g_launch = launch;
    g_lock = lock_fd;
    // Static because the app keeps only a pointer to it.
    static const veska::Theme theme = veskatheme::tanvo_theme();
    veska::App<State, Msg> app;
    app.title = "Screenshot";
    app.app_id = "tanvo-shot";
    app.theme = &theme;
    app.a11y = veskatheme::tanvo_a11y();
    app.init = first_state;
    app.start = start;
    app.update = update;
    app.view = view_of;
    app.surfaces = surfaces;
    app.subscriptions = subscriptions;
    app.keep_running = always;
    const int status = veska::exit_status(veska::run(app), "tanvo-shot");
    // An error of the run itself comes first; g_failed counts only when the run ended with 0.
    return status != 0 ? status : g_failed ? 1 : 0;
}

}  // namespace veska_shot
