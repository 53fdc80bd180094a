// The update step: every message changes the state and starts the job it needs; a job's
// result is matched to what is current before it is used.
#include <algorithm>
#include <cmath>

#include "apps/appdb/exec.hpp"
#include "apps/tanvo_view/core/state.hpp"
#include "apps/tanvo_view/decode/decode.hpp"
#include "apps/tanvo_view/geometry/geometry.hpp"
#include "apps/tanvo_view/handoff/bin.hpp"
#include "apps/tanvo_view/handoff/open_with.hpp"
#include "apps/tanvo_view/handoff/shell.hpp"
#include "apps/tanvo_view/handoff/wallpaper.hpp"
#include "apps/tanvo_view/play/play.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "veska/clip/clip_later.hpp"

namespace tanvo_view {

namespace {

using namespace msg;

Cmd none() {
    return {};
}

// Drops a zoom or pan made by hand. All three fields change together, so no old centre is left
// behind when fitting ends later.
void fit_again(State& s) {
    s.fit = true;
    s.zoom = 0;
    s.centre = {0, 0};
}

// Starts a job on the current picture, or does nothing when there is none. The path is read as the
// message arrives, so a later move through the list doesn't redirect the job.
Cmd handoff(const State& s, void (*work)(veska::Job&)) {
    if (current_path(s).empty()) return none();
    return veska::job<Msg>(work, Handoff_Job{current_path(s)}, {});
}

// The point of the window that a change of zoom holds on to: the pointer while it is inside,
// otherwise the middle, which is (500, 400) for a window of 1000 by 800.
std::array<float, 2> anchor(const State& s) {
    return s.pointer_inside ? s.pointer : std::array<float, 2>{s.viewport[0] * 0.5f, s.viewport[1] * 0.5f};
}

struct Step_Update {
    State& s;

    // Raising pointer_gen is what calls off a hide already waiting: its delay still fires, but
    // Hide_Pointer finds another number and does nothing.
    void pointer_shown() {
        s.pointer_hidden = false;
        ++s.pointer_gen;
    }
    // The current picture went: no turn, no animation.
    void forget_picture() {
        s.turns = 0;
        // A turn job still running carries the old number, so its result is ignored when it
        // arrives.
        ++s.turn_gen;
        s.turned.reset();
        anim_stop(s);
    }
    // The message keeps the pointer_gen of this moment, so pointer_shown must run before this; the
    // other way round the hide would be out of date from the start.
    Cmd hide_later() { return veska::delay<Msg>(pointer_hide_ms, Msg{msg::Hide_Pointer{s.pointer_gen}}); }
    // Any move (and entering fullscreen) shows the pointer; in fullscreen it hides again
    // when it has rested for a while.
    Cmd pointer_rest() {
        pointer_shown();
        return s.fullscreen ? hide_later() : none();
    }

    // The decode's entry goes first, whatever the result, so that want_decodes at the end sees a
    // free slot and can start the next neighbour.
    Cmd operator()(Decoded& m) {
        s.decoding.erase(m.path);
        if (m.pic) {
            // The list may have moved on while the decode ran, so a picture that is no longer near
            // is dropped, and one already held isn't replaced.
            if (near(s.files, s.index, m.path) && !s.pics.contains(m.path)) {
                m.pic->path = m.path;
                s.pics[m.path] = std::move(m.pic);
            }
        } else {
            // The first reason recorded for a path stays, and want_decodes skips paths found here.
            // A special file is named as such even if the size flag were set.
            s.failed.try_emplace(m.path, m.special     ? Unshown::Not_A_File
                                         : m.too_large ? Unshown::Too_Large
                                                       : Unshown::Unreadable);
        }
        // The next neighbour's decode, and the frames of an animated current picture.
        return veska::batch(want_decodes(s), anim_want(s));
    }
    Cmd operator()(Step& m) {
        if (s.files.empty()) return none();
        return go_to(s, s.index + m.n);
    }
    Cmd operator()(Jump& m) {
        // With no files the upper bound would be -1, below the lower bound 0, which std::clamp
        // doesn't allow.
        if (s.files.empty()) return none();
        return go_to(s, std::clamp<std::int64_t>(m.i, 0, static_cast<std::int64_t>(s.files.size()) - 1));
    }
    Cmd operator()(Fullscreen& m) {
        s.fullscreen = m.on;
        // This runs on leaving fullscreen too: the pointer is shown, a waiting hide goes out of
        // date and no new one starts.
        return pointer_rest();
    }
    Cmd operator()(Leave&) {
        // The slideshow is tested first because it has fullscreen on as well; one press has to end
        // both, and the next can then close the window.
        if (s.slideshow) {
            s.slideshow = false;
            s.fullscreen = false;
            return none();
        }
        if (s.fullscreen) {
            s.fullscreen = false;
            return none();
        }
        return veska::quit<Msg>();
    }
    Cmd operator()(Close&) { return veska::quit<Msg>(); }
    Cmd operator()(Appearance_Changed&) {
        veska::Theme t = veskatheme::tanvo_theme();
        if (t.name != s.theme.name) s.theme = std::move(t);
        return none();
    }
    Cmd operator()(Copy_Picture&) {
        // There is no picture while its decode is running or after it failed. The user is then
        // told that the copy failed, but with an empty list nothing is said.
        const Pic* p = current_pic(s);
        platform::Clip_Later* later = p ? veska::clip_picture_make(p->img) : nullptr;
        if (!later) {
            if (!current_path(s).empty()) toast_add(s, "The picture couldn't be copied", true);
            return none();
        }
        toast_add(s, "Copied");
        return veska::copy_image<Msg>(later);
    }
    Cmd operator()(Edit_In_Paint&) { return handoff(s, edit_work); }
    Cmd operator()(Show_In_Files&) { return handoff(s, reveal_work); }
    Cmd operator()(Done& m) {
        toast_add(s, std::move(m.text), m.bad, std::move(m.undo));
        return none();
    }
    Cmd operator()(Set_Wallpaper&) {
        if (current_path(s).empty() || s.appearance_path.empty()) return none();
        return veska::job<Msg>(wallpaper_work, Wallpaper_Job{current_path(s), s.appearance_path}, {});
    }
    Cmd operator()(Bin&) {
        // One move to the bin at a time: binning stays set until Binned arrives, so a repeated
        // press doesn't start a second job.
        if (current_path(s).empty() || s.binning) return none();
        s.binning = true;
        return veska::job<Msg>(bin_work, Bin_Job{current_path(s)}, {});
    }
    Cmd operator()(Binned& m) {
        // Cleared before the result is looked at, so the user can try again after a failure.
        s.binning = false;
        const std::string name(file_name(m.path));
        if (!m.ok) {
            toast_add(s, name + " couldn't be moved to the Rubbish Bin: " + m.reason, true);
            return none();
        }
        Undo undo;
        // Without a record the undo keeps its default kind, and the toast is added with nothing to
        // bring back.
        if (!m.record.empty()) undo = {.kind = Undo_Kind::Unbin, .path = m.path, .record = std::move(m.record)};
        toast_add(s, name + " moved to the Rubbish Bin", false, std::move(undo));
        // The file is looked up by path because the user may have moved on while the job ran, so
        // the current index may belong to another picture.
        auto at = std::ranges::find(s.files, m.path);
        if (at == s.files.end()) return none();
        // The position is worked out before the erase, which makes the iterator invalid.
        const auto r = static_cast<std::int64_t>(at - s.files.begin());
        s.pics.erase(m.path);
        s.files.erase(at);
        if (s.files.empty()) {
            s.index = 0;
            forget_picture();
            s.slideshow = false;
            set_title(s);
            return none();
        }
        // A file before the current one went, so the same picture now sits one place lower: with
        // index 4 and file 2 removed it becomes 3, and its view is kept.
        if (r < s.index) {
            --s.index;
        } else if (r == s.index) {
            // The next file slides into the freed place, so the index normally stays. If the last
            // one went, it steps back: index 2 of three files becomes 1 of two.
            if (s.index >= static_cast<std::int64_t>(s.files.size())) s.index = std::max<std::int64_t>(s.index - 1, 0);
            forget_picture();
            fit_again(s);
        }
        // The index is already right; going to it brings the title and the decodes in line with
        // the shorter list.
        return go_to(s, s.index);
    }
    Cmd operator()(Unbinned& m) {
        if (!m.ok) {
            toast_add(s, std::string(file_name(m.path)) + " couldn't be brought back: " + m.reason, true);
            return none();
        }
        // The path may be back in the list already, and a second entry would show the picture
        // twice.
        if (std::ranges::find(s.files, m.path) != s.files.end()) return none();
        // Finds the first entry that sorts after the restored path, or the end, so that inserting
        // there keeps the list in name order. The position is taken before the insert, which may
        // invalidate the iterator.
        auto at = std::ranges::find_if(s.files, [&](const std::string& e) { return name_less(m.path, e); });
        const auto position = static_cast<std::int64_t>(at - s.files.begin());
        s.files.insert(at, std::move(m.path));
        return go_to(s, position);
    }
    Cmd operator()(Toast_Undo& m) {
        auto it = std::ranges::find(s.toasts, m.id, &Toast_Item::id);
        // A second press on the same undo finds no toast and starts nothing.
        if (it == s.toasts.end()) return none();
        // The undo is taken out before toast_remove, because it is needed after its toast has
        // gone.
        Undo undo = std::move(it->undo);
        it->undo = {};
        toast_remove(s, m.id);
        switch (undo.kind) {
            case Undo_Kind::Unbin:
                return veska::job<Msg>(unbin_work, std::move(undo), {});
            case Undo_Kind::Wallpaper:
                return veska::job<Msg>(wallpaper_undo_work, std::move(undo), {});
            case Undo_Kind::None:
                break;
        }
        return none();
    }
    Cmd operator()(Toast_Done& m) {
        toast_remove(s, m.id);
        return none();
    }
    Cmd operator()(Zoom_By& m) {
        zoom_by(s, m.factor);
        return none();
    }
    Cmd operator()(Zoom_Fit&) {
        fit_again(s);
        return none();
    }
    Cmd operator()(Zoom_Actual&) {
        zoom_to(s, 1, anchor(s));
        return none();
    }
    Cmd operator()(Zoom_Wheel& m) {
        // Here a positive delta zooms in: 48 is one notch of 1.15, 96 gives 1.15 squared or
        // 1.3225, and -48 gives 1 / 1.15.
        zoom_by(s, std::pow(1.15f, m.delta / 48));
        return none();
    }
    Cmd operator()(Zoom_Toggle&) {
        // From a zoom, or when fitting already shows 1:1, back to fitting.
        if (!s.fit || std::abs(fit_zoom(s) - 1) <= 0.001f)
            fit_again(s);
        else
            zoom_to(s, 1, anchor(s));
        return none();
    }
    Cmd operator()(Menu_Open&) {
        // The menu stays shut without a picture. While it is open, Slide_Tick holds the slideshow
        // where it is.
        s.menu_open = !current_path(s).empty();
        return s.menu_open ? open_with_start(s) : none();
    }
    Cmd operator()(Open_With_Apps& m) {
        // The list of programs is collected for one path, and an answer for a picture the menu has
        // since left must not replace the current one.
        if (m.path != s.open_with_path) return none();
        s.open_with_apps = std::move(m.apps);
        s.open_with_ready = true;
        return none();
    }
    Cmd operator()(Open_With& m) {
        // The index means something only in the list made for this picture, so the path is
        // compared first and then the range is checked.
        const std::string& path = current_path(s);
        if (path.empty() || path != s.open_with_path || m.index < 0 ||
            m.index >= static_cast<std::int64_t>(s.open_with_apps.size()))
            return none();
        const Open_App& a = s.open_with_apps[static_cast<std::size_t>(m.index)];
        appdb::App app;
        app.name = a.name;
        app.icon = a.icon;
        app.exec_raw = a.exec;
        app.terminal = a.terminal;
        // No command line comes back when one can't be made from the entry; the user is told and
        // no job starts.
        std::optional<std::string> line = appdb::open_command(app, path);
        if (!line) {
            toast_add(s, a.name + " couldn't be started", true);
            return none();
        }
        return veska::job<Msg>(launch_work, Launch_Job{std::move(*line), a.name}, {});
    }
    Cmd operator()(Menu_Close&) {
        s.menu_open = false;
        return none();
    }
    Cmd operator()(Slideshow& m) {
        // Two pictures are the least that make a slideshow. A request to start with fewer counts
        // as a stop, and so ends fullscreen too.
        const bool on = m.on && s.files.size() >= 2;
        s.slideshow = on;
        s.fullscreen = on;
        pointer_shown();
        return on ? hide_later() : none();
    }
    Cmd operator()(Slide_Tick&) {
        // A tick during an open menu is dropped, not saved up, so closing the menu doesn't bring a
        // burst of moves.
        if (!s.slideshow || s.menu_open || s.files.size() < 2) return none();
        return go_to(s, s.index + 1);
    }
    Cmd operator()(Pointer& m) {
        s.pointer = m.pos;
        s.pointer_inside = m.inside;
        // The centre is stored only when the drag begins. Later moves are measured from the press
        // and that centre, so rounding doesn't add up from move to move.
        if (m.held) {
            if (!s.dragging) {
                s.dragging = true;
                s.drag_centre = s.centre;
            }
            s.drag_from = m.press;
        }
        // The message that releases the button still moves the view to its position, and only then
        // does the drag end.
        if (m.held || s.dragging) drag_to(s, m.pos);
        if (!m.held) s.dragging = false;
        return pointer_rest();
    }
    Cmd operator()(Wheel& m) {
        s.pointer = m.pos;
        s.pointer_inside = true;
        if (!m.precise || m.ctrl) {
            // Upward turns have a negative delta, hence the negative divisor: -48 / -48 is 1 and
            // zooms in by 1.15, while 48 gives 1 / 1.15. A purely sideways turn changes nothing.
            if (m.delta[1] != 0) zoom_by(s, std::pow(1.15f, m.delta[1] / -48));
        } else {
            pan_by(s, {-m.delta[0], -m.delta[1]});
        }
        return none();
    }
    Cmd operator()(Hide_Pointer& m) {
        if (m.gen == s.pointer_gen && s.fullscreen) s.pointer_hidden = true;
        return none();
    }
    Cmd operator()(Anim_Batch& m) {
        // Batches still on their way from an earlier animation or another picture are dropped
        // here.
        if (m.gen != s.anim_gen || m.path != s.anim_path) return none();
        const bool first = !s.anim;
        if (first) {
            if (m.too_large) {
                // A child that ran out of its memory said no size: the picture's own is shown.
                const Pic* still = current_pic(s);
                const bool sized = m.w > 0 && m.h > 0;
                const int w = sized ? m.w : still ? still->own[0] : 0, h = sized ? m.h : still ? still->own[1] : 0;
                toast_add(s, w > 0 && h > 0 ? "This animation's frames are too large to play (" + std::to_string(w) +
                                                  " \u00D7 " + std::to_string(h) + "): its first frame is shown"
                                            : std::string("This animation's frames are too large to play: its first "
                                                          "frame is shown"));
            }
            // No animation is set up without frames, so the still picture stays on show.
            if (m.frames.empty()) return none();
            s.anim = std::make_shared<Anim>(Anim{.width = m.w, .height = m.h, .count = m.n});
            s.anim_img = std::make_shared<veska::Image>();
            s.anim_img->width = m.w;
            s.anim_img->height = m.h;
            s.anim_img->pixels.assign(std::size_t(m.w) * std::size_t(m.h) * 4, 0);
            s.anim_img->version = 1;
            // No frame is on show yet; frame 0 is put up below, once the batch has been stored.
            s.anim_frame = -1;
            s.anim_scrubbing = false;
        }
        for (auto& f : m.frames) {
            s.anim->bytes += 4 * static_cast<std::int64_t>(f.size());
            s.anim->frames.push_back(std::move(f));
        }
        s.anim->delays.insert(s.anim->delays.end(), m.delays.begin(), m.delays.end());
        if (m.done) {
            s.anim->done = true;
            s.anim->cut_short = m.cut_short;
        }
        // Later batches only add frames. The first one has already started the clock, and
        // scheduling again would leave two running.
        if (!first) return none();
        anim_show(s, 0);
        ++s.anim_tick;
        return anim_schedule(s);
    }
    Cmd operator()(Anim_Tick& m) {
        // Raising anim_tick is how pausing, scrubbing, seeking and stepping call off a waiting
        // tick: it arrives with an old number and ends here.
        if (m.gen != s.anim_gen || m.tick != s.anim_tick || !s.anim || s.anim_paused || s.anim_scrubbing) return none();
        int next = s.anim_frame + 1;
        if (next >= static_cast<int>(s.anim->frames.size())) {
            // Playing has caught up with the decoder. The last frame stays up and the tick is
            // tried again after frames_wait_ms; the new number is stored too, so that the retry is
            // accepted. Once all frames are in, playing starts over at 0.
            if (!s.anim->done) {
                s.anim_tick = m.tick + 1;
                return veska::delay<Msg>(frames_wait_ms, Msg{msg::Anim_Tick{m.gen, m.tick + 1}});
            }
            next = 0;
        }
        anim_show(s, next);
        return anim_next(s);
    }
    Cmd operator()(Anim_Pause& m) {
        s.anim_paused = m.paused;
        ++s.anim_tick;
        return anim_schedule(s);
    }
    Cmd operator()(Anim_Toggle&) {
        s.anim_paused = !s.anim_paused;
        ++s.anim_tick;
        return anim_schedule(s);
    }
    Cmd operator()(Anim_Scrub& m) {
        if (!s.anim) return none();
        // Adding a half rounds the slider's value to the nearest frame: 2.4 gives 2 and 2.6 gives
        // 3.
        anim_show(s, static_cast<int>(m.frame + 0.5f));
        s.anim_scrubbing = true;
        ++s.anim_tick;
        return none();
    }
    Cmd operator()(Anim_Seek& m) {
        if (!s.anim) return none();
        anim_show(s, static_cast<int>(m.frame + 0.5f));
        // Cleared before scheduling, because a tick is ignored while scrubbing. Playing goes on
        // from here unless it is paused.
        s.anim_scrubbing = false;
        ++s.anim_tick;
        return anim_schedule(s);
    }
    Cmd operator()(Anim_Step& m) {
        // The check for no frames also keeps the remainder below from dividing by zero.
        if (!s.anim || s.anim->frames.empty()) return none();
        s.anim_paused = true;
        const int r = static_cast<int>(s.anim->frames.size());
        // In C++ the remainder of a negative number is negative, so the length is added and the
        // remainder taken again: one step back from 0 of 5 frames gives -1, then 4.
        anim_show(s, ((s.anim_frame + m.frames) % r + r) % r);
        ++s.anim_tick;
        return none();
    }
    Cmd operator()(Rotate& m) {
        const Pic* p = current_pic(s);
        if (!p) return none();
        anim_stop(s);
        fit_again(s);
        // Masking keeps the turns from 0 to 3, for negative steps too: 0 - 1 becomes 3 quarters.
        s.turns = (s.turns + m.quarters) & 3;
        ++s.turn_gen;
        s.turned.reset();
        // Back upright the decoded picture serves as it is, so no job is needed.
        if (s.turns == 0) return none();
        // The job gets its own pixels, since the decoded picture may be dropped while it runs. It
        // starts from the unturned picture with the total number of quarters, so turns don't build
        // on one another.
        Turn_Job in{current_path(s), s.turns, s.turn_gen, {}};
        in.img.width = p->img.width;
        in.img.height = p->img.height;
        in.img.pixels = p->img.pixels;
        in.img.version = 1;
        return veska::job<Msg>(turn_work, std::move(in), {});
    }
    Cmd operator()(Turned& m) {
        // The number rules out a turn that a newer one has replaced, and the path one made for a
        // picture no longer current.
        if (m.gen == s.turn_gen && m.path == current_path(s)) s.turned = std::move(m.img);
        return none();
    }
    Cmd operator()(Window_Changed& m) {
        s.window = m.state.size;
        s.window_scale = m.state.scale;
        s.window_fullscreen = m.state.fullscreen;
        return none();
    }
};

}  // namespace

Cmd update(State& s, Msg m) {
    // The message is visited as an lvalue owned by this call, so the handlers can move strings,
    // pictures and frames out of it.
    return std::visit(Step_Update{s}, m);
}

}  // namespace tanvo_view
