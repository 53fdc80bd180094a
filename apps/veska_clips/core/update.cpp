// The work around every message: an open continuous edit is committed unless the message
// continues it, the message is dispatched, queued imports started, and the flags its handler left become effects:
// a new sound mix plan handed to the sound output, the frame at the playhead shown again, the autosave delay, the
// recent projects looked for again when their list changed.
#include <chrono>
#include <filesystem>

#include "apps/veska_clips/board/board.hpp"
#include "apps/veska_clips/compose/preview.hpp"
#include "apps/veska_clips/core/bench.hpp"
#include "apps/veska_clips/core/debug.hpp"
#include "apps/veska_clips/core/msg.hpp"
#include "apps/veska_clips/export/export.hpp"
#include "apps/veska_clips/files/files.hpp"
#include "apps/veska_clips/media/media.hpp"
#include "apps/veska_clips/play/play.hpp"
#include "apps/veska_clips/play/voice.hpp"
#include "apps/veska_clips/titles/titles.hpp"
#include "veska/run/cmd.hpp"
#include "veska/run/job.hpp"

namespace veska_clips {

namespace {

std::int64_t steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::uint32_t selected_title_clip(const State& s) {
    if (s.playing || s.sel.empty()) return 0;
    const videocore::Clip* c = videocore::find_clip(s.project, s.sel.front());
    return c && c->title ? c->id : 0;
}

// The title box holds the words of the first selected title: loaded when another title is
// selected, and again when its words changed by other means than typing (Undo, a sticker).
void title_doc_follow(State& s) {
    const videocore::Clip* c = s.sel.empty() ? nullptr : videocore::find_clip(s.project, s.sel.front());
    const std::uint32_t id = c ? c->title : 0;
    const videocore::Title* t = id ? videocore::find_title(s.project, id) : nullptr;
    if (id == s.title_doc_title) {
        if (!t || (s.gesture_before && s.gesture_step == "Title Words") || veska::document_text(s.title_doc) == t->text) return;
    }
    s.title_doc_title = id;
    veska::document_set_text(&s.title_doc, t ? std::string_view(t->text) : std::string_view{});
}

// Which of the recent project files exist; posted back as Recent_Found.
void recent_check(veska::Job& j) {
    auto list = veska::job_take<std::vector<std::string>>(j.data);
    if (!list) return;
    msg::Recent_Found found{*list, {}};
    for (std::size_t i = 0; i < list->size(); ++i) {
        std::error_code ec;
        if (std::filesystem::exists((*list)[i], ec)) found.there.push_back(std::int64_t(i));
    }
    veska::job_post(j, Msg(std::move(found)));
}

}  // namespace

Cmd update(State& s, Msg m) {
    if (s.gesture_before && !continues_gesture(m)) gesture_commit(s);
    const bool was_playing = s.playing;
    Cmd out = update_msg(s, m);
    // Any stop of playback (the project's end reached, a jump, a pause) ends a recording.
    if (s.voice_on && was_playing && !s.playing) out = veska::batch(std::move(out), voice_stop(s));
    title_doc_follow(s);
    if (s.voice_on) voice_level_read(s, steady_ms() * 1'000'000);
    out = veska::batch(std::move(out), imports_follow(s));
    out = veska::batch(std::move(out), bench_follow(s, mono_ns()));
    out = veska::batch(std::move(out), stretch_follow(s, steady_ms()));
    out = veska::batch(std::move(out), export_follow(s));
    sounds_follow(s);

    if (s.mix_dirty) {
        s.mix_dirty = false;
        s.mix = std::make_shared<const videocore::Mix>(videocore::mix_make(s.project, s.sounds));
        if (s.player) plan_swap(*s.player, std::make_unique<Plan>(Plan{s.mix, s.sounds}));
    }

    overview_follow(s);
    style_previews_follow(s);
    if (const std::uint32_t c = selected_title_clip(s); c != s.shown_title_clip) {
        s.shown_title_clip = c;
        s.redraw = true;
    }
    if (s.redraw && s.gpu_ready) {
        s.redraw = false;
        ++s.frames_asked;
        out = veska::batch(std::move(out), show_frame(s));
    }

    if (s.recent != s.recent_checked) {
        s.recent_checked = s.recent;
        out = veska::batch(std::move(out), veska::job<Msg>(recent_check, s.recent, {}));
    }

    const std::int64_t v = s.history.version;
    if (v != s.saved_version && v != s.autosave_version && (!s.project.clips->empty() || !s.project.media->empty())) {
        s.autosave_version = v;
        out = veska::batch(std::move(out), veska::delay<Msg>(3000, Msg(msg::Autosave{v})));
    }
    if (debug_on()) debug_follow(s);
    return out;
}

}  // namespace veska_clips
