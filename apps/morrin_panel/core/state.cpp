/*
 * Fills the Panel record from the settings files in the configuration folder, writes config.json
 * back and closes pop-ups. Each reader changes only its own fields: some put defaults in first,
 * while others leave the current values when a file or key gives nothing usable. read_panel_conf
 * may also write, because a migration changes the file it has just read. close_popups is what an
 * opener calls before it shows its own card, so it relies on the flags and sentinel values that
 * keyboard_mode tests.
 */
#include "apps/morrin_panel/core/state.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "apps/conf/conf.hpp"
#include "apps/json/json.hpp"
#include "apps/morrin_panel/core/msg.hpp"
#include "apps/morrin_panel/power/power.hpp"
#include "apps/tanvotheme/theme.hpp"
#include "sys/files/atomic.hpp"
#include "sys/files/small_file.hpp"

namespace morrin_panel {

namespace {

// 1,048,576 bytes, the size limit handed to read_small_file for each settings file.
constexpr std::size_t file_max = 1u << 20;

// An empty optional means the read failed, which callers must be able to tell from a file that is
// merely empty.
std::optional<std::string> read_file(const std::string& path) {
    bool ok = false;
    std::string text = files::read_small_file(path, file_max, &ok);
    if (!ok) return std::nullopt;
    return text;
}

}  // namespace

// The record is built on the first call and the same one is returned from then on; access to its
// fields is not locked.
Panel& panel() {
    static Panel p;
    return p;
}

std::string config_dir() {
    return tanvotheme::config_dir();
}

void read_datetime_conf(Panel& p) {
    auto text = read_file(config_dir() + "/datetime.conf");
    // Without a readable file the present clock_24h stays, so a fresh Panel keeps its 24-hour
    // default.
    if (!text) return;
    // No comments in this file: text after the value belongs to it.
    conf::each_setting(*text, conf::Dialect{}, [&](std::string_view key, std::string_view value) {
        if (key == "clock_24h") p.clock_24h = !(value == "0" || value == "false" || value == "no");
    });
}

void read_panel_conf(Panel& p, bool wind_kmh) {
    std::string path = config_dir() + "/panel.conf";
    std::optional<std::string> old = read_file(path);
    // A missing file is parsed as empty text, so it goes through the same migration as an old
    // layout.
    p.conf = panelconf::classic_panel_read(old.value_or(""));
    if (panelconf::classic_panel_migrate(p.conf)) {
        std::optional<std::string_view> old_view;
        // The result is dropped because p.conf already holds the migrated layout; if the write
        // fails, the panel still runs with it.
        if (old) old_view = *old;
        (void)files::write_atomic(path, panelconf::classic_panel_text(p.conf, old_view, wind_kmh));
    }
    p.panel_height = p.conf.height.value_or(44);
    p.panel_bottom = p.conf.bottom;
    std::string mode = p.conf.taskbar_mode.value_or("icon");
    p.taskbar_mode = mode == "icon_title" ? Taskbar_Mode::Icon_Title
                     : mode == "title"    ? Taskbar_Mode::Title
                                          : Taskbar_Mode::Icon;
}

void read_comp_effects(Panel& p) {
    // Set first, so that removing the key and rereading brings the frost back. The comparison is
    // case-sensitive: TRUE leaves it on.
    p.frost = true;
    if (auto v = conf::get(config_dir() + "/appearance.conf", "reduce_transparency"))
        p.frost = !(*v == "1" || *v == "yes" || *v == "true");
}

void read_notif_conf(Panel& p) {
    // The numbers return to their defaults before parsing, so a removed key or a value that is no
    // number does not keep an earlier setting.
    p.toast_ms = 5000;
    p.toast_max = 4;
    p.history_max = 100;
    auto text = read_file(config_dir() + "/notifications.conf");
    if (!text) return;
    conf::each_setting(*text, conf::settings_files, [&](std::string_view key, std::string_view value) {
        if (key == "output") {
            p.notif_output = value == "auto" ? "" : std::string(value);
            return;
        }
        auto n = conf::whole_number(value);
        if (!n) return;
        // Clamping happens in long long before the narrowing to int, so a huge number ends at the
        // limit instead of wrapping; 500 becomes 1000.
        if (key == "toast_ms") p.toast_ms = int(std::clamp<long long>(*n, 1000, 30000));
        if (key == "toast_max") p.toast_max = int(std::clamp<long long>(*n, 1, 8));
        if (key == "history_max") p.history_max = int(std::clamp<long long>(*n, 10, 500));
    });
}

void read_config(Panel& p) {
    if (auto text = read_file(config_dir() + "/config.json")) {
        json::Doc doc(*text);
        yyjson_val* root = doc.root();
        if (yyjson_is_obj(root)) {
            yyjson_val* count = yyjson_obj_get(root, "workspace_count");
            // A count outside 1 to 20 is ignored, not clamped: 25 leaves the current value.
            if (yyjson_is_int(count) && yyjson_get_sint(count) >= 1 && yyjson_get_sint(count) <= 20)
                p.workspace_count = yyjson_get_sint(count);
            p.dnd = json::boolean(root, "dnd");
            p.pinned = json::strs(root, "pinned");
            p.recent = json::strs(root, "recent");
        }
    }
    // Read after the file so that the environment wins: a file with 3 and a variable of 6 give 6,
    // while "six" leaves 3.
    if (const char* w = std::getenv("TANVO_WORKSPACES"))
        if (auto n = conf::whole_number(w); n && *n >= 1 && *n <= 20) p.workspace_count = *n;
}

// Builds the document afresh from these four fields; it is not merged with what the file held.
bool save_config(const Panel& p) {
    yyjson_mut_doc* doc = yyjson_mut_doc_new(nullptr);
    yyjson_mut_val* root = yyjson_mut_obj(doc);
    yyjson_mut_doc_set_root(doc, root);
    auto list = [&](const std::vector<std::string>& v) {
        yyjson_mut_val* a = yyjson_mut_arr(doc);
        for (const std::string& s : v) yyjson_mut_arr_add_strncpy(doc, a, s.data(), s.size());
        return a;
    };
    yyjson_mut_obj_add_val(doc, root, "pinned", list(p.pinned));
    yyjson_mut_obj_add_int(doc, root, "workspace_count", p.workspace_count);
    yyjson_mut_obj_add_bool(doc, root, "dnd", p.dnd);
    yyjson_mut_obj_add_val(doc, root, "recent", list(p.recent));
    std::size_t len = 0;
    char* out = yyjson_mut_write(doc, YYJSON_WRITE_PRETTY, &len);
    // The written text is an allocation of its own, so the document can go first; the text is then
    // released with free.
    yyjson_mut_doc_free(doc);
    if (!out) return false;
    std::string text(out, len);
    std::free(out);
    std::string dir = config_dir();
    ::mkdir(dir.c_str(), 0700);
    return files::write_atomic(dir + "/config.json", text + "\n").has_value();
}

// Popup::None matches no pop-up, so passing it closes all of them.
void close_popups(Panel& p, Popup except) {
    auto other = [except](Popup k) { return k != except; };
    if (other(Popup::Launcher)) close_launcher(p);
    if (other(Popup::Power)) close_power(p);
    if (other(Popup::Clipboard)) close_clipboard(p);
    if (other(Popup::Preview)) pop_close(p);
    if (other(Popup::Calendar)) p.calendar_open = false;
    if (other(Popup::Center)) p.center_open = false;
    if (other(Popup::Battery)) p.power.battery_open = false;
    if (other(Popup::Notes)) p.notes_open = false;
    if (other(Popup::Tiling)) p.tiling_open = false;
    if (other(Popup::Replay)) p.chips.rpmenu_open = false;
    if (other(Popup::Weather)) p.weather.open = false;
    if (other(Popup::Shortcuts)) p.shortcuts_open = false;
    if (other(Popup::Task_Menu)) p.tbmenu_open = false;
    if (other(Popup::Workspace_Menu)) p.wsmenu_open = false;
    // -1 stands for no open menu, since keyboard_mode counts 0 and above as open.
    if (other(Popup::Tray_Menu)) p.tray.menu = -1;
    if (other(Popup::Sound)) p.audio_open = false;
    if (other(Popup::Display)) {
        p.display_open = false;
        // An open picker holds the keyboard by itself in keyboard_mode, so both names must be
        // cleared along with the display card.
        p.mirror_pick.clear();
        p.modepick.clear();
    }
}

}  // namespace morrin_panel
