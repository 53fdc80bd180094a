// The clipboard history in the panel: tanvo-clip-store's folder read through clipstore's
// reader, the shown list (pinned matches first), the selection and the search, and what
// the pop-up's buttons do. Ids are clipstore's (letters, digits, "-", "_"); every outside
// program gets each id and path as one argv word, and clearing and private mode are done
// with system calls on the folder itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morrin_panel {

struct Clip_Entry {
    std::string id;
    bool image = false;
    std::int64_t size = 0;
    std::string preview;  // a text entry's first bytes
    std::string path;     // the item file
    bool pinned = false;
};

struct Clip_State {
    std::string dir;  // the store's folder; empty: clipstore::history_dir()
    std::string query;
    std::vector<Clip_Entry> entries;  // the index's order
    std::vector<int> view;            // positions in `entries`: pinned matches, then the others
    int sel = 0;                      // a position in `view`
    int last_hover = -1, revealed = -1;
    std::int64_t mtime_ns = 0;  // the index's modification time when last looked at
    std::int64_t poll_ms = 0;
};

std::string clip_dir(const Clip_State& c);
bool clip_paused(const Clip_State& c);
// The search, lower-cased on both sides, over the preview only.
bool clip_matches(const Clip_Entry& e, std::string_view query);
void load_clip_index(Clip_State& c);
void clip_rebuild_view(Clip_State& c);
// The shown list, one line an entry: "PIN" or three spaces, the id and the preview, split by
// tabs (a tab or line break inside the preview becomes a space, so each entry keeps its line).
std::string clip_listing(const Clip_State& c);
void set_clip_query(Clip_State& c, std::string_view text);
// Once a second at most: rereads the history when the index changed; true when it did.
bool clip_poll(Clip_State& c, std::int64_t now_ms);

// The commands the buttons start.
std::vector<std::string> clip_copy_argv(const Clip_Entry& e);
std::vector<std::string> clip_save_argv(const Clip_Entry& e);

// Each takes a position in `entries`; one outside the list does nothing (false).
bool clip_copy(Clip_State& c, int index);
bool clip_save(Clip_State& c, int index);
bool clip_pin_toggle(Clip_State& c, int index);
bool clip_delete(Clip_State& c, int index);
// Removes the index and every item (pins stay), and empties the list.
void clip_clear(Clip_State& c);
void clip_toggle_private(Clip_State& c);

}  // namespace morrin_panel
