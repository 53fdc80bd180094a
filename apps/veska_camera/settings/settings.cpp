/*
 * Reads camera.conf into a Settings and writes it back in two separate blocks. settings_read hands
 * the file's text, or an empty one when reading fails, to settings_parse, which looks up each key
 * on its own, so that one bad value costs only that setting. settings_save and fx_save check their
 * free text for line breaks, format their own keys and leave the merge into the file to
 * conf::replace_keys. Neither writes the other's keys, so storing a whole Settings takes both.
 */
#include "apps/veska_camera/settings/settings.hpp"

#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <filesystem>
#include <format>
#include <vector>

#include "apps/conf/conf.hpp"
#include "sys/files/small_file.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace veska_camera {

namespace {

// An empty text is refused as well: "1280x" has nothing after the x, and std::stoi would throw on
// that.
bool all_digits(std::string_view t) {
    return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "1280x720": digits, the letter x, digits, both above 0; else 0 × 0.
void parse_size(std::string_view v, int& w, int& h) {
    w = h = 0;
    std::size_t x = v.find('x');
    if (x == 0 || x == std::string_view::npos) return;
    std::string_view a = v.substr(0, x), b = v.substr(x + 1);
    // Nine digits at most keep std::stoi in range, since 999999999 still fits a 32-bit int and a
    // longer number might throw. "1x2x3" fails here too, because b is then "2x3".
    if (!all_digits(a) || !all_digits(b) || a.size() > 9 || b.size() > 9) return;
    int pw = std::stoi(std::string(a)), ph = std::stoi(std::string(b));
    if (pw > 0 && ph > 0) w = pw, h = ph;
}

std::string absolute_or_empty(std::string_view v) { return v.starts_with('/') ? std::string(v) : std::string(); }

// conf::replace_keys refuses "#" and CR, and lines of keys it doesn't replace; a line feed in
// a value that starts a line of a replaced key (or of `virtual`, which is never written)
// would still pass, so values with a line break are refused here first.
bool one_line(std::initializer_list<std::string_view> values) {
    for (std::string_view v : values)
        if (v.find_first_of("\r\n") != std::string_view::npos) return false;
    return true;
}

std::unexpected<files::Write_Error> refused() { return std::unexpected(files::Write_Error{files::Write_Step::Content, EINVAL}); }

const char* word(bool b) { return b ? "true" : "false"; }

// These words have to stay the ones settings_parse compares with, which reads any other word as
// None.
const char* background_word(Background b) {
    switch (b) {
    case Background::Blur: return "blur";
    case Background::Picture: return "picture";
    case Background::None: break;
    }
    return "none";
}

}  // namespace

std::string settings_path() { return xdg::config_home() + "/tanvo/camera.conf"; }

Settings settings_parse(std::string_view text) {
    Settings s;
    auto get = [&](std::string_view key) { return conf::find(text, key); };
    auto exactly = [&](std::string_view key, std::string_view w) {
        auto v = get(key);
        return v && *v == w;
    };
    // A switch that is on by default is compared with "false", one that is off with "true", so a
    // missing or misspelt value gives the default: "mirror = no" leaves mirroring on.
    s.mirror = !exactly("mirror", "false");
    s.timer = exactly("timer", "true");
    s.countdown = exactly("countdown", "10") ? 10 : 3;
    s.flash = !exactly("flash", "false");
    s.sound = !exactly("sound", "false");
    if (auto v = get("size")) parse_size(*v, s.size_w, s.size_h);
    if (auto v = get("effects_background"))
        s.fx.background = *v == "blur" ? Background::Blur : *v == "picture" ? Background::Picture : Background::None;
    // A number above the range is pulled back into it, 250 to 100, while a value that is no whole
    // number keeps the default.
    if (auto v = get("effects_blur"))
        if (auto n = conf::whole_number(*v)) s.fx.blur = int(std::clamp<long long>(*n, 1, 100));
    if (auto v = get("effects_picture")) s.fx.picture = absolute_or_empty(*v);
    s.fx.light = exactly("effects_light", "true");
    s.fx.framing = exactly("effects_framing", "true");
    if (auto v = get("effects_own")) s.own_picture = absolute_or_empty(*v);
    s.video = exactly("mode", "video");
    if (auto v = get("camera")) s.camera_name = std::string(*v);
    if (auto v = get("photos_dir")) s.photos_dir = absolute_or_empty(*v);
    if (auto v = get("videos_dir")) s.videos_dir = absolute_or_empty(*v);
    return s;
}

Settings settings_read(const std::string& path) {
    bool ok = false;
    std::string text = files::read_small_file(path, conf::settings_file_max, &ok);
    return settings_parse(ok ? std::string_view(text) : std::string_view());
}

std::expected<void, files::Write_Error> settings_save(const std::string& path, const Settings& s) {
    if (!one_line({s.camera_name, s.photos_dir, s.videos_dir})) return refused();
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    // With no size chosen the value stays empty, which is read back as 0 × 0.
    std::string size = s.size_w || s.size_h ? std::format("{}x{}", s.size_w, s.size_h) : std::string();
    std::string block = std::format(
        "mirror = {}\ntimer = {}\ncountdown = {}\nflash = {}\nsound = {}\nmode = {}\ncamera = {}\nsize = {}\n"
        "photos_dir = {}\nvideos_dir = {}\n",
        word(s.mirror), word(s.timer), s.countdown, word(s.flash), word(s.sound), s.video ? "video" : "photo",
        s.camera_name, size, s.photos_dir, s.videos_dir);
    // The list has to name each key of the block, since replace_keys refuses lines of other keys.
    // `virtual` stands in the list but not in the block, which removes an old line of it.
    return conf::replace_keys(path,
                              {"mirror", "timer", "countdown", "flash", "sound", "mode", "camera", "size", "photos_dir",
                               "videos_dir", "virtual"},
                              block);
}

std::expected<void, files::Write_Error> fx_save(const std::string& path, const Settings& s) {
    // Only the two paths need the check: the other values are fixed words and a number, which
    // can't hold a line break.
    if (!one_line({s.fx.picture, s.own_picture})) return refused();
    std::string block = std::format(
        "effects_background = {}\neffects_blur = {}\neffects_picture = {}\neffects_light = {}\neffects_framing = {}\n"
        "effects_own = {}\n",
        background_word(s.fx.background), s.fx.blur, s.fx.picture, word(s.fx.light), word(s.fx.framing), s.own_picture);
    return conf::replace_keys(
        path, {"effects_background", "effects_blur", "effects_picture", "effects_light", "effects_framing", "effects_own"},
        block);
}

}  // namespace veska_camera
