// The battery, the backlight and the power profile as the system reports them, the
// outside programs that change them, and the battery notices.
#include <cmath>
#include <cstdio>

#include "apps/conf/conf.hpp"
#include "apps/morrin_panel/chips/chips.hpp"
#include "apps/morrin_panel/power/power.hpp"
#include "sys/files/small_file.hpp"
#include "sys/spawn/spawn.hpp"
#include "wl/process.hpp"
#include "wl/wl.hpp"

namespace morrin_panel {

namespace {

// Reads the kernel's battery and backlight files as trimmed text, turns them into numbers, labels
// and notices, and leaves changes to outside programs. A file that can't be read comes back as
// empty text, which the number reader turns into 0; code that must tell a missing value from a
// zero tests the text first. A caller gets the battery's folder from bat_dir and passes it to the
// readers, which go back to the files on every call. Brightness, profile and the notice flags live
// in p.power between calls.
std::string read_trimmed(const std::string& path) {
    bool ok = false;
    std::string text = files::read_small_file(path, 4096, &ok);
    return ok ? std::string(conf::trim(text)) : std::string();
}

// A kernel number; 0 when the file is missing, empty or holds no number.
std::int64_t read_number(const std::string& path) {
    return conf::whole_number(read_trimmed(path)).value_or(0);
}

}  // namespace

std::optional<std::string> bat_dir(const Panel& p) {
    for (const char* name : {"BAT0", "BAT1", "BAT2"}) {
        std::string folder = p.power.power_supply_root + "/" + name;
        if (!read_trimmed(folder + "/capacity").empty()) return folder;
    }
    return std::nullopt;
}

// Amount over rate gives hours, whichever pair of files is used: 30000000 of energy at a power of
// 15000000 is 2 hours, 120 minutes, "2:00". The charge pair is tried only when an energy file is
// empty or missing; a power of 0 ends without an estimate.
std::optional<std::string> bat_time_left(const std::string& folder, bool charging) {
    std::string energy = read_trimmed(folder + "/energy_now"), power = read_trimmed(folder + "/power_now");
    std::int64_t now = 0, rate = 0, full = 0;
    if (!energy.empty() && !power.empty()) {
        now = conf::whole_number(energy).value_or(0);
        rate = conf::whole_number(power).value_or(0);
        full = read_number(folder + "/energy_full");
    } else {
        std::string charge = read_trimmed(folder + "/charge_now"), current = read_trimmed(folder + "/current_now");
        if (charge.empty() || current.empty()) return std::nullopt;
        now = conf::whole_number(charge).value_or(0);
        rate = conf::whole_number(current).value_or(0);
        full = read_number(folder + "/charge_full");
    }
    if (rate <= 0) return std::nullopt;
    // If the full value can't be read it is 0, so the difference goes negative; the clamp makes it
    // 0 and the minutes test below then gives no estimate.
    std::int64_t amount = std::max<std::int64_t>(charging ? full - now : now, 0);
    auto minutes = std::int64_t(double(amount) / double(rate) * 60.0);
    if (minutes <= 0) return std::nullopt;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld:%02lld", static_cast<long long>(minutes / 60),
                  static_cast<long long>(minutes % 60));
    return buf;
}

// Unreadable files give capacity 0 and an empty status, which bat_plugged counts as on battery.
Battery_Reading bat_read(const std::string& folder) {
    return {int(read_number(folder + "/capacity")), read_trimmed(folder + "/status")};
}

bool bat_plugged(std::string_view status) {
    return status == "Full" || status == "Not charging" || status == "Charging";
}

// Tested from the top down, so the first bound reached decides: 62 misses 90 and takes the glyph
// for 60 and up.
std::string_view bat_level_glyph(int capacity) {
    if (capacity >= 90) return "\uf240";
    if (capacity >= 60) return "\uf241";
    if (capacity >= 35) return "\uf242";
    if (capacity >= 15) return "\uf243";
    return "\uf244";
}

Battery_Label battery_label(const std::string& folder, const Battery_Reading& r) {
    bool plugged = bat_plugged(r.status);
    Battery_Label out{.glyph = bat_level_glyph(r.capacity),
                      .bolt = plugged,
                      .text = std::to_string(r.capacity) + "%",
                      .danger = r.capacity <= 15 && !plugged};
    if (!plugged)
        if (auto left = bat_time_left(folder, false)) out.text += " (" + *left + ")";
    return out;
}

std::string battery_status_line(const std::string& folder, const Battery_Reading& r) {
    // Narrower than bat_plugged: "Not charging" is left out, so with no current flowing the line
    // falls back to the status itself, as in "80% · Not charging".
    bool charging = r.status == "Full" || r.status == "Charging";
    std::string pct = std::to_string(r.capacity) + "% · ";
    if (auto left = bat_time_left(folder, charging)) return pct + *left + (charging ? " to full" : " remaining");
    return pct + r.status;
}

void brightness_refresh(Panel& p) {
    for (const char* name : {"intel_backlight", "amdgpu_bl0", "amdgpu_bl1", "acpi_video0"}) {
        std::string folder = p.power.backlight_root + "/" + name;
        // The first folder with a maximum wins, and the rest are not looked at.
        if (read_trimmed(folder + "/max_brightness").empty()) continue;
        p.power.has_backlight = true;
        std::int64_t now = read_number(folder + "/brightness"), max = read_number(folder + "/max_brightness");
        // A maximum of 0 would divide by zero, so the earlier brightness stays. 40 of 100 gives
        // 0.4.
        if (max > 0) p.power.brightness = std::clamp(float(now) / float(max), 0.f, 1.f);
        return;
    }
    p.power.has_backlight = false;
}

void brightness_set(Panel& p, float level) {
    // Written as a negated comparison so that NaN also lands on the floor; the floor keeps a
    // slider dragged to zero from asking for 0%.
    if (!(level > 0.02f)) level = 0.02f;
    level = std::min(level, 1.f);
    p.power.brightness = level;
    wl::spawn("brightnessctl set " + std::to_string(int(level * 100)) + "%");
}

void profile_refresh(Panel& p) {
    p.power.profile = std::string(conf::trim(wl::tq_popen("powerprofilesctl get 2>/dev/null", 16384)));
}

void profile_set(Panel& p, std::string_view id) {
    wl::spawn("powerprofilesctl set " + spawn::sh_quote(id));
    // Stored without waiting for the program, so this is the requested profile until
    // profile_refresh reads the real one.
    p.power.profile = std::string(id);
}

void bat_notify(std::string_view icon, std::string_view summary, std::string_view body) {
    wl::spawn(notify_command(
        {.app = "Power", .icon = icon, .summary = summary, .body = body, .urgency = 2, .timeout_ms = 8000}));
}

// The first battery_low line with a whole number decides; lines with another key or an unreadable
// value are passed over. "battery_low = 70" gives 50, "battery_low = 0" gives none, and text
// without a usable line gives 15.
std::optional<int> battery_threshold(std::string_view power_conf) {
    while (!power_conf.empty()) {
        std::size_t nl = power_conf.find('\n');
        std::string_view line = conf::trim(power_conf.substr(0, nl));
        power_conf = nl == std::string_view::npos ? std::string_view() : power_conf.substr(nl + 1);
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos || eq == 0 || conf::trim(line.substr(0, eq)) != "battery_low") continue;
        auto v = conf::whole_number(conf::trim(line.substr(eq + 1)));
        if (!v) continue;
        if (*v <= 0) return std::nullopt;
        return int(std::min<long long>(*v, 50));
    }
    return 15;
}

void battery_check(Panel& p, std::int64_t now, bool hosting) {
    // Zero means no check has run yet, so the first call goes through whatever the clock says.
    if (now - p.power.bat_check_ms < 30000 && p.power.bat_check_ms != 0) return;
    p.power.bat_check_ms = now;
    if (!hosting) return;
    auto folder = bat_dir(p);
    if (!folder) return;
    // Parsed here rather than with read_number, whose 0 for an unreadable file would set off the
    // critical notice.
    auto capacity = conf::whole_number(read_trimmed(*folder + "/capacity"));
    if (!capacity) return;
    // Leaving "Discharging" rearms both notices, so the next discharge can warn again.
    if (read_trimmed(*folder + "/status") != "Discharging") {
        p.power.bat_warned = p.power.bat_crit_warned = false;
        return;
    }
    bool ok = false;
    std::string conf_text = files::read_small_file(config_dir() + "/power.conf", 65536, &ok);
    auto threshold = battery_threshold(ok ? conf_text : std::string());
    // Turning the threshold off silences the critical notice too.
    if (!threshold) return;
    auto left = bat_time_left(*folder, false);
    std::string suffix = left ? " — about " + *left + " left" : "";
    std::string pct = std::to_string(*capacity) + "% remaining" + suffix;
    if (*capacity <= 5 && !p.power.bat_crit_warned) {
        // Both flags are set so that a drop straight to 4% gives one notice; otherwise the next
        // check would fall through to the milder one. With a threshold of 15, a slow discharge
        // warns once at 15% and once more at 5%.
        p.power.bat_warned = p.power.bat_crit_warned = true;
        bat_notify("battery-empty", "Battery critically low", pct + ". Plug in now.");
    } else if (*capacity <= *threshold && !p.power.bat_warned) {
        p.power.bat_warned = true;
        bat_notify("battery-caution", "Battery low", pct + ".");
    }
}

}  // namespace morrin_panel
