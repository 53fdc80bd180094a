/*
 * Chooses, decodes and delivers the lock screen's pictures in two halves that meet in a
 * Picture_Request. pictures_cmd compares the screens with walls_asked, marks the new ones and
 * hands the request to a job. pictures_work then settles a path for each screen, decodes each
 * distinct path once and posts an image per screen, followed by the user's picture if it was
 * requested. The job works from its request, the environment, the compositor's reply and the
 * configuration file, and its results go back only as messages.
 */
#include "apps/veska_locker/sys/pictures.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "apps/compipc/compipc.hpp"
#include "apps/conf/conf.hpp"
#include "apps/picdecode/picdecode.hpp"
#include "apps/screens/outputs.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "sys/prefix/prefix.hpp"
#include "veska/run/job.hpp"
#include "veska/surface/surface.hpp"

namespace veska_locker {

namespace {

// True for a folder as well as a file. stat follows links, so a link whose target is gone counts
// as missing.
bool exists(const std::string& p) {
    struct stat st{};
    return !p.empty() && ::stat(p.c_str(), &st) == 0;
}

bool is_folder(const std::string& p) {
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Changes ASCII letters only, so the result does not depend on the locale and the bytes of UTF-8
// names stay as they are.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// The first picture of a folder by the bytes of its path; empty for none.
std::string first_picture(const std::string& folder) {
    std::vector<std::string> found;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d)) {
            // Copied because the next readdir may overwrite the entry.
            const std::string name = e->d_name;
            const auto dot = name.rfind('.');
            if (dot == name.npos) continue;
            // The last dot decides: "a.b.JPG" gives ".jpg".
            const std::string ext = lower(name.substr(dot));
            if (ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".webp")
                found.push_back(folder + (folder.ends_with('/') ? "" : "/") + name);
        }
        ::closedir(d);
    }
    // min_element of an empty list would return its end, which must not be dereferenced. Bytes are
    // compared, so "B.png" comes before "a.png".
    if (found.empty()) return {};
    return *std::ranges::min_element(found);
}

}  // namespace

std::shared_ptr<veska::Image> picture_of(const std::string& path, int side, const std::atomic<bool>* stop) {
    auto pic = picdecode::decode(path, side, stop);
    if (!pic || pic->pixels.empty()) return nullptr;
    auto img = veska::image_from_rgba(pic->width, pic->height, pic->pixels);
    if (!img) return nullptr;
    return std::make_shared<veska::Image>(std::move(*img));
}

std::map<std::string, std::string> compositor_wallpapers(std::string_view outputs_json) {
    std::map<std::string, std::string> out;
    auto outs = screens::parse_outputs(outputs_json);
    if (!outs) return out;
    // emplace keeps the first entry when a name is listed twice.
    for (const screens::Output& o : *outs)
        if (!o.name.empty() && !o.wallpaper.empty()) out.emplace(o.name, o.wallpaper);
    return out;
}

std::string default_wallpaper() {
    return prefix::data("wallpapers/Tanvo.png");
}

std::string wallpaper_path(std::string_view screen, const std::string& wallpaper_arg,
                           const std::map<std::string, std::string>& compositor, const std::string& appearance_conf) {
    // The first source that names something is final, and existence is checked once at the end. A
    // missing --wallpaper file therefore gives the default and does not fall back to the
    // compositor's.
    std::string path = wallpaper_arg;
    if (path.empty()) {
        if (!screen.empty()) {
            // A named screen the compositor has no wallpaper for leaves the path empty and goes on
            // to the configuration; it never borrows another screen's.
            if (auto w = compositor.find(std::string(screen)); w != compositor.end()) path = w->second;
        } else if (!compositor.empty()) {
            // The map is sorted by name, so with DP-1 and DP-2 this is DP-1's.
            path = compositor.begin()->second;
        }
    }
    if (path.empty()) {
        path = conf::get(appearance_conf, "wallpaper").value_or("");
        // A folder with no picture leaves the path empty, which exists() refuses.
        if (!path.empty() && is_folder(path)) path = first_picture(path);
    }
    return exists(path) ? path : default_wallpaper();
}

std::vector<std::string> avatar_paths(std::string_view user, std::string_view home) {
    std::vector<std::string> out;
    // A login name never holds a "/": it must not lead out of the icon folder.
    if (!user.empty() && user.find('/') == user.npos && user != "." && user != "..")
        out.push_back("/var/lib/AccountsService/icons/" + std::string(user));
    if (!home.empty()) out.push_back(std::string(home) + "/.face");
    return out;
}

Cmd pictures_cmd(State& s) {
    std::vector<std::string> fresh;
    if (s.preview) {
        if (!s.walls_asked[""]) fresh.push_back("");
    } else {
        for (const veska::Screen& o : veska::known_outputs())
            if (!s.walls_asked[o.name]) fresh.push_back(o.name);
    }
    // walls_asked[...] above may have added false entries; the first request is the one
    // made while nothing has been asked for.
    const bool first = std::ranges::none_of(s.walls_asked, [](const auto& e) { return e.second; });
    // With no screen known yet, the first request still goes out for the user's picture.
    if (fresh.empty() && !first) return {};
    // Marked when asked for, not when it arrives, so a picture that fails to decode is not
    // requested again. This has to come before the list is moved into the request.
    for (const std::string& n : fresh) s.walls_asked[n] = true;
    Picture_Request r{std::move(fresh), first ? s.user : std::string(), g_args.wallpaper};
    return veska::job<Msg>(pictures_work, std::move(r), {}, tag_wall);
}

void pictures_work(veska::Job& job) {
    auto r = veska::job_take<Picture_Request>(job);
    if (!r) return;
    std::map<std::string, std::string> from_comp;
    if (const char* sock = std::getenv("TANVOSOCK"); sock && *sock)
        if (auto reply = compipc::request(3)) from_comp = compositor_wallpapers(*reply);
    const std::string appearance = veskatheme::config_file({"tanvo", "appearance.conf"});
    std::map<std::string, std::shared_ptr<veska::Image>> decoded;  // by path: one decode each
    for (const std::string& screen : r->screens) {
        if (veska::job_stopped(job)) return;
        const std::string path = wallpaper_path(screen, r->wallpaper, from_comp, appearance);
        // A new entry starts as null and stays null if decoding fails, so a bad file shared by
        // three screens is tried once. A good one is decoded once and the three messages share the
        // image.
        auto [at, fresh] = decoded.try_emplace(path);
        if (fresh) at->second = picture_of(path, wall_side, &job.stop);
        if (at->second) veska::job_post(job, Msg{msg::Wall_Ready{screen, at->second}});
    }
    if (r->user.empty()) return;
    const char* home = std::getenv("HOME");
    // An icon that exists but does not decode lets the loop go on to the next path.
    for (const std::string& p : avatar_paths(r->user, home ? home : ""))
        if (exists(p))
            if (auto img = picture_of(p, avatar_side, &job.stop)) {
                veska::job_post(job, Msg{msg::Avatar_Ready{std::move(img)}});
                return;
            }
}

}  // namespace veska_locker
