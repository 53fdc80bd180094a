// Start-up: the state read from the desktop's settings and key bindings, the pages of the
// flow, the wallpapers on offer, the first jobs (the screen count and the thumbnails), the
// one window and the watch on the appearance settings.
#include <sys/utsname.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "apps/compipc/compipc.hpp"
#include "apps/conf/conf.hpp"
#include "apps/panelconf/panelconf.hpp"
#include "apps/screens/outputs.hpp"
#include "apps/veska_welcome/core/state.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "sys/xdg/folders/folders.hpp"
#include "veska/run/exit_status.hpp"

namespace veska_welcome {

namespace {

namespace fs = std::filesystem;

// A missing key and an empty value both come back as "", so callers whose default differs between
// the two, such as theme and desktop_icons, pass `found` to tell them apart.
std::string trimmed_value(const std::string& path, std::string_view key, bool* found = nullptr) {
    auto v = conf::get(path, key);
    if (found) *found = v.has_value();
    return v ? std::string(conf::trim(*v)) : std::string();
}

bool picture_name(std::string_view name) {
    // Lowercasing works on a copy and touches only ASCII letters, so "Lake.JPG" matches ".jpg"
    // while the path that gets stored keeps its own case.
    std::string low(name);
    for (char& c : low)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return low.ends_with(".png") || low.ends_with(".jpg") || low.ends_with(".jpeg") || low.ends_with(".webp");
}

Msg appearance_changed(const veska::Ev<veska::File_Change>&) {
    return Msg{msg::Appearance_Changed{}};
}

}  // namespace

// The match is case-sensitive after trimming: " on " counts as yes, while "On", "TRUE" and an
// empty text count as no.
bool yes(std::string_view text) {
    text = conf::trim(text);
    return text == "1" || text == "yes" || text == "true" || text == "on";
}

std::string conf_dir() {
    std::string base = xdg::env("XDG_CONFIG_HOME");
    if (base.empty()) base = xdg::env("HOME") + "/.config";
    return base + "/tanvo";
}

Page page(const State& s) {
    // This must come before the clamp, whose upper bound would be -1 for an empty list, below its
    // lower bound.
    if (s.pages.empty()) return Page::Hello;
    return s.pages[std::size_t(std::clamp(s.page_at, 0, int(s.pages.size()) - 1))];
}

// Rebuilds the flow from `restore` and `screens`, so it has to run again after either changes. The
// page on show is followed by identity, not by index: with one screen Ready sits at index 5; once
// two are counted, Screens is put in before it and page_at becomes 6.
void set_pages(State& s) {
    // Taken before the list is overwritten, since page() reads the old list.
    const Page shown = s.pages.empty() ? Page::Hello : page(s);
    s.pages = {Page::Hello};
    if (s.restore) {
        s.pages.insert(s.pages.end(), {Page::Restore_Drive, Page::Restore_Unlock, Page::Restore_Pick,
                                       Page::Restore_Summary, Page::Restoring, Page::Restored});
    } else {
        s.pages.insert(s.pages.end(), {Page::Layout, Page::Windows, Page::Look, Page::Wallpaper});
        if (s.screens >= 2) s.pages.push_back(Page::Screens);
        s.pages.push_back(Page::Ready);
    }
    auto it = std::ranges::find(s.pages, shown);
    // A page that the new flow lacks, as when switching to or from the restore flow, sends the
    // user back to Hello at index 0.
    s.page_at = it == s.pages.end() ? 0 : int(it - s.pages.begin());
}

void read_settings(State& s) {
    s.desk_style = trimmed_value(s.appearance_path, "desktop_style") == "pellet" ? 1 : 0;
    // The defaults are put back first, so a key removed from the file since the last read doesn't
    // leave its old value in the state.
    s.accent = "4cbf73";
    s.glass = 1;
    s.wallpaper.clear();
    s.style = Style::Dim;
    s.style_known = true;
    bool found = false;
    std::string theme = trimmed_value(s.appearance_path, "theme", &found);
    if (found) {
        auto it = std::ranges::find(STYLE_KEYS, theme);
        // No theme stored keeps Dim and counts as known; a stored "dark" is index 2, Style::Dark;
        // any other text gives Light with style_known false. The cast relies on STYLE_KEYS and
        // Style having the same order.
        s.style_known = it != STYLE_KEYS.end();
        s.style = s.style_known ? Style(it - STYLE_KEYS.begin()) : Style::Light;
    }
    std::string accent = trimmed_value(s.appearance_path, "accent");
    // Kept without the '#', the form ACCENTS uses: "#3399ff" becomes "3399ff".
    if (!accent.empty()) s.accent = accent.starts_with('#') ? accent.substr(1) : accent;
    std::string glass = trimmed_value(s.appearance_path, "glass");
    if (auto it = std::ranges::find(GLASS_KEYS, glass); it != GLASS_KEYS.end()) s.glass = int(it - GLASS_KEYS.begin());
    s.wallpaper = trimmed_value(s.appearance_path, "wallpaper");

    s.glow = yes(trimmed_value(s.compositor_path, "glow"));
    s.tiling = trimmed_value(s.compositor_path, "default_layout") == "tiling";
    std::string icons = trimmed_value(s.compositor_path, "desktop_icons", &found);
    // Icons are on when the key is absent, but a key that is present and empty turns them off.
    s.desk_icons = !found || yes(icons);
    std::string tap = trimmed_value(s.compositor_path, "super_tap");
    s.super_tap = tap == "overview" ? 2 : tap == "menu" ? 1 : 0;
    // Comes after desk_style is read, because that picks the slot to fill.
    layout_in_use(s);
}

void layout_in_use(State& s) {
    const auto preset = panelconf::preset_in_use(s.conf_dir);
    // The mask keeps the index within the two slots. Only the slot of the style in use is written;
    // the other keeps what it had.
    s.layout_chosen[s.desk_style & 1] = preset ? int(*preset) : -1;
}

std::vector<Wall> walls_in(std::string_view folder) {
    std::vector<std::string> paths;
    std::error_code ec;
    // The error_code forms don't throw: a folder that can't be opened gives an empty list, and a
    // failure midway ends the loop with the paths gathered so far.
    for (fs::directory_iterator it(fs::path(folder), ec), end; !ec && it != end; it.increment(ec))
        if (picture_name(it->path().filename().string())) paths.push_back(it->path().string());
    // Directory order is unspecified; sorting keeps the pictures in the same order from one start
    // to the next.
    std::ranges::sort(paths);
    std::vector<Wall> out;
    for (std::string& p : paths) out.push_back({std::move(p), nullptr});
    return out;
}

State init() {
    State s;
    s.theme = veskatheme::tanvo_theme();
    s.conf_dir = conf_dir();
    s.password.secret = true;  // its store zeroes whatever it lets go of
    s.appearance_path = veskatheme::config_file({"tanvo", "appearance.conf"});
    s.compositor_path = veskatheme::config_file({"tanvo", "compositor.conf"});
    s.layout_chosen = {-1, -1};
    // In shell mode the shell writes the first panel layout at its start, which may come
    // after this one's: written here first as the shell writes it, the layout in use is
    // marked from the start rather than once one is picked.
    if (xdg::env("TANVO_SHELL") == "1") (void)panelconf::migrate(s.conf_dir);
    // Needs both paths and conf_dir set, and follows the migration because it ends by looking up
    // the layout in use.
    read_settings(s);
    s.keys = keybinds::load(s.conf_dir);
    struct utsname u{};
    // strnlen stops at the end of the array even if the name has no terminator.
    s.host = ::uname(&u) == 0 ? std::string(u.nodename, strnlen(u.nodename, sizeof u.nodename)) : "computer";
    // A whole restore cut short: the restore flow, with the folder it came from searched.
    s.unfinished = backuptool::read_restore_begun();
    if (s.unfinished) {
        s.restore = true;
        s.folders.push_back(s.unfinished->backups);
    }
    // `restore` must be settled by now. `screens` is still 0, so the Screens page stays out until
    // a count arrives.
    set_pages(s);
    if (const std::string folder = conf::system_data_folder("tanvo/wallpapers"); !folder.empty())
        s.walls = walls_in(folder);
    return s;
}

int active_outputs(std::string_view json) {
    auto outs = screens::parse_outputs(json);
    if (!outs) return -1;
    return int(std::ranges::count_if(*outs, [](const screens::Output& o) { return o.active; }));
}

void count_screens_work(veska::Job& job) {
    auto reply = compipc::request(comp::ZVO_MSG_GET_OUTPUTS);
    if (!reply) return;
    // A count of 0 is still posted; an unreadable answer (-1) posts nothing, so the state keeps
    // its earlier count.
    if (int n = active_outputs(*reply); n >= 0) veska::job_post(job, Msg{msg::Screens_Counted{n}});
}

Cmd start(State& s) {
    Cmd all{veska::Cmd_Core(veska::Cmd_Kind::Batch)};
    // The screen count and one thumbnail job per wallpaper go out as a single batch; s.walls has
    // to be filled by init first.
    all.core.cmds.push_back(veska::job<Msg>(count_screens_work, veska::Job_Data{}, {}).core);
    for (const Wall& w : s.walls) all.core.cmds.push_back(thumb_job(w.path).core);
    return all;
}

void surfaces(State& s, std::vector<veska::Surface_Desc>& out) {
    veska::Surface_Desc d{.tag = 1, .title = "Welcome to Tanvo", .size = {900, 700}};
    d.transparent = true;
    d.backdrop = platform::Backdrop::Blur;
    // While a restore runs, closing the window sends Told in place of Finish, so the request to
    // close doesn't end the program midway.
    veska::set_on_close(d, s.running ? Msg{msg::Told{}} : Msg{msg::Finish{}});
    out.push_back(std::move(d));
}

void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out) {
    // Only the appearance file is watched; a change to the compositor file alone sends no message
    // from here.
    out.push_back(veska::watch_path<Msg>(s.appearance_path, veska::handler_fn(appearance_changed), 1));
    // Places are searched again while the drives page shows, so a drive plugged in appears.
    if (s.restore && page(s) == Page::Restore_Drive) out.push_back(veska::every<Msg>(2000, Msg{msg::Look_Drives{}}, 2));
}

int main() {
    // The app record holds a pointer to this local, so it has to outlive the run call below.
    veska::Theme theme = veskatheme::tanvo_theme();
    veska::App<State, Msg> app{
        .title = "Welcome to Tanvo",
        .app_id = "tanvo-welcome",
        .init = init,
        .start = start,
        .update = update,
        .view = view,
        .surfaces = surfaces,
        .theme = &theme,
        .a11y = veskatheme::tanvo_a11y(),
        .subscriptions = subscriptions,
    };
    return veska::exit_status(veska::run(app), "tanvo-welcome");
}

}  // namespace veska_welcome
