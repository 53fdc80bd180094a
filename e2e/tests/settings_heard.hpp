// tanvo-settings run in a session, waited for until a screen reader can hear it: its window
// drawn twice, its registration with the accessibility registry, and a reader's connection
// to the accessibility bus with the program's application object.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/tests/drive.hpp"
#include "sys/atspi/testing/bus.hpp"

namespace e2e {

// The value of an environment variable, empty when it is not set (for PATH=shims:$PATH).
inline std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// An executable shell script at `p`: a stand-in for an outside program the pane runs.
inline void write_script(const std::filesystem::path& p, const std::string& body) {
    std::ofstream(p) << "#!/bin/sh\n" << body;
    namespace fs = std::filesystem;
    fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                           fs::perms::others_exec);
}

// What the settings tests hear of the program's accessibility tree.
using atspi::testing::listing;
using atspi::testing::named;
using atspi::testing::Object;
using atspi::testing::Seen;
using atspi::testing::tree_of;
using atspi::testing::window_extents;

// Reads the program's tree into `all` until `ok(all)` holds, for at most `deadline`.
template <class Pred>
bool wait_tree(dbus::Connection& c, const Object& app, std::vector<Seen>& all, Pred ok,
               std::chrono::milliseconds deadline = std::chrono::seconds(60)) {
    return testkit::wait_for(
        [&] {
            all = tree_of(c, app);
            return ok(all);
        },
        deadline);
}

// Reads the tree until an object with this role (any, when empty) and name is in it: that
// object, in `all`; nullptr once `deadline` has passed.
inline const Seen* wait_named(dbus::Connection& c, const Object& app, std::vector<Seen>& all, std::string_view role,
                              std::string_view name, std::chrono::milliseconds deadline = std::chrono::seconds(60)) {
    const Seen* found = nullptr;
    wait_tree(
        c, app, all, [&](const std::vector<Seen>& now) { return (found = named(now, role, name)) != nullptr; },
        deadline);
    return found;
}

// The switch of that name, whichever role it is read as.
inline const Seen* switch_named(const std::vector<Seen>& all, std::string_view name) {
    for (std::string_view role : {"switch", "toggle button", "check box"})
        if (const Seen* seen = named(all, role, name)) return seen;
    return nullptr;
}

// The object clicked through the seat at the centre of its box as the reader hears it: the
// box; nullopt when the object gives none or the seat refuses the click.
inline std::optional<std::array<int, 4>> click_seen(Session& s, const Window& win, dbus::Connection& c,
                                                    const Seen& seen) {
    auto box = window_extents(c, seen.at);
    if (!box || !click_centre(s, win, *box)) return std::nullopt;
    return box;
}

// The objects a user works (buttons, switches, drop-downs, sliders, fields) on `page` (a
// scroll pane) whose box in the window lies not wholly inside the page's less `right`
// pixels on its right (where its scrollbar shows), one "role \"name\" at x,y w×h" line each;
// with `across_only` only their left and right edges count (a page that scrolls). A page
// without a box gives one line that says so.
inline std::vector<std::string> controls_outside(dbus::Connection& c, const Seen& page, int right, bool across_only) {
    static constexpr std::string_view roles[] = {"push button", "toggle button", "switch",      "check box",
                                                 "combo box",   "slider",        "spin button", "radio button",
                                                 "entry",       "text"};
    const auto area = window_extents(c, page.at);
    if (!area) return {"the page has no box"};
    std::vector<std::string> out;
    for (const Seen& seen : tree_of(c, page.at)) {
        if (std::ranges::find(roles, seen.role) == std::end(roles)) continue;
        auto box = window_extents(c, seen.at);
        if (!box || (*box)[2] <= 0 || (*box)[3] <= 0) continue;
        const auto [x, y, w, h] = *box;
        const bool across = x >= (*area)[0] && x + w <= (*area)[0] + (*area)[2] - right;
        const bool down = y >= (*area)[1] && y + h <= (*area)[1] + (*area)[3];
        if (across && (across_only || down)) continue;
        out.push_back(seen.role + " \"" + seen.name + "\" at " + std::to_string(x) + "," + std::to_string(y) + " " +
                      std::to_string(w) + "\xc3\x97" + std::to_string(h));
    }
    return out;
}

// The object of that name; a name ending in "..." is a beginning.
inline const Seen* named(const std::vector<Seen>& all, std::string_view name) {
    const bool prefix = name.ends_with("...");
    if (prefix) name.remove_suffix(3);
    for (const Seen& s : all)
        if (prefix ? s.name.starts_with(name) : s.name == name) return &s;
    return nullptr;
}

// A program worked through the seat by what the reader hears of it, as a user works it by
// what they see: the tree as last read in `all`.
struct Heard_User {
    Session& s;
    const Window& win;
    dbus::Connection& c;
    const Object& app;
    std::vector<Seen> all;

    // The object of that name (see named) once the tree holds it, for at most `deadline`.
    std::optional<Seen> shows(std::string_view name, std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
        if (!wait_tree(
                c, app, all, [&](const std::vector<Seen>& now) { return named(now, name) != nullptr; }, deadline))
            return std::nullopt;
        return *named(all, name);
    }
    // Clicks the object of that name once it shows.
    bool press(std::string_view name) {
        auto seen = shows(name);
        return seen && click_seen(s, win, c, *seen);
    }
    // Clicks the field of that name, not the label above it of the same name, and types
    // `text` into it.
    bool type_into(std::string_view field, std::string_view text) {
        if (!shows(field)) return false;
        const Seen* entry = nullptr;
        for (const Seen& e : all)
            if (e.name == field && e.role != "label" && e.role != "static") entry = &e;
        return entry && click_seen(s, win, c, *entry) &&
               compipc::command(s.ipc, "seat type-in id:" + std::to_string(win.id) + " " + type_in_hex(text))
                   .has_value();
    }
};

struct Settings_Heard {
    Window win;
    dbus::Connection_Ptr reader;
    atspi::testing::Object app;
};

// After run_app started the program (tanvo-settings unless another application id is
// given) with DBUS_SESSION_BUS_ADDRESS of the bus at `a11y_address` and
// VESKA_A11Y_DEBUG=1; what failed, with the logs, otherwise.
inline std::expected<Settings_Heard, std::string> hear_settings(Session& s, const std::string& a11y_address,
                                                                std::string_view app_id = "tanvo-settings") {
    auto win = wait_window(s, app_id, 2);
    if (!win) return std::unexpected("no window of " + std::string(app_id) + "\n" + s.log() + s.comp->log());
    if (!s.wait_log("registered with the accessibility registry"))
        return std::unexpected(std::string(app_id) + " did not register with the accessibility registry\n" + s.log());
    auto reader = dbus::connect_address(a11y_address, 5000);
    if (!reader) return std::unexpected(std::string("no connection to the accessibility bus"));
    // The file chooser's portal backend (GTK) registers on the same bus where a test starts it.
    auto app = atspi::testing::wait_application(**reader, std::chrono::seconds(30), "xdg-desktop-portal-gtk");
    if (!app) return std::unexpected("the registry lists no application\n" + s.log());
    return Settings_Heard{*win, std::move(*reader), *app};
}

}  // namespace e2e
