/*
 * Keeps the panel's copy of the clipboard history and carries out what the user does with it.
 * Items are read from the history directory into entries, and view then lists the indices of those
 * matching the query, so a change to entries or the query must be followed by clip_rebuild_view.
 * clip_poll reloads when the index file's time changes. Copy, save, pin and delete run detached
 * commands, while clearing and pausing work on the directory directly.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "apps/launchsearch/search.hpp"
#include "apps/morrin_panel/clipboard/clipboard.hpp"
#include "apps/tanvo-clipd/history.hpp"
#include "apps/morrin_panel/core/run.hpp"
#include "sys/spawn/spawn.hpp"

namespace morrin_panel {

namespace {

// Handed to read_history for the item heads that become previews. Since clip_matches looks at the
// preview alone, it also limits how far into an item a query can reach.
constexpr std::size_t preview_bytes = 600;

// The sign is tested before the cast, as -1 would turn into a huge std::size_t.
bool valid(const Clip_State& c, int index) {
    return index >= 0 && std::size_t(index) < c.entries.size();
}

}  // namespace

std::string clip_dir(const Clip_State& c) {
    return c.dir.empty() ? clipstore::history_dir() : c.dir;
}

// The marker's existence is the whole state; its content is not read. lstat doesn't follow links,
// so even a dangling symlink of that name counts as paused.
bool clip_paused(const Clip_State& c) {
    struct stat st;
    return ::lstat((clip_dir(c) + "/PAUSED").c_str(), &st) == 0;
}

bool clip_matches(const Clip_Entry& e, std::string_view query) {
    if (query.empty()) return true;
    return launchsearch::lower(e.preview).find(launchsearch::lower(query)) != std::string::npos;
}

void load_clip_index(Clip_State& c) {
    c.entries.clear();
    clipstore::History h = clipstore::read_history(clip_dir(c), preview_bytes);
    for (clipstore::Item& i : h.items)
        c.entries.push_back({.id = std::move(i.id),
                             .image = i.kind == clipstore::Kind::Image,
                             .size = i.bytes,
                             .preview = std::move(i.head),
                             .path = std::move(i.path),
                             .pinned = i.pinned});
    clip_rebuild_view(c);
}

// Two passes put pinned entries first and keep the stored order within each group: with only the
// second of three pinned, view is 1, 0, 2. sel is a position in view, so it is pulled back to the
// last row when the list shrinks, or to 0 when it is empty.
void clip_rebuild_view(Clip_State& c) {
    c.view.clear();
    for (bool pinned : {true, false})
        for (std::size_t i = 0; i < c.entries.size(); ++i)
            if (c.entries[i].pinned == pinned && clip_matches(c.entries[i], c.query)) c.view.push_back(int(i));
    int n = int(c.view.size());
    if (c.sel >= n) c.sel = n == 0 ? 0 : n - 1;
    if (c.sel < 0) c.sel = 0;
}

void set_clip_query(Clip_State& c, std::string_view text) {
    c.query = text;
    c.sel = 0;
    c.last_hover = c.revealed = -1;
    clip_rebuild_view(c);
}

bool clip_poll(Clip_State& c, std::int64_t now_ms) {
    if (now_ms - c.poll_ms <= 1000) return false;
    // Stamped before the stat, so a missing index is also tried only about once a second. In that
    // case the entries already loaded stay as they are.
    c.poll_ms = now_ms;
    struct stat st;
    if (::stat((clip_dir(c) + "/index").c_str(), &st) != 0) return false;
    std::int64_t t = std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    if (t == c.mtime_ns) return false;
    c.mtime_ns = t;
    load_clip_index(c);
    return true;
}

// The word after the script fills $0, which makes the path $1. Passing it as an argument keeps
// spaces and quotes in it from being read as shell code.
std::vector<std::string> clip_copy_argv(const Clip_Entry& e) {
    // The item file is the copy's standard input; its path is the script's one argument.
    return {"/bin/sh", "-c", e.image ? "exec wl-copy --type image/png < \"$1\"" : "exec wl-copy < \"$1\"", "wl-copy",
            e.path};
}

// A cancelled dialog leaves dest empty and ends the script without copying. A name without the
// suffix gets it, so "photo" is saved as "photo.png".
std::vector<std::string> clip_save_argv(const Clip_Entry& e) {
    // The id and the item's path are the script's arguments $1 and $2, never part of its text.
    return {"/bin/sh", "-c",
            "dest=$(zenity --file-selection --save --confirm-overwrite --title='Save Image' "
            "--filename=\"$HOME/Pictures/clip-$1.png\" --file-filter='PNG | *.png'); [ -n \"$dest\" ] || exit 0; "
            "case \"$dest\" in *.png) ;; *) dest=\"$dest.png\" ;; esac; cp -- \"$2\" \"$dest\"",
            "clip-save", e.id, e.path};
}

// index counts in entries, not in view, so a selected row has to be translated through view first.
// The same goes for save, pin and delete.
bool clip_copy(Clip_State& c, int index) {
    if (!valid(c, index)) return false;
    run_detached(clip_copy_argv(c.entries[std::size_t(index)]));
    return true;
}

bool clip_save(Clip_State& c, int index) {
    if (!valid(c, index) || !c.entries[std::size_t(index)].image) return false;
    run_detached(clip_save_argv(c.entries[std::size_t(index)]));
    return true;
}

bool clip_pin_toggle(Clip_State& c, int index) {
    if (!valid(c, index)) return false;
    Clip_Entry& e = c.entries[std::size_t(index)];
    run_detached({"tanvo-clip-store", e.pinned ? "unpin" : "pin", e.id});
    // Flipped at once without waiting for the detached command, so the row moves between the
    // groups immediately.
    e.pinned = !e.pinned;
    clip_rebuild_view(c);
    return true;
}

bool clip_delete(Clip_State& c, int index) {
    if (!valid(c, index)) return false;
    run_detached({"tanvo-clip-store", "delete", c.entries[std::size_t(index)].id});
    // The id has been copied into the command by now. Erasing shifts the later entries down by
    // one, which leaves view's indices stale until the rebuild.
    c.entries.erase(c.entries.begin() + index);
    clip_rebuild_view(c);
    return true;
}

// Pinned items go as well, but the PAUSED marker is left alone, so a paused history stays paused.
void clip_clear(Clip_State& c) {
    const std::string dir = clip_dir(c);
    std::error_code ec;
    ::unlink((dir + "/index").c_str());
    std::filesystem::remove_all(dir + "/items", ec);
    std::filesystem::create_directories(dir + "/items", ec);
    if (ec) std::fprintf(stderr, "tanvo-panel: couldn't clear the clipboard history: %s\n", ec.message().c_str());
    c.entries.clear();
    clip_rebuild_view(c);
}

void clip_toggle_private(Clip_State& c) {
    const std::string dir = clip_dir(c);
    const std::string paused = dir + "/PAUSED";
    if (clip_paused(c)) {
        ::unlink(paused.c_str());
        return;
    }
    std::error_code ec;
    // The directory may not exist yet, and fopen would not create it.
    std::filesystem::create_directories(dir, ec);
    FILE* f = std::fopen(paused.c_str(), "we");
    if (!f || std::fclose(f) != 0) std::fputs("tanvo-panel: couldn't pause the clipboard history\n", stderr);
}

std::string clip_listing(const Clip_State& c) {
    std::string out;
    for (int i : c.view) {
        const Clip_Entry& e = c.entries[std::size_t(i)];
        std::string preview = e.preview;
        // Tabs separate the fields and newlines the records, so both are blanked in the preview to
        // keep one entry on one line.
        for (char& ch : preview)
            if (ch == '\t' || ch == '\n' || ch == '\r') ch = ' ';
        out += (e.pinned ? "PIN" : "   ") + std::string("\t") + e.id + "\t" + preview + "\n";
    }
    return out;
}

}  // namespace morrin_panel
