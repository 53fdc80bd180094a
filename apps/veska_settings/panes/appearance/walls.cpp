// Wallpapers: one for every screen and, where wanted, one per screen, each a picture or a
// folder of pictures; the built-in set; and the previews, made by gdk-pixbuf-thumbnailer
// into the freedesktop thumbnail cache.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "apps/conf/conf.hpp"
#include "apps/remembered/remembered.hpp"
#include "apps/veska_settings/settings.hpp"
#include "sys/files/small_file.hpp"

namespace veska_settings {

namespace {

namespace fs = std::filesystem;

// Uses stat, which follows symbolic links, so a link to a folder counts as a folder. An empty
// path, a missing file or a failed stat all give false.
bool is_folder(const std::string& path) {
    struct stat st{};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Compares endings on a lowered copy, so "Beach.JPG" passes. Only ASCII letters are lowered, which
// is enough for these endings, and the file's content isn't looked at.
bool picture_name(std::string_view name) {
    std::string low(name);
    for (char& c : low)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return low.ends_with(".jpg") || low.ends_with(".jpeg") || low.ends_with(".png") || low.ends_with(".webp");
}

// The pictures of a folder, full paths in byte order.
std::vector<std::string> folder_pictures(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    // Errors go to ec instead of being thrown. A folder that can't be opened gives an empty list,
    // and an error partway ends the walk with the pictures found so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (picture_name(it->path().filename().string())) out.push_back(it->path().string());
    // Directory order is unspecified. Sorting makes the first picture, which look_thumb_work uses
    // to stand for the folder, the same on each run.
    std::ranges::sort(out);
    return out;
}

// A path the file's line can carry: a CR, LF or "#" would cut the line or end it early.
bool storable(std::string_view path) {
    return path.find_first_of("\r\n#") == std::string_view::npos;
}

// Used after a picture changes. The delayed Look_Settle carries the generation reached by this
// change, so after a further change its number no longer matches l.gen.
Cmd settle_and_thumbs(State& s) {
    Look& l = s.appearance.look;
    ++l.gen;
    l.untold = true;
    return veska::batch(veska::delay<Msg>(settle_ms, Msg{Look_Settle{l.gen}}), look_thumbs(s));
}

// Turns the chooser's answer into one of three messages: No_Chooser when it couldn't be shown,
// Look_Picked with the first path when there is one, and otherwise an empty Look_Picked, which
// wall_update drops.
Msg picked(const veska::Ev<veska::Files>& ev) {
    if (ev.value.why == platform::Files_Why::Not_Shown) return No_Chooser{};
    if (ev.value.ok && !ev.value.paths.empty()) return Look_Picked{carry(ev.value.paths.front())};
    return Look_Picked{};
}

}  // namespace

// 32-bit FNV-1a. Bytes are taken as unsigned char so that those above 127 aren't sign-extended
// before the xor, and the multiplication wraps modulo 2^32. An empty string gives the starting
// value.
std::uint32_t fnv1a(std::string_view s) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    return h;
}

// Packs a screen into one int for messages: the low byte is its position plus one, and the upper
// 24 bits are the low 24 bits of its name's hash. The second screen (i = 1) gets low byte 2. As
// that byte is at least 1 for a real screen, 0 is free to mean the wallpaper shared by all. Index
// 255 is refused because 256 wouldn't fit the byte.
int screen_code(std::span<const veska::Screen> screens, std::size_t i) {
    if (i >= screens.size() || i >= 255) return 0;
    return int((fnv1a(screens[i].name) << 8) | std::uint32_t(i + 1));
}

// Undoes screen_code against the screens present now. Code 0 gives an empty name, the shared
// wallpaper; nullopt means the code no longer fits. With one screen left, a code whose low byte is
// 2 fails the position check.
std::optional<std::string> screen_of_code(int code, std::span<const veska::Screen> screens) {
    if (code == 0) return std::string();
    auto u = std::uint32_t(code);
    std::size_t pos = u & 0xff;
    if (pos < 1 || pos > screens.size()) return std::nullopt;
    const std::string& name = screens[pos - 1].name;
    // The position may now belong to another screen, so the name there is hashed again and its
    // upper 24 bits compared. Without this, a change could land on the wrong screen after one is
    // unplugged.
    if ((fnv1a(name) << 8) != (u & ~0xffu)) return std::nullopt;
    return name;
}

// Applies one key of the settings file. The key splits at its first dot: "wallpaper_mode.DP-1"
// gives base "wallpaper_mode" and screen "DP-1", and later dots stay in the screen's name. With no
// dot, or nothing after it, the shared wallpaper is set.
void look_load_wall_key(Look& l, std::string_view key, std::string_view value) {
    std::size_t dot = key.find('.');
    std::string_view base = key.substr(0, dot);
    std::string_view screen = dot == std::string_view::npos ? std::string_view{} : key.substr(dot + 1);
    Wall* w = &l.wall;
    if (!screen.empty()) {
        auto it = l.walls.find(screen);
        // A screen's keys may come in any order, so whichever comes first creates the entry and
        // the others fill it in.
        if (it == l.walls.end()) it = l.walls.emplace(std::string(screen), Wall{}).first;
        w = &it->second;
    }
    if (base == "wallpaper") {
        w->path = std::string(value);
    } else if (base == "wallpaper_mode") {
        // The mode is stored as its index in WALL_MODE_KEYS. A word not in the table leaves the
        // mode as it was.
        for (std::size_t i = 0; i < std::size(WALL_MODE_KEYS); ++i)
            if (WALL_MODE_KEYS[i] == value) w->mode = int(i);
    } else if (base == "wallpaper_interval") {
        // Kept between 60 and 3600: 30 becomes 60 and 7200 becomes 3600. A value that isn't a
        // whole number changes nothing.
        if (auto n = conf::whole_number(value)) w->interval = int(std::clamp(*n, 60LL, 3600LL));
    }
}

// Writes one wallpaper's three keys together; an empty screen means the shared one, whose keys
// have no suffix. For a screen without an entry, w keeps its empty path, so the text stays empty
// and replace_keys gets the three keys with nothing to put in their place.
void look_save_wall(const State& s, std::string_view screen) {
    const Look& l = s.appearance.look;
    std::string suffix = screen.empty() ? std::string() : "." + std::string(screen);
    Wall w;
    if (screen.empty()) {
        w = l.wall;
    } else if (auto it = l.walls.find(screen); it != l.walls.end()) {
        w = it->second;
    }
    std::string text;
    if (!w.path.empty())
        text = "wallpaper" + suffix + " = " + w.path + "\nwallpaper_mode" + suffix + " = " +
               std::string(WALL_MODE_KEYS[std::clamp(w.mode, 0, 3)]) + "\nwallpaper_interval" + suffix + " = " +
               std::to_string(w.interval) + "\n";
    std::string k1 = "wallpaper" + suffix, k2 = "wallpaper_mode" + suffix, k3 = "wallpaper_interval" + suffix;
    if (auto r = conf::replace_keys(s.appearance_conf, {k1, k2, k3}, text); !r)
        std::fprintf(stderr, "tanvo-settings: the wallpaper couldn't be saved: %s\n",
                     files::error_text(r.error()).c_str());
}

// Rebuilds the set from nothing, so a path no longer in use drops out. Call it after a wallpaper's
// path changes.
void look_note_folders(Look& l) {
    l.folders.clear();
    auto note = [&](const std::string& p) {
        if (is_folder(p)) l.folders.insert(p);
    };
    note(l.wall.path);
    for (auto& [name, w] : l.walls) note(w.path);
}

// The wallpaper a screen shows. An entry without a path counts as none, so its mode and interval
// are passed over too and the shared wallpaper is returned whole.
Wall look_wall(const Look& l, std::string_view screen) {
    if (!screen.empty())
        if (auto it = l.walls.find(screen); it != l.walls.end() && !it->second.path.empty()) return it->second;
    return l.wall;
}

// The wallpaper to edit, created on demand. A new entry copies the shared mode and interval but
// not the path, so look_wall goes on returning the shared one until a picture is set.
Wall& look_wall_mut(Look& l, std::string_view screen) {
    if (screen.empty()) return l.wall;
    auto it = l.walls.find(screen);
    if (it == l.walls.end())
        it = l.walls.emplace(std::string(screen), Wall{.path = {}, .mode = l.wall.mode, .interval = l.wall.interval})
                 .first;
    return it->second;
}

std::vector<std::string> pictures_in(const std::string& folder) {
    return folder_pictures(folder);
}

// The built-in set is read on first use and then kept. While it is empty, each call looks again.
const std::vector<std::string>& look_ours(Look& l) {
    if (l.ours.empty())
        if (const std::string folder = conf::system_data_folder("tanvo/wallpapers"); !folder.empty())
            l.ours = folder_pictures(folder);
    return l.ours;
}

// Runs as a job, so it takes its path from the job's input and hands the result back as a message,
// without touching State.
void look_thumb_work(veska::Job& job) {
    auto path = job_input<std::string>(job);
    if (!path) return;
    Thumb out{.path = std::move(*path)};
    // out.path stays the path that was asked for, even when it is a folder and the picture comes
    // from inside it, because wall_update files the preview under that path.
    std::string picture = out.path;
    if (is_folder(picture)) {
        auto pics = folder_pictures(picture);
        picture = pics.empty() ? std::string() : pics.front();
    }
    const std::string thumb = remembered::large_thumb_path(picture);
    auto got = remembered::thumb_ensure(picture, thumb, remembered::large_px, {.cancel = &job.stop});
    if (got == remembered::Thumb_Got::Fresh || got == remembered::Thumb_Got::Made) {
        // Reads at most 64 MiB (64 shifted left by 20 bits).
        auto bytes = files::read_file_bytes(thumb, 64u << 20);
        if (bytes)
            if (auto img = veska::image_load(*bytes)) {
                out.img = std::make_shared<veska::Image>(std::move(*img));
                out.ok = true;
            }
    }
    // Posted on failure too, with ok left unset; wall_update then leaves the previews as they are.
    veska::job_post(job, Msg{Look_Thumb{carry(std::move(out))}});
}

Cmd look_thumbs(State& s) {
    Look& l = s.appearance.look;
    Cmd all{veska::Cmd_Core(veska::Cmd_Kind::Batch)};
    auto want = [&](const std::string& path) {
        if (path.empty() || l.thumbs_asked.contains(path)) return;
        // Noted before the job runs, so a path used by several screens, or asked for again while
        // its job is under way, starts one job only. A path whose preview failed isn't tried again
        // from here either.
        l.thumbs_asked.insert(path);
        all.core.cmds.push_back(veska::job<Msg>(look_thumb_work, path, {}).core);
    };
    want(l.wall.path);
    for (auto& [name, w] : l.walls) want(w.path);
    for (const std::string& p : look_ours(l)) want(p);
    // No jobs give an empty command and a single job goes out unwrapped; only two or more need the
    // batch.
    if (all.core.cmds.empty()) return {};
    if (all.core.cmds.size() == 1) return {std::move(all.core.cmds.front())};
    return all;
}

Cmd wall_update(State& s, Msg& m, const Desktop_View& desk) {
    Look& l = s.appearance.look;
    if (auto* w = std::get_if<Look_Wall>(&m)) {
        auto screen = screen_of_code(w->screen, desk.screens);
        // The screens changed since the message was made, so there is nothing to apply it to.
        if (!screen) return {};
        switch (w->kind) {
            case Look_Wall_Kind::Pick_Picture:
            case Look_Wall_Kind::Pick_Folder: {
                bool folder = w->kind == Look_Wall_Kind::Pick_Folder;
                Wall cur = look_wall(l, *screen);
                // Where the chooser opens: a picture /a/b.jpg gives /a. A current folder /a/b
                // opens as itself when choosing a folder, but gives /a when choosing a picture.
                std::string start;
                if (cur.path.empty())
                    start = home_dir() + "/Pictures";
                else if (folder && is_folder(cur.path))
                    start = cur.path;
                else
                    start = fs::path(cur.path).parent_path().string();
                // The chooser answers later with a path alone, so the screen's code is kept here
                // and resolved again when Look_Picked arrives.
                l.picking_screen = w->screen;
                auto on = veska::handler_fn(picked);
                if (folder)
                    return veska::open_files<Msg>(on, "A folder of pictures to go through", false, true, {}, start,
                                                  "Use this folder");
                return veska::open_files<Msg>(
                    on, "A picture for your wallpaper", false, false,
                    {{.name = "Pictures",
                      .patterns = {"*.jpg", "*.jpeg", "*.png", "*.webp", "*.JPG", "*.JPEG", "*.PNG"}}},
                    start, "Use this picture");
            }
            case Look_Wall_Kind::Same:
                if (screen->empty()) return {};
                // Erased before saving, so look_save_wall finds no entry and passes an empty text
                // for this screen's keys. The shared wallpaper has nothing to fall back to, hence
                // the return above.
                l.walls.erase(*screen);
                look_save_wall(s, *screen);
                return look_settle_later(s, false);
            case Look_Wall_Kind::Fit:
                look_wall_mut(l, *screen).mode = std::clamp(w->value, 0, 3);
                look_save_wall(s, *screen);
                return look_settle_later(s, false);
            case Look_Wall_Kind::Every:
                look_wall_mut(l, *screen).interval = WALL_INTERVALS[std::clamp(w->value, 0, 3)];
                look_save_wall(s, *screen);
                return look_settle_later(s, false);
        }
        return {};
    }
    if (auto* p = std::get_if<Look_Picked>(&m)) {
        auto screen = screen_of_code(l.picking_screen, desk.screens);
        auto picked = take_carried<std::string>(p->path);
        if (!screen || !picked || picked->empty()) return {};
        std::string path = std::move(*picked);
        if (!storable(path)) {
            std::fputs("tanvo-settings: a wallpaper's path can't hold a line break or \"#\": choose another\n", stderr);
            return {};
        }
        // "/home/a/" is kept as "/home/a", so one folder has one spelling as a key for previews
        // and folders. The size check keeps "/" itself from becoming empty.
        if (is_folder(path))
            while (path.size() > 1 && path.ends_with('/')) path.pop_back();
        Wall& wall = look_wall_mut(l, *screen);
        // An entry can exist without a picture, for instance from a file that gave only its mode.
        // Its first picture starts from the shared mode and interval.
        if (!screen->empty() && wall.path.empty()) wall.mode = l.wall.mode, wall.interval = l.wall.interval;
        wall.path = path;
        look_save_wall(s, *screen);
        look_note_folders(l);
        return settle_and_thumbs(s);
    }
    if (auto* o = std::get_if<Look_Ours>(&m)) {
        // The index comes from a drawn list, so it is checked against the set as it stands. A
        // built-in picture sets the shared wallpaper only; screens with their own keep them.
        if (o->index < 0 || std::size_t(o->index) >= l.ours.size() || !storable(l.ours[o->index])) return {};
        l.wall.path = l.ours[o->index];
        look_note_folders(l);
        look_save_wall(s, "");
        return settle_and_thumbs(s);
    }
    if (auto* t = std::get_if<Look_Thumb>(&m)) {
        auto thumb = take_carried<Thumb>(t->thumb);
        if (!thumb || !thumb->ok || !thumb->img) return {};
        // The old picture goes with its last reference.
        l.thumbs[thumb->path] = std::move(thumb->img);
        return {};
    }
    return {};
}

}  // namespace veska_settings
