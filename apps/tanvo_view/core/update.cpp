// The update step: every message changes the state and starts the job it needs; a job's
// result is matched to what is current before it is used.
#include <algorithm>
#include <cmath>

#include "apps/tanvo_view/core/state.hpp"
#include "apps/tanvo_view/decode/decode.hpp"
#include "apps/tanvo_view/geometry/geometry.hpp"
#include "apps/tanvo_view/handoff/shell.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "veska/clip/clip_later.hpp"

namespace tanvo_view {

namespace {

using namespace msg;

Cmd none() { return {}; }

void fit_again(State& s) {
    s.fit = true;
    s.zoom = 0;
    s.centre = {0, 0};
}

Cmd handoff(const State& s, void (*work)(veska::Job&)) {
    if (current_path(s).empty()) return none();
    return veska::job<Msg>(work, Handoff_Job{current_path(s)}, {});
}

std::array<float, 2> anchor(const State& s) {
    return s.pointer_inside ? s.pointer : std::array<float, 2>{s.viewport[0] * 0.5f, s.viewport[1] * 0.5f};
}

struct Step_Update {
    State& s;

    Cmd operator()(Decoded& m) {
        s.decoding.erase(m.path);
        if (m.pic) {
            if (near(s.files, s.index, m.path) && !s.pics.contains(m.path)) {
                m.pic->path = m.path;
                s.pics[m.path] = std::move(m.pic);
            }
        } else {
            s.failed.try_emplace(m.path, true);
        }
        // The next neighbour's decode (the animation of the current picture will follow it here).
        return want_decodes(s);
    }
    Cmd operator()(Step& m) {
        if (s.files.empty()) return none();
        return go_to(s, s.index + m.n);
    }
    Cmd operator()(Jump& m) {
        if (s.files.empty()) return none();
        return go_to(s, std::clamp<std::int64_t>(m.i, 0, static_cast<std::int64_t>(s.files.size()) - 1));
    }
    Cmd operator()(Fullscreen& m) {
        s.fullscreen = m.on;
        return none();
    }
    Cmd operator()(Leave&) {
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
        toast_add(s, std::move(m.text), m.bad);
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
    Cmd operator()(Zoom_Toggle&) {
        // From a zoom, or when fitting already shows 1:1, back to fitting.
        if (!s.fit || std::abs(fit_zoom(s) - 1) <= 0.001f)
            fit_again(s);
        else
            zoom_to(s, 1, anchor(s));
        return none();
    }
    Cmd operator()(Menu_Open&) {
        s.menu_open = !current_path(s).empty();
        return none();
    }
    Cmd operator()(Menu_Close&) {
        s.menu_open = false;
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

Cmd update(State& s, Msg m) { return std::visit(Step_Update{s}, m); }

}  // namespace tanvo_view
