// The backlight devices come from udev: enumerated for the choice, followed through a
// device monitor. SHELLD_BACKLIGHT_DIR names a folder that stands in for them (a folder
// per device holding its attribute files, followed with inotify), for machines without
// a backlight.
#include "apps/tanvo-shelld/brightness.hpp"

#include "apps/conf/conf.hpp"
#include "sys/files/small_file.hpp"

#include <systemd/sd-device.h>

#include <dirent.h>
#include <sys/inotify.h>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace tanvo_shelld {

// Publishes one backlight on D-Bus and turns requests to change it into calls to logind. Start-up
// registers the interface, sets up the watches and then picks a device; later events either repeat
// the choice or just reread the levels. Both paths store what they find in brightness_state and
// signal changes, and the property getter answers from that state without touching the files. Set
// and Step leave the state alone: they compute a raw level and forward it, and the new value
// arrives through the watches like a change made elsewhere.
int backlight_rank(std::string_view type) {
    if (type == "firmware") return 3;
    if (type == "platform") return 2;
    if (type == "raw") return 1;
    return 0;
}

// Returns the index of the best device, or -1 when none is usable. The type outweighs the range: a
// firmware device with 15 levels beats a raw one with 96000. Only within the same rank does the
// larger max_level win, and on a full tie the earlier entry stays, so the order of the input
// matters.
int backlight_choose(std::span<const backlight_candidate> devices) {
    int best = -1;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const backlight_candidate& d = devices[i];
        // Zero also stands for a max_brightness that couldn't be read, see candidate().
        if (d.max_level == 0) continue;
        if (best < 0) {
            best = static_cast<int>(i);
            continue;
        }
        const backlight_candidate& b = devices[best];
        int rank = backlight_rank(d.type), best_rank = backlight_rank(b.type);
        if (rank > best_rank || (rank == best_rank && d.max_level > b.max_level)) best = static_cast<int>(i);
    }
    return best;
}

// Turns a fraction into a raw level that is never 0, so a request for 0 still leaves the lowest
// step. With max_level 255, 0.5 gives 128 and 0 gives 2. A max_level of 0 would yield 1, so
// callers must rule it out first.
std::uint32_t backlight_level_for(double fraction, std::uint32_t max_level) {
    // This has to come before the clamp, which passes NaN through; converting NaN to an integer is
    // undefined.
    if (std::isnan(fraction)) fraction = 0;
    fraction = std::clamp(fraction, 0.0, 1.0);
    // One percent of the range, but at least 1: integer division would give 0 for a maximum of 99
    // or less.
    std::uint32_t lowest = max_level <= 99 ? 1 : max_level / 100;
    // Adding 0.5 makes the truncating cast round to the nearest level. A double holds every 32-bit
    // value exactly, so even the largest maximum doesn't overflow here.
    auto level = static_cast<std::uint32_t>(static_cast<double>(max_level) * fraction + 0.5);
    return std::max(level, lowest);
}

namespace {

constexpr const char* brightness_interface = "org.tanvo.Shell1.Brightness";
constexpr std::uint32_t inotify_folder_mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;
// Waiting for the writer to close the file avoids reading it half written; the move covers a file
// replaced by renaming another over it.
constexpr std::uint32_t inotify_device_mask = IN_CLOSE_WRITE | IN_MOVED_TO;

struct monitor_unref {
    void operator()(sd_device_monitor* m) const { sd_device_monitor_unref(m); }
};

// The name and syspath are set and cleared together, so either both hold a value or neither does.
struct {
    shelld* s = nullptr;
    std::unique_ptr<sd_device_monitor, monitor_unref> monitor;
    std::optional<std::string> name, syspath;  // the chosen device
    std::uint32_t level = 0, max_level = 0;
    std::string session_path;
    slot_ptr vtable_slot;
    // The stand-in folder, and the watches of it and of the chosen device's folder.
    std::optional<std::string> fixture;
    source_ptr fixture_watch, device_watch;
} brightness_state;

// One unsigned decimal number in an attribute file.
std::optional<std::uint32_t> read_number(const std::string& path) {
    bool ok = false;
    std::string text = files::read_small_file(path, 64, &ok);
    std::string_view v = conf::trim(text);
    if (!ok || v.empty()) return std::nullopt;
    std::uint32_t n = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    // Both checks are needed: from_chars reports overflow through ec, but it accepts "12abc" as 12
    // and only the end pointer shows the rest.
    if (ec != std::errc{} || end != v.data() + v.size()) return std::nullopt;
    return n;
}

// Unreadable attributes don't fail the enumeration: an unknown type ranks lowest, and a missing
// maximum becomes 0, which backlight_choose() skips.
backlight_candidate candidate(const char* name, const std::string& syspath) {
    bool ok = false;
    std::string type = files::read_small_file(syspath + "/type", 64, &ok);
    return {.name = name,
            .syspath = syspath,
            .type = std::string(conf::trim(type)),
            .max_level = read_number(syspath + "/max_brightness").value_or(0)};
}

// Any failure gives an empty or shorter list, which the caller treats as fewer devices, not as an
// error.
std::vector<backlight_candidate> enumerate() {
    std::vector<backlight_candidate> out;
    if (brightness_state.fixture) {
        DIR* dir = opendir(brightness_state.fixture->c_str());
        if (!dir) return out;
        while (dirent* e = readdir(dir))
            if (e->d_name[0] != '.') out.push_back(candidate(e->d_name, *brightness_state.fixture + "/" + e->d_name));
        closedir(dir);
        // readdir gives no fixed order; sorting makes ties in backlight_choose() come out the same
        // each time.
        std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.name < b.name; });
        return out;
    }
    sd_device_enumerator* e = nullptr;
    if (sd_device_enumerator_new(&e) < 0) return out;
    if (sd_device_enumerator_add_match_subsystem(e, "backlight", 1) >= 0) {
        // The enumerator keeps ownership of the devices it hands out, so they aren't unreferenced
        // here and are valid only until it is released.
        for (sd_device* d = sd_device_enumerator_get_device_first(e); d; d = sd_device_enumerator_get_device_next(e)) {
            const char *name = nullptr, *syspath = nullptr;
            if (sd_device_get_sysname(d, &name) < 0 || sd_device_get_syspath(d, &syspath) < 0) continue;
            out.push_back(candidate(name, syspath));
        }
    }
    sd_device_enumerator_unref(e);
    return out;
}

// Without a chosen device both levels fall to 0, so the loss of a device is signalled like any
// other change.
void read_levels() {
    std::uint32_t level = 0, max_level = 0;
    if (brightness_state.syspath) {
        // Prefers the level the hardware reports over the last one requested, and falls back when
        // that attribute is missing or unreadable.
        level = read_number(*brightness_state.syspath + "/actual_brightness")
                    .or_else([] { return read_number(*brightness_state.syspath + "/brightness"); })
                    .value_or(0);
        max_level = read_number(*brightness_state.syspath + "/max_brightness").value_or(0);
    }
    // Several events can follow one change; this keeps the repeats from sending signals.
    if (level == brightness_state.level && max_level == brightness_state.max_level) return;
    // The state must be stored before the signal, because sd-bus calls the property getter to fill
    // in the values it sends.
    brightness_state.level = level;
    brightness_state.max_level = max_level;
    sd_bus_emit_properties_changed(brightness_state.s->bus, shell_path, brightness_interface, "Brightness", "Level",
                                   "MaxLevel", nullptr);
}

int on_device_file(sd_event_source*, const inotify_event*, void*) {
    read_levels();
    return 0;
}

void watch_device() {
    brightness_state.device_watch.reset();
    if (!brightness_state.fixture || !brightness_state.syspath) return;
    sd_event_source* watch = nullptr;
    if (sd_event_add_inotify(brightness_state.s->event, &watch, brightness_state.syspath->c_str(), inotify_device_mask,
                             on_device_file, nullptr) >= 0)
        brightness_state.device_watch.reset(watch);
}

void brightness_choose() {
    std::vector<backlight_candidate> devices = enumerate();
    int i = backlight_choose(devices);
    std::optional<std::string> name, syspath;
    if (i >= 0) {
        name = devices[i].name;
        syspath = devices[i].syspath;
    }
    if (name != brightness_state.name) {
        brightness_state.name = std::move(name);
        brightness_state.syspath = std::move(syspath);
        shelld_log("info", "backlight: %s", brightness_state.name ? brightness_state.name->c_str() : "none");
        sd_bus_emit_properties_changed(brightness_state.s->bus, shell_path, brightness_interface, "Available", "Device",
                                       nullptr);
        // The watch is placed before the levels are read below, so a write in between still causes
        // another read.
        watch_device();
    } else {
        // The same name can turn up under another path, and read_levels() must follow it there.
        brightness_state.syspath = std::move(syspath);
    }
    read_levels();
}

// Only an added or removed device can alter the choice here. Other actions, and events whose
// action can't be read, just refresh the levels.
int on_device_event(sd_device_monitor*, sd_device* device, void*) {
    sd_device_action_t action = _SD_DEVICE_ACTION_INVALID;
    if (sd_device_get_action(device, &action) >= 0 && (action == SD_DEVICE_ADD || action == SD_DEVICE_REMOVE))
        brightness_choose();
    else
        read_levels();
    return 0;
}

int on_fixture_change(sd_event_source*, const inotify_event*, void*) {
    brightness_choose();
    return 0;
}

// A failure is logged but doesn't stop the service: levels are still read when a device is chosen.
void watch_devices() {
    if (brightness_state.fixture) {
        sd_event_source* watch = nullptr;
        int r = sd_event_add_inotify(brightness_state.s->event, &watch, brightness_state.fixture->c_str(),
                                     inotify_folder_mask, on_fixture_change, nullptr);
        if (r < 0) {
            shelld_log("warning", "can't watch backlights (%s): brightness set elsewhere won't show",
                       std::strerror(-r));
            return;
        }
        brightness_state.fixture_watch.reset(watch);
        return;
    }
    sd_device_monitor* monitor = nullptr;
    int r = sd_device_monitor_new(&monitor);
    if (r >= 0) {
        // Ownership passes to the state at once, so a failure in any later step is cleaned up by
        // the one reset below.
        brightness_state.monitor.reset(monitor);
        r = sd_device_monitor_filter_add_match_subsystem_devtype(monitor, "backlight", nullptr);
    }
    if (r >= 0) r = sd_device_monitor_attach_event(monitor, brightness_state.s->event);
    if (r >= 0) r = sd_device_monitor_start(monitor, on_device_event, nullptr);
    if (r < 0) {
        shelld_log("warning", "can't watch backlights (%s): brightness set elsewhere won't show", std::strerror(-r));
        brightness_state.monitor.reset();
    }
}

int brightness_get_property(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void*,
                            sd_bus_error*) {
    std::string_view p = property;
    if (p == "Available")
        return sd_bus_message_append(reply, "b",
                                     static_cast<int>(brightness_state.name && brightness_state.max_level != 0));
    if (p == "Device")
        return sd_bus_message_append(reply, "s", brightness_state.name ? brightness_state.name->c_str() : "");
    if (p == "Brightness")
        return sd_bus_message_append(reply, "d",
                                     brightness_state.max_level
                                         ? static_cast<double>(brightness_state.level) / brightness_state.max_level
                                         : 0.0);
    if (p == "Level") return sd_bus_message_append(reply, "u", brightness_state.level);
    if (p == "MaxLevel") return sd_bus_message_append(reply, "u", brightness_state.max_level);
    return -EINVAL;
}

// Requires a chosen device with a nonzero maximum: the name is dereferenced unchecked, so both
// callers test this first.
int set_level(sd_bus_message* m, sd_bus_error* error, double fraction) {
    std::uint32_t level = backlight_level_for(fraction, brightness_state.max_level);
    return shelld_forward(brightness_state.s->sys, m, error, nullptr, "org.freedesktop.login1",
                          brightness_state.session_path.c_str(), "org.freedesktop.login1.Session", "SetBrightness",
                          "ssu", "backlight", brightness_state.name->c_str(), level);
}

int no_backlight(sd_bus_error* error) {
    return sd_bus_error_set(error, error_unavailable, "There's no backlight to control");
}

int method_set(sd_bus_message* m, void*, sd_bus_error* error) {
    double fraction = 0;
    int r = sd_bus_message_read(m, "d", &fraction);
    if (r < 0) return r;
    if (!brightness_state.name || brightness_state.max_level == 0) return no_backlight(error);
    return set_level(m, error, fraction);
}

// The step is relative to the last level read. At 120 of 240, a delta of 0.05 asks for 0.55, which
// becomes level 132. Sums outside 0 to 1 are left for backlight_level_for() to clamp.
int method_step(sd_bus_message* m, void*, sd_bus_error* error) {
    double delta = 0;
    int r = sd_bus_message_read(m, "d", &delta);
    if (r < 0) return r;
    if (!brightness_state.name || brightness_state.max_level == 0) return no_backlight(error);
    return set_level(m, error, static_cast<double>(brightness_state.level) / brightness_state.max_level + delta);
}

// The property names must match those passed to the change signals, and sd-bus uses the table in
// place, so it has to outlive the registration.
const sd_bus_vtable brightness_vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Available", "b", brightness_get_property, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Device", "s", brightness_get_property, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Brightness", "d", brightness_get_property, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Level", "u", brightness_get_property, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("MaxLevel", "u", brightness_get_property, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_METHOD_WITH_ARGS("Set", SD_BUS_ARGS("d", brightness), SD_BUS_NO_RESULT, method_set,
                            SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_ARGS("Step", SD_BUS_ARGS("d", delta), SD_BUS_NO_RESULT, method_step, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

}  // namespace

int brightness_init(shelld* s) {
    brightness_state.s = s;
    const char* id = std::getenv("XDG_SESSION_ID");
    if (id && id[0]) {
        char* path = nullptr;
        // The id must be escaped to be a valid path element, as logind does: session "2" becomes
        // "_32".
        int r = sd_bus_path_encode("/org/freedesktop/login1/session", id, &path);
        if (r < 0) {
            shelld_log("error", "no session path for %s: %s", id, std::strerror(-r));
            return r;
        }
        brightness_state.session_path = path;
        std::free(path);
    } else {
        // logind resolves "auto" to a session of the caller, for when the environment names none.
        brightness_state.session_path = "/org/freedesktop/login1/session/auto";
    }
    int r = shelld_serve(s, brightness_state.vtable_slot, shell_path, brightness_interface, brightness_vtable);
    if (r < 0) return r;
    if (const char* fixture = std::getenv("SHELLD_BACKLIGHT_DIR"); fixture && fixture[0])
        brightness_state.fixture = fixture;
    watch_devices();
    brightness_choose();
    return 0;
}

// The event sources go first so that no callback runs on cleared state. The levels are zeroed
// directly, without read_levels(), so no signal is sent on the way out.
void brightness_finish() {
    brightness_state.device_watch.reset();
    brightness_state.fixture_watch.reset();
    brightness_state.monitor.reset();
    brightness_state.fixture.reset();
    brightness_state.name.reset();
    brightness_state.syspath.reset();
    brightness_state.level = brightness_state.max_level = 0;
    brightness_state.session_path.clear();
    brightness_state.vtable_slot.reset();
    brightness_state.s = nullptr;
}

}  // namespace tanvo_shelld
