/*
 * Works out where a picture lands in an output box and picks slideshow pictures from a folder.
 * wp_pick_next runs wp_pick with ever looser exclusions and pushes what it finds into the ring
 * that the first pass checks. The ring belongs to the caller and must start zeroed, since its
 * count and write position are used as they are.
 */
#include "comp/output/wallpaper_pick.hpp"

#include "comp/server/config.hpp"

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace comp {

// A mode outside the enum is treated as fill, and a size of zero or less gives the identity
// placement. A 1000×1000 picture in a 1920×1080 box gets scale 1.92 and y = -420 in fill, but
// scale 1.08 and x = 420 in fit.
Wp_Placement wp_place(int mode, int W, int H, int w, int h) {
    Wp_Placement p;
    if (W <= 0 || H <= 0 || w <= 0 || h <= 0) return p;
    switch (mode) {
        case Wp_Fit:
            p.sx = p.sy = std::min(double(W) / w, double(H) / h);
            break;
        case Wp_Stretch:
            p.sx = double(W) / w;
            p.sy = double(H) / h;
            break;
        case Wp_Center:
            break;
        default:
            p.sx = p.sy = std::max(double(W) / w, double(H) / h);
            break;
    }
    p.x = (W - w * p.sx) / 2;
    p.y = (H - h * p.sy) / 2;
    return p;
}

bool wp_recently_shown(const Wp_Recent& r, std::string_view name) {
    for (int i = 0; i < std::min(r.n, 32); ++i)
        if (name == r.names[i]) return true;
    return false;
}

// Once 32 names are held, head points at the oldest, which is overwritten.
void wp_recent_push(Wp_Recent& r, std::string_view name) {
    copy_cut(r.names[r.head], sizeof r.names[r.head], name);
    r.head = (r.head + 1) % 32;
    r.n = std::min(r.n + 1, 32);
}

bool wp_eligible(std::string_view name) {
    if (name.empty() || name.front() == '.') return false;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string ext(name.substr(dot));
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (const char* ok : {".png", ".jpg", ".jpeg", ".bmp", ".webp", ".gif"})
        if (ext == ok) return true;
    return false;
}

std::string wp_pick(const std::string& folder, const Wp_Recent* recent, std::string_view avoid,
                    const std::function<int()>& rand) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir) return {};
    std::string choice;
    int seen = 0;
    while (dirent* e = readdir(dir.get())) {
        const std::string_view name = e->d_name;
        if (name.size() > 255 || !wp_eligible(name)) continue;
        if (recent && wp_recently_shown(*recent, name)) continue;
        if (!avoid.empty() && name == avoid) continue;
        // Picks uniformly in one pass without storing the list: the first candidate is taken, the
        // second replaces it with chance 1/2, the third with 1/3, so three pictures end at 1/3
        // each.
        if (rand() % ++seen == 0) choice = name;
    }
    if (choice.empty()) return {};
    return folder + "/" + choice;
}

std::string wp_pick_next(const std::string& folder, Wp_Recent& recent, std::string_view avoid,
                         const std::function<int()>& rand) {
    std::string out = wp_pick(folder, &recent, {}, rand);
    // Reached when the ring covers the whole folder, as with five pictures that were all shown
    // lately.
    if (out.empty()) out = wp_pick(folder, nullptr, avoid, rand);
    if (out.empty()) out = wp_pick(folder, nullptr, {}, rand);
    if (!out.empty()) wp_recent_push(recent, wp_base_name(out));
    return out;
}

std::string_view wp_base_name(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace comp
