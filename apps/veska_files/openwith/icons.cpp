// The icon theme's pictures of folders and file kinds: loaded with the application list at
// start, and again, one refresh at a time, 700 ms after the last change of the theme.
#include <sys/stat.h>

#include <array>
#include <cstdlib>

#include "apps/appdb/appdb.hpp"
#include "apps/appdb/icons.hpp"
#include "apps/picdecode/picdecode.hpp"
#include "apps/veska_files/openwith/openwith.hpp"
#include "veska/picture/image.hpp"

namespace veska_files {

namespace {

constexpr std::array<std::string_view, 9> kind_icons = {
    "folder",          "image-x-generic",          "video-x-generic", "audio-x-generic", "package-x-generic",
    "application-pdf", "text-x-script", "application-x-executable", "text-x-generic"};
constexpr int kind_icon_px = 64;
// The list draws them at 20 points, 40 pixels at twice the scale: a theme's smaller PNG
// (Adwaita's 16 × 16) would be enlarged into steps, its SVG comes first.
constexpr int kind_icon_least_px = 40;
constexpr std::int64_t settle_ms = 700;

// One Icon_Ready per kind, resolved afresh through the theme `places` names.
void resolve_file_icons(veska::Job& job, const appdb::Icon_Places& places) {
    for (std::string_view name : kind_icons) {
        std::shared_ptr<veska::Image> img;
        if (const std::string file = appdb::resolve_icon(places, name, kind_icon_least_px); !file.empty())
            if (auto p = picdecode::decode_here(file, kind_icon_px); p && p->width >= 1 && p->height >= 1)
                if (auto one = veska::image_from_rgba(p->width, p->height, p->pixels))
                    img = std::make_shared<veska::Image>(std::move(*one));
        veska::job_post(job, Msg(msg::Icon_Ready{std::string(name), std::move(img)}));
    }
}

std::string home_dir() {
    const char* h = std::getenv("HOME");
    return h ? h : "";
}

void icons_work(veska::Job& job) {
    resolve_file_icons(job, appdb::icon_places_for(home_dir()));
    appdb::scan_apps(open_with_icon_px);
    veska::job_post(job, Msg(msg::Apps_Ready{}));
}

void icons_refresh_work(veska::Job& job) {
    // the places read again, so a new theme name in the GTK settings counts
    resolve_file_icons(job, appdb::icon_places_for(home_dir()));
    veska::job_post(job, Msg(msg::Icons_Done{}));
}

bool is_folder(const std::string& p) {
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Cmd icons_start() {
    return veska::job<Msg>(icons_work, veska::Job_Data{}, {});
}

Cmd icons_refresh(State& s) {
    if (!s.apps_ready || s.icons_running) {
        s.icons_pending = true;
        return {};
    }
    s.icons_running = true;
    s.icons_pending = false;
    if (std::string icons = s.home + "/.local/share/icons"; s.user_icons.empty() && !s.home.empty() && is_folder(icons))
        s.user_icons = std::move(icons);  // made since: the subscriptions watch it from now on
    return veska::job<Msg>(icons_refresh_work, veska::Job_Data{}, {});
}

Cmd icons_update(State& s, Msg& m) {
    switch (m.tag()) {
        case Msg_Tag::Icon_Ready: {
            auto& r = m.as<Msg_Tag::Icon_Ready>();
            s.icon_images[r.name] = std::move(r.img);
            return {};
        }
        case Msg_Tag::Icons_Stale:
            ++s.icons_gen;
            return veska::delay<Msg>(settle_ms, Msg(msg::Icons_Refresh{s.icons_gen}));
        case Msg_Tag::Icons_Refresh:
            if (m.as<Msg_Tag::Icons_Refresh>().gen != s.icons_gen) return {};
            return icons_refresh(s);
        case Msg_Tag::Icons_Done:
            s.icons_running = false;
            if (s.icons_pending) return icons_refresh(s);
            return {};
        default:
            return {};
    }
}

}  // namespace veska_files
