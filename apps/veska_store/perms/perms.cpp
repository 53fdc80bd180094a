/*
 * Turns Flatpak's metadata, override and permission-store texts into rows for display.
 * `perm_set_read` parses a key file into seven lists, `perm_apply` layers the user's overrides on
 * the app's own lists, and `perms_now` compares the result with the untouched original to fill
 * `on` and `asked`. `perms_asked` reads the tab-separated store listing on its own. The functions
 * keep no state between calls, and the row keys they build are what later selects the flatpak
 * option to run.
 */
#include "apps/veska_store/perms/perms.hpp"

#include <algorithm>

#include "ostel/ucd/ucd.hpp"

namespace veska_store {

using ostel::ucd::trim_white_space;
using veska::Icon;

namespace {

struct Known {
    Perm_Kind kind;
    std::string_view key, words;
    Icon icon;
    bool risky;
};
using K = Perm_Kind;
// The order here is the order of the rows, apart from risky ones moving to the front. A permission
// outside the filesystem group gets a row only if it is listed here; "wayland", for one, has none.
// Unlisted folders are handled separately in `perms_now`.
constexpr Known KNOWN_PERMS[] = {
    {K::Filesystems, "host", "All the files on this computer", Icon::Hard_Drive, true},
    {K::Filesystems, "host-os", "The system's own programs and libraries", Icon::Hard_Drive, true},
    {K::Filesystems, "host-etc", "The system's settings", Icon::Settings, true},
    {K::Filesystems, "home", "All the files in your home folder", Icon::House, true},
    {K::Talk, "org.freedesktop.Flatpak", "Running programs outside its sandbox", Icon::Terminal, true},
    {K::Sockets, "session-bus", "Everything in your session, unfiltered", Icon::Shield, true},
    {K::Sockets, "system-bus", "Everything on the system bus, unfiltered", Icon::Shield, true},
    {K::Devices, "all", "Every device: webcams, microphones, USB, controllers", Icon::Camera, true},
    {K::Sockets, "x11", "Other X11 windows, and what's typed into them", Icon::Keyboard, true},
    {K::Features, "devel", "Examining other programs (for developer tools)", Icon::Code, true},
    {K::Shared, "network", "The network and the internet", Icon::Wifi, false},
    {K::Sockets, "pulseaudio", "Sound, and the microphone", Icon::Volume_2, false},
    {K::Devices, "input", "Game controllers and input devices", Icon::Gamepad_2, false},
    {K::Devices, "kvm", "Running virtual machines", Icon::Cpu, false},
    {K::Features, "bluetooth", "Bluetooth", Icon::Bluetooth, false},
    {K::Sockets, "cups", "Printers", Icon::Printer, false},
    {K::Sockets, "pcsc", "Smart cards", Icon::Lock, false},
    {K::Sockets, "ssh-auth", "Your SSH keys", Icon::Lock, true},
    {K::Sockets, "gpg-agent", "Your GPG keys", Icon::Lock, true},
    {K::Talk, "org.freedesktop.secrets", "Your saved passwords (the keyring)", Icon::Lock, true},
    {K::Filesystems, "xdg-download", "Your Downloads folder", Icon::Download, false},
    {K::Filesystems, "xdg-documents", "Your Documents folder", Icon::File_Text, false},
    {K::Filesystems, "xdg-pictures", "Your Pictures folder", Icon::Image, false},
    {K::Filesystems, "xdg-music", "Your Music folder", Icon::Music, false},
    {K::Filesystems, "xdg-videos", "Your Videos folder", Icon::Video, false},
    {K::Filesystems, "xdg-desktop", "Your Desktop folder", Icon::Monitor, false},
};

struct Store_Perm {
    std::string_view table, object, words;
    Icon icon;
};
constexpr Store_Perm STORE_PERMS[] = {
    {"devices", "camera", "The camera", Icon::Camera},
    {"background", "background", "Running in the background", Icon::Moon},
    {"notifications", "notification", "Showing notifications", Icon::Bell},
    {"location", "location", "Your location", Icon::Circle_Dot},
    {"screenshot", "screenshot", "Taking screenshots", Icon::Monitor},
};

// Used for subfolders, since the bare names are already in `KNOWN_PERMS`: "xdg-music/Live" is
// shown as "Music/Live".
constexpr std::pair<std::string_view, std::string_view> XDG_FOLDERS[] = {
    {"xdg-download", "Downloads"}, {"xdg-documents", "Documents"}, {"xdg-pictures", "Pictures"},
    {"xdg-music", "Music"},        {"xdg-videos", "Videos"},       {"xdg-desktop", "Desktop"},
};

// Relies on `Perm_Kind` having the same order as `Perm_Set::lists`; reordering either one would
// read the wrong list.
const std::vector<std::string>& list_of(const Perm_Set& s, Perm_Kind k) {
    return s.lists[k == K::Talk ? 5 : static_cast<std::size_t>(k)];
}

bool has(const std::vector<std::string>& list, std::string_view item) {
    return std::ranges::find(list, item) != list.end();
}

// Hands out views into `text`, without the newline. A last line without a newline is still passed
// on, and a final newline adds no empty line.
template <class Fn>
void each_line(std::string_view text, Fn fn) {
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        fn(text.substr(0, nl));
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
}

}  // namespace

void perms_state_free(Perms_State& p) { p = Perms_State{}; }

// Appends to `out` without clearing it, so a key that appears twice adds up. "x11;wayland;" gives
// two items, as the empty piece after the last ";" is dropped.
void split_list(std::string_view value, std::vector<std::string>& out) {
    while (true) {
        std::size_t semi = value.find(';');
        std::string_view item = trim_white_space(value.substr(0, semi));
        if (!item.empty()) out.emplace_back(item);
        if (semi == std::string_view::npos) break;
        value.remove_prefix(semi + 1);
    }
}

Perm_Set perm_set_read(std::string_view text) {
    // The position of a key is its index in `lists`, so this order has to match `Perm_Kind` and
    // `PERM_GROUPS`.
    static constexpr std::string_view context_keys[] = {"shared", "sockets", "devices", "features", "filesystems"};
    Perm_Set s;
    std::string_view group;
    each_line(text, [&](std::string_view line) {
        line = trim_white_space(line);
        if (line.empty() || line.starts_with('#')) return;
        if (line.starts_with('[')) {
            std::size_t a = line.find_first_not_of("[]");
            std::size_t b = line.find_last_not_of("[]");
            // "[Context]" becomes "Context"; a line of brackets alone clears the group, so the
            // keys after it are ignored.
            group = a == std::string_view::npos ? std::string_view{} : line.substr(a, b - a + 1);
            return;
        }
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos || eq == 0) return;
        std::string_view key = trim_white_space(line.substr(0, eq));
        std::string_view value = trim_white_space(line.substr(eq + 1));
        if (group == "Context") {
            for (std::size_t i = 0; i < 5; ++i)
                if (key == context_keys[i]) split_list(value, s.lists[i]);
        } else if (group == "Session Bus Policy" || group == "System Bus Policy") {
            auto& list = s.lists[group.starts_with("Session") ? 5 : 6];
            // A policy other than "none" is kept as the bare name, without telling "talk" from
            // "own". The "!" lets an override of "none" remove the name in `perm_apply`, just as
            // "!x11" does for a socket.
            list.push_back(value == "none" ? "!" + std::string(key) : std::string(key));
        }
    });
    return s;
}

// Cuts at the last ":", so "~/Games:ro" becomes "~/Games". A colon in first place is left alone,
// as cutting there would leave an empty name.
std::string_view strip_mode(std::string_view entry) {
    std::size_t colon = entry.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return entry;
    return entry.substr(0, colon);
}

// Items are applied in order, removals and additions alike. Sockets "x11", "pulseaudio" under the
// overrides "!x11", "wayland" end as "pulseaudio", "wayland".
void perm_apply(Perm_Set& effective, const Perm_Set& over) {
    for (std::size_t i = 0; i < effective.lists.size(); ++i) {
        auto& list = effective.lists[i];
        for (const std::string& item : over.lists[i]) {
            if (item.starts_with('!')) {
                // The mode is ignored on both sides, so "!home" also removes "home:ro". `name`
                // points into `over`, which must therefore be a different object from `effective`:
                // erasing from the same list would leave the view dangling.
                std::string_view name = strip_mode(std::string_view(item).substr(1));
                std::erase_if(list, [&](const std::string& e) { return strip_mode(e) == name; });
            } else if (!has(list, item)) {
                list.push_back(item);
            }
        }
    }
}

// Compares without the mode, so "home:ro" counts as having "home"; `has` would need the exact
// entry.
bool fs_has(const std::vector<std::string>& list, std::string_view name) {
    return std::ranges::any_of(list, [&](const std::string& e) { return strip_mode(e) == name; });
}

std::vector<Perm> perms_now(const Perms_State& p) {
    const Perm_Set own = perm_set_read(p.own);
    // Parsed a second time because `perm_apply` changes `eff` in place, while `own` has to stay as
    // the app declared it.
    Perm_Set eff = perm_set_read(p.own);
    perm_apply(eff, perm_set_read(p.over));
    std::vector<Perm> rows;
    for (const Known& k : KNOWN_PERMS) {
        bool on = false, asked = false;
        if (k.kind == K::Filesystems) {
            on = fs_has(eff.lists[4], k.key);
            asked = fs_has(own.lists[4], k.key);
        } else {
            on = has(list_of(eff, k.kind), k.key);
            asked = has(list_of(own, k.kind), k.key);
        }
        // X11 counts only where Wayland is absent from the same set. An app that declares both
        // gets no X11 row until an override removes "wayland"; then the row is on but not asked.
        if (k.key == "x11" && k.kind == K::Sockets) {
            on = on && !has(eff.lists[1], "wayland");
            asked = asked && !has(own.lists[1], "wayland");
        }
        // A permission the app asks for keeps its row after the user turns it off, so it can be
        // turned on again. One that came from an override alone disappears once removed.
        if (!on && !asked) continue;
        rows.push_back({.key = std::string(PERM_GROUPS[static_cast<std::size_t>(k.kind)]) + "=" + std::string(k.key),
                        .text = std::string(k.words),
                        .icon = k.icon,
                        .on = on,
                        .asked = asked,
                        .risky = k.risky});
    }
    auto folders = [&](const std::vector<std::string>& list, bool from_own) {
        for (const std::string& entry : list) {
            std::string_view name = strip_mode(entry);
            bool known = std::ranges::any_of(KNOWN_PERMS, [&](const Known& k) {
                return k.kind == K::Filesystems && k.key == name;
            });
            // Entries below these runtime, settings, cache and data folders get no row, so
            // "xdg-config/gtk-3.0:ro" is left out. Names in `KNOWN_PERMS` already had theirs in
            // the loop above.
            if (known || name.starts_with("xdg-run") || name.starts_with("xdg-config") ||
                name.starts_with("xdg-cache") || name.starts_with("xdg-data") || name == "/tmp")
                continue;
            std::string key = "filesystems=" + std::string(name);
            // The key has no mode, so "~/Games" and "~/Games:ro" share one row and the first entry
            // decides its text.
            if (std::ranges::any_of(rows, [&](const Perm& r) { return r.key == key; })) continue;
            std::string shown(name);
            for (auto [xdg, word] : XDG_FOLDERS)
                if (name.starts_with(xdg)) {
                    shown = std::string(word) + std::string(name.substr(xdg.size()));
                    break;
                }
            rows.push_back({.key = std::move(key),
                            .text = "The folder " + shown + (entry.ends_with(":ro") ? " (to read)" : ""),
                            .icon = Icon::Folder,
                            .on = fs_has(eff.lists[4], name),
                            .asked = from_own,
                            .risky = false});
        }
    };
    // The app's own folders go first, so the second pass adds just those that come from overrides,
    // with `asked` false.
    folders(own.lists[4], true);
    folders(eff.lists[4], false);
    // The partition has to be stable: it keeps table order within both halves, and
    // `on_perm_toggle` finds a row by its index in this result.
    std::ranges::stable_partition(rows, [](const Perm& r) { return r.risky; });
    return rows;
}

std::vector<Perm> perms_asked(const Perms_State& p) {
    std::vector<Perm> rows;
    each_line(p.asked, [&](std::string_view line) {
        std::vector<std::string_view> f;
        while (true) {
            std::size_t t = line.find('\t');
            f.push_back(line.substr(0, t));
            if (t == std::string_view::npos) break;
            line.remove_prefix(t + 1);
        }
        // The first, second and fourth fields are used: table, object and permission. Shorter
        // lines are skipped, and a heading line matches no entry of `STORE_PERMS`, so it adds no
        // row.
        if (f.size() < 4) return;
        for (const Store_Perm& s : STORE_PERMS) {
            if (s.table != f[0] || s.object != f[1]) continue;
            std::string_view v = trim_white_space(f[3]);
            rows.push_back({.key = "store=" + std::string(s.table) + "/" + std::string(s.object),
                            .text = std::string(s.words),
                            .icon = s.icon,
                            .on = !(v.starts_with("no") || v == "NONE"),
                            .asked = true,
                            .risky = false});
            break;
        }
    });
    return rows;
}

}  // namespace veska_store
