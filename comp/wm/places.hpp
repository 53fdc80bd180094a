// Remembered places: where a floating window of an app that a rule says to remember last
// was and how large, per app id and title, relative to its output; kept in
// "places.conf" in the state folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace comp {

struct Place {
    char app_id[64];
    char title[160];
    char output[32];
    int x, y, w, h;     // client area relative to the output's layout origin
    std::int64_t used;  // seconds since the epoch when last recorded or restored
};
inline constexpr int places_max = 200;

struct Places {
    std::vector<Place> list;
    bool loaded = false;
};
extern Places g_places;

// places.conf in the state folder (conf::state_path: XDG_STATE_HOME/tanvo, else
// HOME/.local/state/tanvo, made 0700); empty without one.
std::string places_path();
// The file's lines; malformed ones and sizes outside 1..16384 are dropped, and lines past
// the 200th.
void places_parse(Places& p, std::string_view text);
std::string places_format(const Places& p);
// The key under which a window's place is kept: its app id and its title, or "[tag] TAG"
// when it has a tag; false when either is empty or too long, or holds a control character
// (which would write lines of its own into the file).
bool place_key(std::string_view app_id, std::string_view title, std::string_view tag, std::string* app,
               std::string* key);
Place* place_find(Places& p, std::string_view app, std::string_view key);
// Records where the window is; true when the file must be written again (the output, the
// position or the size changed). With 200 places a new one takes the least recently used
// one's room.
bool place_record(Places& p, std::string_view app, std::string_view key, std::string_view output, int x, int y, int w,
                  int h, std::int64_t now);
// Reads the file once; writes it whole.
void places_load();
void places_save();

}  // namespace comp
