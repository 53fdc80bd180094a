// Desktop launchers shown by their own entries: the files read off the loop (name and icon
// of the [Desktop Entry] group, an icon given as a picture's path decoded there), then the
// installed application lending its icon, matched once the application list is in.
#include <algorithm>
#include <span>

#include "apps/appdb/appdb.hpp"
#include "apps/appdb/icons.hpp"
#include "apps/veska_files/kinds/kinds.hpp"
#include "apps/veska_files/openwith/openwith.hpp"
#include "apps/veska_files/paths/paths.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/files/small_file.hpp"
#include "veska/picture/image.hpp"

namespace veska_files {

namespace {

// Icons and names travel in two steps that may finish in either order. launchers_for puts an empty
// look in s.launcher_looks for each new launcher on the desktop and starts one job, whose
// Launcher_Ready messages launcher_ready copies into those looks. launcher_app_icon then ties a
// look without its own picture to an application; it needs both the look and s.apps, so it runs
// when a look arrives and again from launchers_apps_ready. Drawing code reads the result through
// launcher_look_for and launcher_picture, which get null while there is nothing to show.
constexpr std::size_t launcher_cap = std::size_t(1) << 20, picture_cap = std::size_t(16) << 20;

// The size must exceed 8, the length of the suffix, so a file called just ".desktop" keeps its
// name instead of becoming empty.
std::string_view without_desktop(std::string_view name) {
    if (name.size() > 8 && name.ends_with(".desktop")) name.remove_suffix(8);
    return name;
}

struct Launcher_Want {
    std::vector<std::pair<std::string, std::string>> items;  // key, path
};

// Posts one message per file, even when the file or its picture can't be read, so each look that
// was asked for gets an answer.
void launchers_work(veska::Job& job) {
    std::unique_ptr<Launcher_Want> want = veska::job_take<Launcher_Want>(job);
    if (!want) return;
    for (auto& [key, path] : want->items) {
        bool ok = false;
        const std::string text = files::read_small_file(path, launcher_cap, &ok);
        Launcher_Entry e = ok ? read_launcher(text) : Launcher_Entry{};
        // The file's name stands in for a missing Name, because launcher_look_for takes an empty
        // name to mean that the launcher is still being read.
        if (e.name.empty()) e.name = std::string(without_desktop(base_name(path)));
        std::shared_ptr<veska::Image> img;
        if (e.icon.starts_with('/') && appdb::is_raster_path(e.icon)) {
            bool read = false;
            const std::string bytes = files::read_small_file(e.icon, picture_cap, &read);
            if (read)
                if (auto one = veska::image_load(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                           bytes.size())))
                    img = std::make_shared<veska::Image>(std::move(*one));
        }
        veska::job_post(job, Msg(msg::Launcher_Ready{std::move(key), std::move(e.name), std::move(e.icon),
                                                      std::move(img)}));
    }
}

}  // namespace

// Takes the first non-empty Name and Icon inside the group and stops once it has both. Keys must
// match up to the equals sign, so "Name[de]=Dateien" is passed over and "Name=Files" gives
// "Files". Any other group header ends the search until the wanted group appears again.
Launcher_Entry read_launcher(std::string_view text) {
    Launcher_Entry out;
    bool in_entry = false;
    while (!text.empty() && (out.name.empty() || out.icon.empty())) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = ostel::ucd::trim_white_space(line);
        if (line.starts_with('[')) {
            in_entry = line == "[Desktop Entry]";
            continue;
        }
        if (!in_entry) continue;
        if (out.name.empty() && line.starts_with("Name=")) out.name = ostel::ucd::trim_white_space(line.substr(5));
        if (out.icon.empty() && line.starts_with("Icon=")) out.icon = ostel::ucd::trim_white_space(line.substr(5));
    }
    return out;
}

std::string launcher_name(std::string_view text) {
    return read_launcher(text).name;
}

// Cuts the key at its last colon, so colons within the path survive: "/d/a:b/Foo.desktop:17" gives
// "foo". The result is lower case to compare with application ids.
std::string launcher_id(std::string_view key) {
    const std::size_t colon = key.rfind(':');
    std::string_view path = colon == std::string_view::npos ? key : key.substr(0, colon);
    if (const std::size_t slash = path.rfind('/'); slash != std::string_view::npos) path = path.substr(slash + 1);
    return ostel::ucd::lower_case(without_desktop(path));
}

// The key includes the modification time, so an edited launcher counts as new and is read again.
Cmd launchers_for(State& s) {
    Window& w = *s.win;
    if (!w.desktop) return {};
    auto want = std::make_unique<Launcher_Want>();
    for (const std::int64_t at : w.rows) {
        if (at < 0 || at >= std::int64_t(w.entries.size())) continue;
        const File_Entry& e = w.entries[std::size_t(at)];
        if (e.is_dir || !e.name.ends_with(".desktop")) continue;
        std::string path = entry_path(s, e);
        std::string key = thumb_key(path, e.mtime);
        if (s.launcher_looks.contains(key)) continue;
        s.launcher_looks[key] = {};  // asked: read once while the file stays the same
        want->items.emplace_back(std::move(key), std::move(path));
    }
    if (want->items.empty()) return {};
    return veska::job<Msg>(launchers_work, veska::job_data(std::move(want)), {});
}

Cmd launcher_ready(State& s, msg::Launcher_Ready& m) {
    auto it = s.launcher_looks.find(m.key);
    if (it == s.launcher_looks.end()) return {};  // the launcher left the desktop meanwhile
    Launcher_Look& look = it->second;
    look.name = std::move(m.name);
    look.icon = std::move(m.icon);
    look.picture = std::move(m.img);
    return launcher_app_icon(s, look, it->first);
}

// Does nothing once the look has a picture or an application, so it may be called repeatedly. The
// first application in list order that has an icon file and shares either the icon name or the id
// wins.
Cmd launcher_app_icon(State& s, Launcher_Look& look, std::string_view key) {
    if (look.picture || look.app >= 0 || look.icon.empty() || !s.apps_ready || !s.apps) return {};
    const std::string id = launcher_id(key);
    const std::vector<appdb::App>& apps = s.apps->apps;
    const auto match = std::ranges::find_if(apps, [&](const appdb::App& a) {
        return !a.icon_path.empty() && (a.icon == look.icon || ostel::ucd::lower_case(a.id) == id);
    });
    if (match == apps.end()) return {};
    look.app = match - apps.begin();
    if (s.app_icons.contains(look.app)) return {};  // loaded or on its way
    // The null entry marks the icon as requested; a second launcher matching the same application
    // then starts no second load.
    s.app_icons[look.app] = nullptr;
    return app_icons_load({{look.app, match->icon_path}}, 0);
}

// Launchers that need no load return a command of kind None, which is left out of the batch.
Cmd launchers_apps_ready(State& s) {
    Cmd all{veska::Cmd_Core(veska::Cmd_Kind::Batch)};
    for (auto& [key, look] : s.launcher_looks)
        if (Cmd c = launcher_app_icon(s, look, key); c.core.kind != veska::Cmd_Kind::None)
            all.core.cmds.push_back(std::move(c.core));
    if (all.core.cmds.empty()) return {};
    return all;
}

const Launcher_Look* launcher_look_for(const State& s, const File_Entry& e) {
    if (!s.win->desktop || e.is_dir || !e.name.ends_with(".desktop")) return nullptr;
    auto it = s.launcher_looks.find(thumb_key(entry_path(s, e), e.mtime));
    if (it == s.launcher_looks.end() || it->second.name.empty()) return nullptr;
    return &it->second;
}

// The pointer is borrowed from the look or from s.app_icons, and is null while the application's
// icon is loading or if it failed to decode.
veska::Image* launcher_picture(const State& s, const Launcher_Look& look) {
    if (look.picture) return look.picture.get();
    if (look.app < 0) return nullptr;
    auto it = s.app_icons.find(look.app);
    return it != s.app_icons.end() ? it->second.get() : nullptr;
}

}  // namespace veska_files
