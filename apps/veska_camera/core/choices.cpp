// What the settings and effects messages do: switches written to camera.conf at once (the
// blur once its slider is let go), the effects handed to the live job, the two popovers (at
// most one open), the save folders, the background pictures with their tiles, the last
// shot's menu, the toasts and the desktop's look.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "apps/camfx/pictures/pictures.hpp"
#include "apps/veska_camera/core/state.hpp"
#include "apps/veska_camera/folders/folders.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "sys/xdg/folders/folders.hpp"
#include "veska/surface/canvas.hpp"

namespace veska_camera {

namespace {

using Result = std::optional<Cmd>;

bool file_there(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::exists(path, ec);
}

Result choose(State& s, msg::Toggle_Timer&) {
    s.set.timer = !s.set.timer;
    settings_write(s);
    return Cmd{};
}

Result choose(State& s, msg::Set_Countdown& m) {
    s.set.countdown = m.seconds == 10 ? 10 : 3;
    settings_write(s);
    return Cmd{};
}

Result choose(State& s, msg::Set_Flash& m) {
    s.set.flash = m.on;
    settings_write(s);
    return Cmd{};
}

Result choose(State& s, msg::Set_Sound& m) {
    s.set.sound = m.on;
    settings_write(s);
    return Cmd{};
}

Result choose(State& s, msg::Set_Mirror& m) {
    s.set.mirror = m.on;
    settings_write(s);
    frame_show(s);  // the picture flips at once
    return Cmd{};
}

Result choose(State& s, msg::Settings_Open&) {
    s.settings_open = !s.settings_open;
    s.effects_open = false;
    return Cmd{};
}

Result choose(State& s, msg::Settings_Close&) {
    s.settings_open = false;
    return Cmd{};
}

Result choose(State& s, msg::Effects_Open&) {
    s.effects_open = !s.effects_open;
    s.settings_open = false;
    if (s.effects_open && s.set.fx.background == Background::Picture) return thumbs_start(s);
    return Cmd{};
}

Result choose(State& s, msg::Effects_Close&) {
    s.effects_open = false;
    return Cmd{};
}

// ---- save folders ----

void dir_set(State& s, bool video, std::string path) {
    (video ? s.set.videos_dir : s.set.photos_dir) = std::move(path);
    settings_write(s);
}

Msg photos_dir_picked(const veska::Ev<veska::Files>& e) {
    return msg::Picked_Dir{false, e.value.ok && !e.value.paths.empty() ? e.value.paths.front() : std::string()};
}
Msg videos_dir_picked(const veska::Ev<veska::Files>& e) {
    return msg::Picked_Dir{true, e.value.ok && !e.value.paths.empty() ? e.value.paths.front() : std::string()};
}

Result choose(State& s, msg::Pick_Dir& m) {
    return veska::open_files<Msg>(veska::handler_fn(m.video ? videos_dir_picked : photos_dir_picked),
                                  m.video ? "Save videos to" : "Save photos to", false, true, {},
                                  save_dir(s.set, m.video).dir, "Choose");
}

Result choose(State& s, msg::Picked_Dir& m) {
    if (m.path.empty()) return Cmd{};
    dir_set(s, m.video, m.path == default_dir(m.video) ? std::string() : std::move(m.path));
    return Cmd{};
}

Result choose(State& s, msg::Default_Dir& m) {
    dir_set(s, m.video, {});
    return Cmd{};
}

// ---- the last shot ----

Result choose(State& s, msg::Last_Menu&) {
    if (!s.last_path.empty()) s.last_menu = true;
    return Cmd{};
}

Result choose(State& s, msg::Last_Menu_Close&) {
    s.last_menu = false;
    return Cmd{};
}

Result choose(State& s, msg::Open_Last&) {
    s.last_menu = false;
    if (!file_there(s.last_path)) return Cmd{};
    return veska::open_path<Msg>(s.last_path);
}

Result choose(State& s, msg::Reveal_Last&) {
    s.last_menu = false;
    if (!file_there(s.last_path)) return Cmd{};
    return veska::reveal_path<Msg>(s.last_path);
}

// ---- effects ----

Result choose(State& s, msg::Set_Background& m) {
    s.set.fx.background = Background(std::clamp(m.index, 0, 2));
    fx_push(s);
    fx_write(s);
    if (s.set.fx.background == Background::Picture) return thumbs_start(s);
    return Cmd{};
}

// While the slider moves the live picture follows; the file is written once it is let go.
Result choose(State& s, msg::Set_Blur& m) {
    const float f = std::isfinite(m.value) ? std::clamp(m.value, -1.f, 2.f) : 0.f;
    s.set.fx.blur = std::clamp(int(f * 100 + 0.5f), 1, 100);
    fx_push(s);
    return Cmd{};
}

Result choose(State& s, msg::Blur_Done&) {
    fx_write(s);
    return Cmd{};
}

Result choose(State& s, msg::Set_Light& m) {
    s.set.fx.light = m.on;
    fx_push(s);
    fx_write(s);
    return Cmd{};
}

Result choose(State& s, msg::Set_Framing& m) {
    s.set.fx.framing = m.on;
    fx_push(s);
    fx_write(s);
    return Cmd{};
}

// 1 to 3 a built-in look, -1 the user's own picture; 0 (and anything else) the first look,
// which an empty choice stands for.
Result choose(State& s, msg::Pick_Picture& m) {
    s.set.fx.picture.clear();
    if (m.index >= 1 && m.index < int(camfx::OURS.size()))
        s.set.fx.picture = camfx::ours_path(camfx::OURS[std::size_t(m.index)]);
    else if (m.index < 0)
        s.set.fx.picture = s.set.own_picture;
    fx_push(s);
    fx_write(s);
    return Cmd{};
}

Msg picture_picked(const veska::Ev<veska::Files>& e) {
    return msg::Picked_Picture{e.value.ok && !e.value.paths.empty() ? e.value.paths.front() : std::string()};
}

Result choose(State&, msg::Choose_Picture&) {
    std::vector<platform::File_Filter> filters{
        {.name = "Pictures", .patterns = {"*.jpg", "*.jpeg", "*.png", "*.JPG", "*.JPEG", "*.PNG"}}};
    return veska::open_files<Msg>(veska::handler_fn(picture_picked), "Choose a Background Picture", false, false,
                                  std::move(filters), xdg::user_dir("PICTURES", "Pictures"));
}

Result choose(State& s, msg::Picked_Picture& m) {
    if (m.path.empty()) return Cmd{};
    // Only the header is read here: a file the engine would refuse is refused now.
    if (!camfx::picture_fits(m.path)) {
        toast_add(s, "That picture couldn't be opened.", veska::Tone::Warning);
        return Cmd{};
    }
    s.set.own_picture = m.path;
    s.set.fx.picture = std::move(m.path);
    fx_push(s);
    fx_write(s);
    // The fifth tile shows the new picture: all five are made again.
    std::uint32_t& own = s.tile_canvas[4];
    if (own != 0 && s.gpu.host && veska::canvas_entry(s.gpu.host, own)) veska::canvas_destroy(s.gpu.host, own);
    own = 0;
    s.thumbs_started = false;
    return thumbs_start(s);
}

// A fifth tile of an own picture chosen before the current one (its job ended late) is
// not shown for it.
Result choose(State& s, msg::Thumbs_Made& m) {
    if (m.own_picture != s.set.own_picture) m.px[4].clear();
    for (std::size_t i = 0; i < m.px.size(); ++i)
        if (!m.px[i].empty()) s.tile_px[i] = std::move(m.px[i]);
    thumbs_upload(s);
    return Cmd{};
}

// The effects' status, from the running live job only.
Result choose(State& s, msg::Fx_Why& m) {
    if (m.tag == s.live_tag) s.fx_why = std::move(m.text);
    return Cmd{};
}

// ---- toasts and look ----

Result choose(State& s, msg::Toast_Done& m) {
    std::erase_if(s.toasts, [&](const Toast& t) { return t.id == m.id; });
    return Cmd{};
}

Result choose(State& s, msg::Appearance_Changed&) {
    veska::Theme t = veskatheme::tanvo_theme();
    s.reduce_motion = veskatheme::tanvo_a11y().reduce_motion;
    if (t.name == s.theme_key) return Cmd{};
    s.theme_key = t.name;
    s.theme = std::move(t);
    return Cmd{};
}

// The rest: update.cpp's.
template <class T>
Result choose(State&, T&) {
    return std::nullopt;
}

}  // namespace

std::optional<Cmd> choices_update(State& s, Msg& m) {
    return std::visit([&](auto& v) { return choose(s, v); }, static_cast<Msg_Variant&>(m));
}

}  // namespace veska_camera
