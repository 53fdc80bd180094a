/*
 * Remembers window boxes in a text file, one line per app and key. places_load fills the shared
 * g_places once through places_parse; place_key then builds the key that place_find and
 * place_record look up, and places_save writes the whole list back through places_format.
 * Recording does not save: place_record just reports whether anything moved, and saving is up to
 * the caller. Tabs and newlines separate the fields and lines, so place_key refuses text with
 * control characters.
 */
#include "comp/wm/places.hpp"

#include "apps/conf/conf.hpp"
#include "comp/server/config.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace comp {

Places g_places;

namespace {

constexpr const char* places_header =
    "# Where windows were, for the apps a rule says to remember (tanvo-comp). Safe to delete.\n";

bool has_control(std::string_view s) {
    // Unsigned matters: as signed chars, the bytes of UTF-8 letters beyond ASCII would be negative
    // and count as control characters.
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

// Splits at tabs, runs of tabs counting as one.
std::vector<std::string_view> tab_fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == '\t') ++i;
        if (i >= line.size()) break;
        const std::size_t end = std::min(line.find('\t', i), line.size());
        out.push_back(line.substr(i, end - i));
        i = end;
    }
    return out;
}

// Reads up to five numbers, so v needs room for five. Four are enough: "10 20 800 600" passes with
// count 4, while "10 20 800" fails. Reading stops at the first thing that is not a number, and the
// rest is ignored.
bool read_numbers(std::string_view text, std::int64_t* v, int* count) {
    *count = 0;
    const char* p = text.data();
    const char* end = p + text.size();
    while (*count < 5) {
        while (p < end && *p == ' ') ++p;
        if (p >= end) break;
        auto [next, ec] = std::from_chars(p, end, v[*count]);
        if (ec != std::errc()) break;
        ++*count;
        p = next;
    }
    return *count >= 4;
}

}  // namespace

std::string places_path() {
    return conf::state_path("places.conf");
}

// Adds to what the list already holds, up to places_max. A bad line is skipped by itself and does
// not stop the ones after it.
void places_parse(Places& p, std::string_view text) {
    while (!text.empty() && static_cast<int>(p.list.size()) < places_max) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (line.size() > 511 || line.empty() || line.front() == '#') continue;
        const auto f = tab_fields(line);
        if (f.size() < 4) continue;
        std::int64_t v[5] = {};
        int n;
        if (!read_numbers(f[3], v, &n)) continue;
        // Checked while still 64 bits wide, so the casts to int below cannot cut a huge number
        // down to one that looks valid.
        if (v[2] < 1 || v[2] > 16384 || v[3] < 1 || v[3] > 16384) continue;
        if (std::abs(v[0]) > 1 << 24 || std::abs(v[1]) > 1 << 24) continue;
        if (has_control(f[0]) || has_control(f[1]) || has_control(f[2])) continue;
        Place pl{};
        copy_cut(pl.app_id, sizeof pl.app_id, f[0]);
        copy_cut(pl.title, sizeof pl.title, f[1]);
        copy_cut(pl.output, sizeof pl.output, f[2]);
        pl.x = static_cast<int>(v[0]), pl.y = static_cast<int>(v[1]);
        pl.w = static_cast<int>(v[2]), pl.h = static_cast<int>(v[3]);
        // A line without a time counts as the oldest, so it is the first to be replaced when the
        // list is full.
        pl.used = n >= 5 ? v[4] : 0;
        p.list.push_back(pl);
    }
}

std::string places_format(const Places& p) {
    std::string out = places_header;
    char line[400];
    for (const Place& pl : p.list) {
        std::snprintf(line, sizeof line, "%s\t%s\t%s\t%d %d %d %d %lld\n", pl.app_id, pl.title, pl.output, pl.x, pl.y,
                      pl.w, pl.h, static_cast<long long>(pl.used));
        out += line;
    }
    return out;
}

bool place_key(std::string_view app_id, std::string_view title, std::string_view tag, std::string* app,
               std::string* key) {
    // A tag is used before the title, and the prefix keeps it apart from a window whose title is
    // the same word: the tag "main" gives "[tag] main". app and key are written only on success.
    std::string k = !tag.empty() && tag.size() + 7 < 200 ? "[tag] " + std::string(tag) : std::string(title);
    if (app_id.empty() || app_id.size() >= 64 || has_control(app_id)) return false;
    if (k.empty() || k.size() >= 160 || has_control(k)) return false;
    *app = app_id;
    *key = std::move(k);
    return true;
}

// The pointer leads into p.list, so adding or removing a place can make it invalid.
Place* place_find(Places& p, std::string_view app, std::string_view key) {
    for (Place& pl : p.list)
        if (app == pl.app_id && key == pl.title) return &pl;
    return nullptr;
}

bool place_record(Places& p, std::string_view app, std::string_view key, std::string_view output, int x, int y, int w,
                  int h, std::int64_t now) {
    Place* pl = place_find(p, app, key);
    if (!pl) {
        if (static_cast<int>(p.list.size()) >= places_max) {
            // The full list gives up its least recently used place: the last entry is copied over
            // it and then removed, which avoids shifting the others but does not keep their order.
            const auto oldest = std::min_element(p.list.begin(), p.list.end(),
                                                 [](const Place& a, const Place& b) { return a.used < b.used; });
            *oldest = p.list.back();
            p.list.pop_back();
        }
        Place fresh{};
        copy_cut(fresh.app_id, sizeof fresh.app_id, app);
        copy_cut(fresh.title, sizeof fresh.title, key);
        p.list.push_back(fresh);
        // Taken after push_back, which may move the whole list in memory.
        pl = &p.list.back();
    }
    // Compared before the fields are overwritten. A fresh place is all zeros, so a window with a
    // real size counts as moved; a new time alone does not.
    const bool moved = output != pl->output || x != pl->x || y != pl->y || w != pl->w || h != pl->h;
    copy_cut(pl->output, sizeof pl->output, output);
    pl->x = x, pl->y = y, pl->w = w, pl->h = h;
    pl->used = now;
    return moved;
}

void places_load() {
    if (g_places.loaded) return;
    // Set before reading, so a missing or unreadable file is not tried again and the list simply
    // stays empty.
    g_places.loaded = true;
    bool ok = false;
    const std::string text = files::read_small_file(places_path(), 1 << 20, &ok);
    if (ok) places_parse(g_places, text);
}

void places_save() {
    const std::string path = places_path();
    if (!path.empty()) save_file(path, places_format(g_places));
}

}  // namespace comp
