// What each message does to the state, and the one command it returns.
#include <cmath>
#include <format>

#include "apps/veska_recorder/core/state.hpp"
#include "apps/veskatheme/veskatheme.hpp"

namespace veska_recorder {

namespace {

bool recording(const State& s) {
    return s.rec_pause != nullptr;
}

// Two commands in order; an empty one drops out.
Cmd join(Cmd a, Cmd b) {
    if (a.core.kind == veska::Cmd_Kind::None) return b;
    if (b.core.kind == veska::Cmd_Kind::None) return a;
    return veska::batch<Msg>(std::move(a), std::move(b));
}

// Asks the recording job to finish its file; once only.
Cmd stop_request(State& s) {
    if (s.rec_stopping) return {};
    s.rec_stopping = true;
    return veska::cancel<Msg>(rec_tag);
}

Cmd on(State& s, msg::Record) {
    return recording(s) ? stop_request(s) : start_rec(s);
}
Cmd on(State& s, msg::Pause_Rec) {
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
    if (!std::isnan(m.peak)) s.rec_peak = std::max(s.rec_peak, m.peak);
    return {};
}
Cmd on(State& s, msg::Rec_Saved m) {
    if (!m.reason.empty()) set_problem(s, std::format("{} \u2014 what was recorded is kept.", m.reason));
    if (m.frames >= 1) set_selected(s, m.path);
    return {};
}
Cmd on(State& s, msg::Rec_Failed m) {
    set_problem(s, m.reason);
    return {};
}
Cmd on(State& s, msg::Rec_Done) {
    s.rec_pause.reset();
    s.rec_stopping = false;
    s.rec_path.clear();
    s.rec_frames = 0;
    s.rec_peak = 0;
    s.rec_levels.clear();
    if (s.quit_after_rec) return veska::quit<Msg>();
    return rescan(s);
}
Cmd on(State& s, msg::Close) {
    if (!recording(s)) return veska::quit<Msg>();
    s.quit_after_rec = true;
    return stop_request(s);
}

Cmd on(State& s, msg::Rescan) {
    return rescan(s);
}
Cmd on(State& s, msg::Scanned m) {
    s.items = std::move(m.items);
    s.scanning = false;
    if (!s.selected.empty() && !selected_item(s)) set_selected(s, "");
    Cmd again;
    if (s.rescan_again) {
        s.rescan_again = false;
        again = rescan(s);
    }
    return join(std::move(again), peaks_for_selected(s));
}
Cmd on(State& s, msg::Select m) {
    if (m.row < 0 || m.row >= std::int64_t(s.items.size())) return {};
    const std::string& path = s.items[std::size_t(m.row)].path;
    if (path == s.selected) return {};
    set_selected(s, path);
    return peaks_for_selected(s);
}
Cmd on(State& s, msg::Peaks_Made m) {
    if (m.path != s.selected) return {};
    s.peaks = std::move(m.peaks);
    s.peaks_path = std::move(m.path);
    return {};
}

Cmd on(State& s, msg::Rename_Open) {
    const Item* it = selected_item(s);
    if (!it || recording(s)) return {};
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
    const std::string old = it->path;
    Name_Check c = name_check(veska::text_view(s.rename_text));
    if (c.message.empty()) c.message = rename_to(old, c.name);
    s.rename_error = c.message;
    if (!c.message.empty()) return {};
    s.rename_open = false;
    const std::size_t slash = old.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : old.substr(0, slash);
    set_selected(s, folder + "/" + c.name + ".opus");
    return rescan(s);
}
Cmd on(State& s, msg::Rename_Cancel) {
    s.rename_open = false;
    return {};
}
Cmd on(State& s, msg::Toast_Done m) {
    toast_remove(s, m.id);
    return {};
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

Cmd on(State& s, msg::Appearance_Changed) {
    veska::Theme t = veskatheme::tanvo_theme();
    if (t.name == s.theme_name) return {};
    s.theme_name = t.name;
    s.theme = std::move(t);
    return {};
}

}  // namespace

std::string display_name(std::string_view path) {
    std::string_view base = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
    if (base.size() >= 5 && base.ends_with(".opus")) base.remove_suffix(5);
    return std::string(base);
}

Cmd update(State& s, Msg m) {
    s.now = wall_seconds();
    return std::visit([&](auto& v) { return on(s, std::move(v)); }, static_cast<Msg_Variant&>(m));
}

}  // namespace veska_recorder
