// Power from the system bus: UPower's display device and main object, the profile
// service that answers first of its two names, and logind. Every source is read whole when
// it gets an owner and followed through PropertiesChanged; changes are published once per
// loop turn.
#include "apps/tanvo-shelld/power.hpp"

#include "apps/tanvo-shelld/notifications.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace tanvo_shelld {

battery_warning battery_warning_for(double percentage, long threshold, bool warned_low, bool warned_critical) {
    if (threshold <= 0 || !(percentage > 0)) return battery_warning::None;
    int percent = static_cast<int>(percentage + 0.5);
    // Tested before the low limit, so a battery first seen at 4% goes straight to Critical. Once
    // that has been given, nothing more comes from 5% down, even if warned_low is still false.
    if (percent <= 5) return warned_critical ? battery_warning::None : battery_warning::Critical;
    // A configured threshold above 50 acts as 50. One of 5 or less never gives Low, because the
    // line above has already taken those percentages.
    if (percent <= std::min(threshold, 50L) && !warned_low) return battery_warning::Low;
    return battery_warning::None;
}

// The text starts with a comma because battery_warning_body sets it right after "% left". Seconds
// are cut off, not rounded: 3599 gives "about 59 min left", 3600 gives "about 1 h 00 min left" and
// 30 gives "about 0 min left". An estimate of zero or less gives no text at all.
std::string battery_time_left_text(std::int64_t seconds) {
    if (seconds <= 0) return "";
    char text[64];
    std::int64_t minutes = seconds / 60;
    if (seconds < 3600)
        std::snprintf(text, sizeof text, ", about %" PRId64 " min left", minutes);
    else
        std::snprintf(text, sizeof text, ", about %" PRId64 " h %02" PRId64 " min left", minutes / 60, minutes % 60);
    return text;
}

// For Low, 12 percent and 3900 seconds this gives "12% left, about 1 h 05 min left."; without an
// estimate it is just "12% left."
std::string battery_warning_body(battery_warning kind, int percent, std::int64_t time_to_empty) {
    std::string body = std::to_string(percent) + "% left" + battery_time_left_text(time_to_empty) + ".";
    if (kind == battery_warning::Critical) body += " Plug in now.";
    return body;
}

namespace {

constexpr const char* power_interface = "org.tanvo.Shell1.Power";
constexpr const char* upower_name = "org.freedesktop.UPower";
constexpr const char* upower_path = "/org/freedesktop/UPower";
constexpr const char* display_path = "/org/freedesktop/UPower/devices/DisplayDevice";
constexpr const char* logind_name = "org.freedesktop.login1";
constexpr const char* logind_path = "/org/freedesktop/login1";
constexpr const char* logind_manager = "org.freedesktop.login1.Manager";

struct profile_service {
    const char *name, *path, *interface;
};
// The position in this table is the value kept in power_state.ppd and the number carried through
// the calls' data pointers. Entry 0 is asked first and entry 1 is the fallback, so the order
// decides which service wins.
constexpr profile_service PPD[] = {
    {"org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles",
     "org.freedesktop.UPower.PowerProfiles"},
    {"net.hadess.PowerProfiles", "/net/hadess/PowerProfiles", "net.hadess.PowerProfiles"},
};

// The published properties, in the order of the vtable.
enum prop : unsigned {
    // Each value is both a bit number in power_state.changed and an index into prop_names, so the
    // two lists must keep the same order. The four Can… values must also stay next to each other
    // in the order of can_methods, because the code computes them as CanSuspend + i. The mask has
    // room for 32 properties.
    BatteryPresent,
    OnBattery,
    Percentage,
    BatteryState,
    BatteryWarning,
    TimeToEmpty,
    TimeToFull,
    Profile,
    Profiles,
    ProfileDegraded,
    CanSuspend,
    CanHibernate,
    CanReboot,
    CanPowerOff,
    BlockInhibited,
    DelayInhibited,
    prop_count,
};
constexpr const char* prop_names[prop_count] = {
    "BatteryPresent", "OnBattery",   "Percentage",     "BatteryState",    "BatteryWarning", "TimeToEmpty",
    "TimeToFull",     "Profile",     "Profiles",       "ProfileDegraded", "CanSuspend",     "CanHibernate",
    "CanReboot",      "CanPowerOff", "BlockInhibited", "DelayInhibited",
};
// These strings serve twice: as the logind methods to call and as the names of the properties
// published here. Their index is also the index into power_state.can.
constexpr const char* can_methods[4] = {"CanSuspend", "CanHibernate", "CanReboot", "CanPowerOff"};

// The last known value of everything published. Replies and signals write it, power_get_property
// answers from it without asking the services again, and power_finish puts it back to these
// defaults.
struct Power_State {
    // Null before power_init and after power_finish. Handlers that touch the state test it first,
    // since an answer can still arrive after the module has stopped.
    shelld* s = nullptr;
    std::optional<std::string> session_id;
    bool battery_present = false, on_battery = false;
    double percentage = 0;
    std::uint32_t battery_state = 0, warning_level = 0;
    std::int64_t time_to_empty = 0, time_to_full = 0;
    // The battery notice now shown, or 0 for none. It is handed back when the next warning is
    // posted, so that one replaces the old notice instead of adding a second.
    std::uint32_t warning_id = 0;
    // Which warnings were given since the battery was last off duty. Both are cleared only when
    // the battery is absent or no longer in use, so a charge wavering around the threshold does
    // not warn again.
    bool warned_low = false, warned_critical = false;
    // Index into PPD of the service that answered, or -1 while none has.
    int ppd = -1;
    std::string profile, degraded;
    // Without a value while no profile is known; read_profile_list never stores an empty vector
    // here.
    std::optional<std::vector<std::string>> profiles;
    bool can[4] = {};
    std::string block_inhibited, delay_inhibited;
    // Collected by mark and emptied by power_on_publish, so several changes to one property in a
    // turn are announced once.
    std::uint32_t changed = 0;  // bits of `prop` to announce at the end of this loop turn
    source_ptr publish;
    slot_ptr vtable_slot;
    std::vector<slot_ptr> matches;
    std::string owners[4];  // the unique names behind `services`, empty while unknown
    std::string session_path;  // this session's object at logind, once logind told it
} power_state;

// The services whose signals count, each only from its name's owner.
enum service : unsigned { Service_UPower, Service_Logind, Service_Ppd0, Service_Ppd1 };
// In the order of enum service, whose values index both this table and power_state.owners.
constexpr const char* services[4] = {upower_name, logind_name, PPD[0].name, PPD[1].name};

// Turns the collected bits into a list of names and sends one PropertiesChanged signal. A mask of
// 6 (bits 1 and 2), for instance, announces OnBattery and Percentage. sd-bus fetches the values
// through power_get_property at this moment, so the signal carries the latest ones.
int power_on_publish(sd_event_source*, void*) {
    // One slot more than there are properties, all null at first, so the list ends with the null
    // pointer sd-bus needs even when every property changed.
    const char* names[prop_count + 1] = {};
    std::size_t k = 0;
    for (unsigned i = 0; i < prop_count; ++i)
        if (power_state.changed & (1u << i)) names[k++] = prop_names[i];
    power_state.changed = 0;
    if (k)
        sd_bus_emit_properties_changed_strv(power_state.s->bus, shell_path, power_interface, const_cast<char**>(names));
    return 0;
}

// Must follow each change of a published field, or clients that cache properties keep the old
// value. Call it after the field is written; power_store does both.
void mark(prop p) {
    power_state.changed |= 1u << p;
    shelld_later(power_state.s, power_state.publish, power_on_publish);
}

// Writes and announces only a real change, so rereading a whole source causes no signal when
// nothing differs. T is deduced from the field and from the value, so both must have exactly the
// same type: callers write 0u, 0.0 or std::int64_t{0}.
template <class T>
void power_store(T& field, T value, prop p) {
    if (field == value) return;
    field = std::move(value);
    mark(p);
}

// Sends a call on the system bus whose answer goes to `done` with `data`; the slot floats
// on the bus.
int call_system(const char* destination, const char* path, const char* interface, const char* member,
                sd_bus_message_handler_t done, void* data, const char* types = "", ...) {
    sd_bus_message* msg = nullptr;
    int r = sd_bus_message_new_method_call(power_state.s->sys, &msg, destination, path, interface, member);
    // The default empty type string means a call without arguments; the variable arguments are
    // then not touched.
    if (r >= 0 && types[0]) {
        va_list args;
        va_start(args, types);
        r = sd_bus_message_appendv(msg, types, args);
        va_end(args);
    }
    // With no slot asked for, the pending call belongs to the bus and power_finish cannot cancel
    // it, so `done` has to cope with a stopped module. The bus takes its own reference to the
    // message, which is why the one held here can be dropped next.
    if (r >= 0) r = sd_bus_call_async(power_state.s->sys, nullptr, msg, done, data, 0);
    sd_bus_message_unref(msg);
    if (r < 0) shelld_log("warning", "couldn't ask %s for %s: %s", destination, member, std::strerror(-r));
    return r;
}

// ---- battery ----------------------------------------------------------------------

void battery_warn_check() {
    // On mains power, or without a battery, the notice is taken down and both warnings are armed
    // again for the next time the battery is in use.
    if (!power_state.battery_present || !power_state.on_battery) {
        power_state.warned_low = power_state.warned_critical = false;
        if (power_state.warning_id) notifications_withdraw(power_state.warning_id);
        power_state.warning_id = 0;
        return;
    }
    long threshold = shelld_conf_long(power_state.s, "power.conf", "battery_low", 15);
    battery_warning kind =
        battery_warning_for(power_state.percentage, threshold, power_state.warned_low, power_state.warned_critical);
    if (kind == battery_warning::None) return;
    bool critical = kind == battery_warning::Critical;
    // A critical warning counts as the low one too. After a warning at 5%, a reading of 10% that
    // is still on battery would otherwise bring up the milder notice.
    power_state.warned_low = true;
    if (critical) power_state.warned_critical = true;
    int percent = static_cast<int>(power_state.percentage + 0.5);
    std::string body = battery_warning_body(kind, percent, power_state.time_to_empty);
    // Posted with urgency 2 and as transient. Passing the earlier id lets the critical notice take
    // the place of the low one.
    std::uint32_t id = notifications_post("Power", critical ? "battery-empty-symbolic" : "battery-caution-symbolic",
                                          critical ? "Battery critically low" : "Battery low", body.c_str(), 2, true,
                                          power_state.warning_id, nullptr, nullptr);
    // The post gives 0 when the notification module is not running; the id already held is then
    // kept.
    if (id) power_state.warning_id = id;
}

// Reads one property of either UPower object, the display device or the main one, since both
// report through here. Whatever the key, the variant has to be consumed, or the next entry of the
// dictionary would be read from the wrong place. A value is stored only when shelld_variant_read
// returns more than 0.
int upower_prop(const char* key, sd_bus_message* m, void*) {
    std::string_view k = key;
    if (k == "IsPresent" || k == "OnBattery") {
        int v = 0;
        int r = shelld_variant_read(m, "b", &v);
        if (r > 0) {
            if (k == "IsPresent")
                power_store(power_state.battery_present, v != 0, BatteryPresent);
            else
                power_store(power_state.on_battery, v != 0, OnBattery);
        }
        return r;
    }
    if (k == "Percentage") {
        double v = 0;
        int r = shelld_variant_read(m, "d", &v);
        if (r > 0) power_store(power_state.percentage, v, Percentage);
        return r;
    }
    if (k == "State" || k == "WarningLevel") {
        std::uint32_t v = 0;
        int r = shelld_variant_read(m, "u", &v);
        if (r > 0) {
            if (k == "State")
                power_store(power_state.battery_state, v, BatteryState);
            else
                power_store(power_state.warning_level, v, BatteryWarning);
        }
        return r;
    }
    if (k == "TimeToEmpty" || k == "TimeToFull") {
        std::int64_t v = 0;
        int r = shelld_variant_read(m, "x", &v);
        if (r > 0) {
            if (k == "TimeToEmpty")
                power_store(power_state.time_to_empty, v, TimeToEmpty);
            else
                power_store(power_state.time_to_full, v, TimeToFull);
        }
        return r;
    }
    return sd_bus_message_skip(m, "v");
}

// Takes the answers of both calls made by upower_read. A warning needs the battery's presence, its
// charge and OnBattery, which come from different objects, so the check runs after each answer and
// the later one completes the picture. An error answer leaves the stored values alone.
int on_upower_all(sd_bus_message* answer, void*, sd_bus_error*) {
    if (!power_state.s) return 0;
    if (!sd_bus_message_is_method_error(answer, nullptr)) shelld_read_props(answer, upower_prop, nullptr);
    battery_warn_check();
    return 0;
}

void upower_read() {
    call_system(upower_name, display_path, properties_interface, "GetAll", on_upower_all, nullptr, "s",
                "org.freedesktop.UPower.Device");
    // UPower's main interface has the same name as its bus name, so upower_name is also the
    // argument of GetAll.
    call_system(upower_name, upower_path, properties_interface, "GetAll", on_upower_all, nullptr, "s", upower_name);
}

// Used when UPower leaves the bus. The check comes last: it then sees no battery, so it withdraws
// the notice and arms the warnings again.
void upower_reset() {
    power_store(power_state.battery_present, false, BatteryPresent);
    power_store(power_state.on_battery, false, OnBattery);
    power_store(power_state.percentage, 0.0, Percentage);
    power_store(power_state.battery_state, 0u, BatteryState);
    power_store(power_state.warning_level, 0u, BatteryWarning);
    power_store(power_state.time_to_empty, std::int64_t{0}, TimeToEmpty);
    power_store(power_state.time_to_full, std::int64_t{0}, TimeToFull);
    battery_warn_check();
}

// ---- profiles ---------------------------------------------------------------------

int profile_name(const char* key, sd_bus_message* m, void* data) {
    // Called for each key of one profile's dictionary; only its name is wanted, but the other
    // values must still be skipped to reach the next key.
    if (std::strcmp(key, "Profile") != 0) return sd_bus_message_skip(m, "v");
    const char* name = nullptr;
    int r = shelld_variant_read(m, "s", &name);
    // The string lies inside the message and is not copied here; read_profile_list copies it while
    // the message is still alive.
    if (r > 0) *static_cast<const char**>(data) = name;
    return r;
}

// Reads a variant holding an array of dictionaries, one per profile, and keeps the names in the
// order they came. Two entries whose "Profile" is "power-saver" and "balanced" become a list of
// those two strings. On a read error it returns a negative value and leaves the stored list as it
// was.
int read_profile_list(sd_bus_message* m) {
    const char* contents = nullptr;
    int r = sd_bus_message_peek_type(m, nullptr, &contents);
    if (r < 0) return r;
    // A variant of another type is skipped whole, so the properties after it can still be read.
    if (!contents || std::strcmp(contents, "aa{sv}") != 0) return sd_bus_message_skip(m, "v");
    r = sd_bus_message_enter_container(m, 'v', "aa{sv}");
    if (r >= 0) r = sd_bus_message_enter_container(m, 'a', "a{sv}");
    if (r < 0) return r;
    std::vector<std::string> names;
    // Gives 0 while elements remain, a positive number at the end of the array and a negative one
    // on error, so the check after the loop catches only errors.
    while ((r = sd_bus_message_at_end(m, false)) == 0) {
        const char* name = nullptr;
        r = shelld_read_props(m, profile_name, &name);
        if (r < 0) return r;
        // A profile without a name is left out of the list.
        if (name) names.emplace_back(name);
    }
    if (r < 0) return r;
    // Containers are left in reverse order, first the array and then the variant, so the caller's
    // dictionary continues at its next entry.
    if ((r = sd_bus_message_exit_container(m)) < 0 || (r = sd_bus_message_exit_container(m)) < 0) return r;
    if (names.empty()) {
        if (power_state.profiles) {
            power_state.profiles.reset();
            mark(Profiles);
        }
    } else if (!power_state.profiles || *power_state.profiles != names) {
        power_state.profiles = std::move(names);
        mark(Profiles);
    }
    return 1;
}

int ppd_prop(const char* key, sd_bus_message* m, void*) {
    std::string_view k = key;
    if (k == "ActiveProfile" || k == "PerformanceDegraded") {
        const char* v = nullptr;
        int r = shelld_variant_read(m, "s", &v);
        if (r > 0) {
            if (k == "ActiveProfile")
                power_store(power_state.profile, std::string(v), Profile);
            else
                power_store(power_state.degraded, std::string(v), ProfileDegraded);
        }
        return r;
    }
    if (k == "Profiles") return read_profile_list(m);
    return sd_bus_message_skip(m, "v");
}

// Used when no profile service is left. The index -1 makes SetProfile answer that profiles are
// unavailable and makes the next ppd_reread start from the first service.
void ppd_reset() {
    power_state.ppd = -1;
    power_store(power_state.profile, std::string(), Profile);
    power_store(power_state.degraded, std::string(), ProfileDegraded);
    if (power_state.profiles) {
        power_state.profiles.reset();
        mark(Profiles);
    }
}

// Declared ahead because it and on_ppd_all call each other: a failed answer from the first service
// starts the question to the second.
void ppd_read_from(int i);

// `data` carries the index of the service that was asked. An error from 0 moves on to 1, and an
// error from 1 ends the search and clears the profile properties, so the chain makes at most two
// calls.
int on_ppd_all(sd_bus_message* answer, void* data, sd_bus_error*) {
    if (!power_state.s) return 0;
    int i = static_cast<int>(reinterpret_cast<std::intptr_t>(data));
    if (sd_bus_message_is_method_error(answer, nullptr)) {
        if (i == 0)
            ppd_read_from(1);
        else
            ppd_reset();
        return 0;
    }
    // Only a service that has answered becomes the current one, and from then on SetProfile goes
    // to it.
    power_state.ppd = i;
    shelld_read_props(answer, ppd_prop, nullptr);
    return 0;
}

void ppd_read_from(int i) {
    call_system(PPD[i].name, PPD[i].path, properties_interface, "GetAll", on_ppd_all,
                reinterpret_cast<void*>(static_cast<std::intptr_t>(i)), "s", PPD[i].interface);
}

// Asks the service in use, or starts at the first when there is none. If service 0 is in use but
// fails now, on_ppd_all still falls back to 1.
void ppd_reread() {
    ppd_read_from(power_state.ppd < 0 ? 0 : power_state.ppd);
}

// Reads the other profile service only if its name has an owner. NameHasOwner does not start
// anything, whereas a method call to an unowned name may have the bus launch that service.
int on_has_owner(sd_bus_message* answer, void* data, sd_bus_error*) {
    int has = 0;
    if (power_state.s && !sd_bus_message_is_method_error(answer, nullptr) &&
        sd_bus_message_read(answer, "b", &has) >= 0 && has)
        ppd_read_from(static_cast<int>(reinterpret_cast<std::intptr_t>(data)));
    return 0;
}

// ---- logind -----------------------------------------------------------------------

int on_can(sd_bus_message* answer, void* data, sd_bus_error*) {
    if (!power_state.s) return 0;
    auto i = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(data));
    const char* text = nullptr;
    // "challenge" means logind would ask for authorisation first; it counts as possible because
    // method_action lets logind ask. Any other answer, or an error, counts as not possible.
    bool allowed = !sd_bus_message_is_method_error(answer, nullptr) && sd_bus_message_read(answer, "s", &text) >= 0 &&
                   (std::strcmp(text, "yes") == 0 || std::strcmp(text, "challenge") == 0);
    // For i = 2 this is CanSuspend + 2, which is CanReboot, matching can_methods[2].
    power_store(power_state.can[i], allowed, static_cast<prop>(CanSuspend + i));
    return 0;
}

int logind_prop(const char* key, sd_bus_message* m, void*) {
    std::string_view k = key;
    if (k == "BlockInhibited" || k == "DelayInhibited") {
        const char* v = nullptr;
        int r = shelld_variant_read(m, "s", &v);
        if (r > 0) {
            if (k == "BlockInhibited")
                power_store(power_state.block_inhibited, std::string(v), BlockInhibited);
            else
                power_store(power_state.delay_inhibited, std::string(v), DelayInhibited);
        }
        return r;
    }
    return sd_bus_message_skip(m, "v");
}

// `data` tells the two questions apart: null for BlockInhibited, anything else for DelayInhibited.
// The answer to Get is a single variant, so it is read directly and not as a dictionary.
int on_inhibited(sd_bus_message* answer, void* data, sd_bus_error*) {
    if (!power_state.s || sd_bus_message_is_method_error(answer, nullptr)) return 0;
    const char* v = nullptr;
    if (shelld_variant_read(answer, "s", &v) <= 0) return 0;
    if (data)
        power_store(power_state.delay_inhibited, std::string(v), DelayInhibited);
    else
        power_store(power_state.block_inhibited, std::string(v), BlockInhibited);
    return 0;
}

void logind_read_inhibited() {
    call_system(logind_name, logind_path, properties_interface, "Get", on_inhibited, nullptr, "ss", logind_manager,
                "BlockInhibited");
    call_system(logind_name, logind_path, properties_interface, "Get", on_inhibited, reinterpret_cast<void*>(1), "ss",
                logind_manager, "DelayInhibited");
}

void logind_read() {
    // The index travels as the call's data, so on_can knows which ability each answer is about, in
    // whatever order the answers come.
    for (std::uintptr_t i = 0; i < 4; ++i)
        call_system(logind_name, logind_path, logind_manager, can_methods[i], on_can, reinterpret_cast<void*>(i));
    logind_read_inhibited();
}

void logind_reset() {
    for (unsigned i = 0; i < 4; ++i) power_store(power_state.can[i], false, static_cast<prop>(CanSuspend + i));
    power_store(power_state.block_inhibited, std::string(), BlockInhibited);
    power_store(power_state.delay_inhibited, std::string(), DelayInhibited);
}

// ---- signals ----------------------------------------------------------------------

enum source_kind : std::uintptr_t { Source_UPower, Source_Profiles, Source_Logind };

// The signal's body is the interface name, a dictionary of changed values and a list of names
// changed without a value. They have to be read in this order, and a failure in either of the
// first two drops the signal.
int power_on_properties_changed(sd_bus_message* m, void* data, sd_bus_error*) {
    if (!power_state.s) return 0;
    // Packed by follow_changes: the kind of source above bit 8, the service in the low byte.
    // 0x103, for example, is Source_Profiles from Service_Ppd1.
    auto bits = reinterpret_cast<std::uintptr_t>(data);
    auto source = static_cast<source_kind>(bits >> 8);
    // Anyone on the bus may send a signal: only the service's own ones count.
    const char* sender = sd_bus_message_get_sender(m);
    const std::string& owner = power_state.owners[bits & 0xff];
    // While the owner is still unknown, signals on these paths are dropped as well.
    if (!sender || owner.empty() || owner != sender) return 0;
    const char* interface = nullptr;
    if (sd_bus_message_read(m, "s", &interface) < 0) return 0;
    shelld_prop_fn reader = source == Source_UPower ? upower_prop : source == Source_Profiles ? ppd_prop : logind_prop;
    if (shelld_read_props(m, reader, nullptr) < 0) return 0;
    char** invalidated = nullptr;
    // An invalidated property comes without its new value, so the source has to be asked again.
    // The list and each string in it are allocated for the caller, hence the frees below.
    bool reread = sd_bus_message_read_strv(m, &invalidated) >= 0 && invalidated && invalidated[0];
    for (char** p = invalidated; p && *p; ++p) std::free(*p);
    std::free(invalidated);
    if (reread) {
        if (source == Source_UPower) upower_read();
        if (source == Source_Profiles) ppd_reread();
        // Only the inhibitor properties are read again; the Can… values come from method calls and
        // are refreshed when logind gets a new owner.
        if (source == Source_Logind) logind_read_inhibited();
    }
    // Done once the whole dictionary is stored, so the warning uses a charge and a time left that
    // came together.
    if (source == Source_UPower) battery_warn_check();
    return 0;
}

// ---- logind's lock of this session ----

int add_match(const std::string& rule, sd_bus_message_handler_t handler, void* data);

// logind asks the desktop of a session to lock it with a signal on the session's object
// (`loginctl lock-session`, the Lock method below forwarded to logind): heard from logind
// itself, it has the screen locker started as the lock key does (tanvo-lock, which has the
// compositor hide the session at once).
int on_session_lock(sd_bus_message* m, void*, sd_bus_error*) {
    const char* sender = sd_bus_message_get_sender(m);
    if (!power_state.s || !sender || power_state.owners[Service_Logind] != sender) return 0;
    shelld_log("info", "logind asked to lock the session: tanvo-lock locks it");
    if (int r = shelld_spawn(power_state.s, {"tanvo-lock"}); r < 0)
        shelld_log("warning", "the screen locker couldn't start: %s", std::strerror(-r));
    return 0;
}

int on_session_path(sd_bus_message* answer, void*, sd_bus_error*) {
    const char* path = nullptr;
    // The question can be asked twice, by power_init and again when logind appears. Only the first
    // path is taken, or each Lock signal would be matched twice and start the locker twice.
    if (!power_state.s || !power_state.session_path.empty() || sd_bus_message_is_method_error(answer, nullptr) ||
        sd_bus_message_read(answer, "o", &path) < 0 || !path)
        return 0;
    power_state.session_path = path;
    add_match(std::string("type='signal',interface='org.freedesktop.login1.Session',member='Lock',path='") + path + "'",
              on_session_lock, nullptr);
    return 0;
}

// Asks logind for this session's object, by its id or else by this process, until it is known.
void follow_session_lock() {
    // The match names the object and not a sender, so it stays in place when logind restarts;
    // on_session_lock compares against the owner known at that time.
    if (!power_state.session_path.empty()) return;
    if (power_state.session_id)
        sd_bus_call_method_async(power_state.s->sys, nullptr, logind_name, logind_path, logind_manager, "GetSession",
                                 on_session_path, nullptr, "s", power_state.session_id->c_str());
    else
        sd_bus_call_method_async(power_state.s->sys, nullptr, logind_name, logind_path, logind_manager,
                                 "GetSessionByPID", on_session_path, nullptr, "u", static_cast<std::uint32_t>(getpid()));
}

// Keeps the state in step with services coming and going: a new owner has its source read afresh,
// a lost one has its values cleared.
int power_on_owner_changed(sd_bus_message* m, void*, sd_bus_error*) {
    if (!power_state.s) return 0;
    const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
    if (sd_bus_message_read(m, "sss", &name, &old_owner, &new_owner) < 0) return 0;
    bool owned = new_owner && new_owner[0];
    std::string_view n = name;
    // The owner is recorded before anything is read again, so signals from the new owner are
    // accepted at once.
    for (unsigned i = 0; i < 4; ++i)
        if (n == services[i]) power_state.owners[i] = owned ? new_owner : "";
    if (n == upower_name) {
        if (owned)
            upower_read();
        else
            upower_reset();
    } else if (n == logind_name) {
        if (owned) {
            logind_read();
            follow_session_lock();
        } else {
            logind_reset();
        }
    } else {
        for (int i = 0; i < 2; ++i) {
            if (n != PPD[i].name) continue;
            if (owned) {
                // Starts from the first service whichever of the two names appeared, so the
                // preferred one wins when both are running.
                ppd_read_from(0);
            } else if (power_state.ppd == i) {
                ppd_reset();
                int other = 1 - i;
                sd_bus_call_method_async(power_state.s->sys, nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                         "org.freedesktop.DBus", "NameHasOwner", on_has_owner,
                                         reinterpret_cast<void*>(static_cast<std::intptr_t>(other)), "s",
                                         PPD[other].name);
            }
        }
    }
    return 0;
}

// The matches are collected in power_state.matches, which power_finish clears.
int add_match(const std::string& rule, sd_bus_message_handler_t handler, void* data) {
    return shelld_add_match(power_state.s->sys, power_state.matches, rule.c_str(), handler, data, "the power services");
}

// Packs the source and the service into the handler's data pointer: logind becomes (2 << 8) | 1 =
// 0x201. The service value must therefore stay below 256.
void follow_changes(const char* path, source_kind source, service from) {
    // Matched by object, not by sender: the library compares a sender only with unique
    // names, so the handler checks it against the service's.
    add_match(
        std::string("type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',path='") +
            path + "'",
        power_on_properties_changed, reinterpret_cast<void*>((static_cast<std::uintptr_t>(source) << 8) | from));
}

// `data` is the index into owners. An error, as for a name nobody holds, leaves the entry as it
// is; power_on_owner_changed fills it in when the service starts.
int power_on_name_owner(sd_bus_message* answer, void* data, sd_bus_error*) {
    const char* owner = nullptr;
    if (power_state.s && !sd_bus_message_is_method_error(answer, nullptr) &&
        sd_bus_message_read(answer, "s", &owner) >= 0)
        power_state.owners[reinterpret_cast<std::uintptr_t>(data)] = owner;
    return 0;
}

// ---- the interface ----------------------------------------------------------------

const char* state_text(std::uint32_t v) {
    // Indexed by UPower's State number, so the order is fixed: 2 is "discharging" and 4 is "full".
    // Numbers past the end read as "unknown".
    static constexpr const char* texts[] = {"unknown", "charging",       "discharging",      "empty",
                                            "full",    "pending-charge", "pending-discharge"};
    return v < std::size(texts) ? texts[v] : "unknown";
}

const char* warning_text(std::uint32_t v) {
    // Indexed by UPower's WarningLevel number. Levels 0 to 2 all read as "none", 3 is "low", and
    // numbers past the end are "none" too. This is UPower's own judgement, separate from the
    // notices of battery_warn_check.
    static constexpr const char* texts[] = {"none", "none", "none", "low", "critical", "action"};
    return v < std::size(texts) ? texts[v] : "none";
}

// The one getter behind all the published properties, choosing by name. A property added to the
// vtable needs a branch here, a value in enum prop and a name in prop_names.
int power_get_property(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void*,
                       sd_bus_error*) {
    std::string_view p = property;
    auto b = [&](bool v) { return sd_bus_message_append(reply, "b", static_cast<int>(v)); };
    if (p == "BatteryPresent") return b(power_state.battery_present);
    if (p == "OnBattery") return b(power_state.on_battery);
    if (p == "Percentage") return sd_bus_message_append(reply, "d", power_state.percentage);
    if (p == "BatteryState") return sd_bus_message_append(reply, "s", state_text(power_state.battery_state));
    if (p == "BatteryWarning") return sd_bus_message_append(reply, "s", warning_text(power_state.warning_level));
    if (p == "TimeToEmpty") return sd_bus_message_append(reply, "x", power_state.time_to_empty);
    if (p == "TimeToFull") return sd_bus_message_append(reply, "x", power_state.time_to_full);
    if (p == "Profile") return sd_bus_message_append(reply, "s", power_state.profile.c_str());
    if (p == "ProfileDegraded") return sd_bus_message_append(reply, "s", power_state.degraded.c_str());
    if (p == "Profiles") {
        int r = sd_bus_message_open_container(reply, 'a', "s");
        // Without a known list the loop does not run, and the client gets an empty array.
        for (std::size_t i = 0; r >= 0 && power_state.profiles && i < power_state.profiles->size(); ++i)
            r = sd_bus_message_append(reply, "s", (*power_state.profiles)[i].c_str());
        return r < 0 ? r : sd_bus_message_close_container(reply);
    }
    for (unsigned i = 0; i < 4; ++i)
        if (p == can_methods[i]) return b(power_state.can[i]);
    if (p == "BlockInhibited") return sd_bus_message_append(reply, "s", power_state.block_inhibited.c_str());
    if (p == "DelayInhibited") return sd_bus_message_append(reply, "s", power_state.delay_inhibited.c_str());
    return -EINVAL;
}

// Where logind is absent (no system bus, or no logind on it), nobody would hear its lock
// signal: the screen locker is started directly (tanvo-lock), as the lock keys do.
int lock_directly(sd_bus_message* call) {
    shelld_log("info", "no logind to lock the session: tanvo-lock locks it");
    if (int r = shelld_spawn(power_state.s, {"tanvo-lock"}); r < 0)
        return sd_bus_reply_method_errorf(call, error_unavailable, "The screen locker couldn't start: %s",
                                          std::strerror(-r));
    return sd_bus_reply_method_return(call, "");
}

// Receives logind's answer to a forwarded Lock; `userdata` is the client's call, still waiting for
// its reply. The two errors mean nobody holds logind's name, so the locker is started here.
// Anything else, success or another error, goes back through shelld_forwarded.
int on_locked(sd_bus_message* answer, void* userdata, sd_bus_error*) {
    auto* call = static_cast<sd_bus_message*>(userdata);
    if (sd_bus_message_is_method_error(answer, "org.freedesktop.DBus.Error.ServiceUnknown") ||
        sd_bus_message_is_method_error(answer, "org.freedesktop.DBus.Error.NameHasNoOwner"))
        return lock_directly(call);
    return shelld_forwarded(answer, userdata, nullptr);
}

// The usual way round is indirect: logind is asked to lock, sends Lock on the session's object,
// and on_session_lock starts the locker. Without a system bus that loop cannot close, so the
// locker is started directly.
int method_lock(sd_bus_message* m, void*, sd_bus_error* error) {
    if (!power_state.s->sys) return lock_directly(m);
    if (power_state.session_id)
        return shelld_forward(power_state.s->sys, m, error, on_locked, logind_name, logind_path, logind_manager,
                              "LockSession", "s", power_state.session_id->c_str());
    // With no session id in the environment, logind's "auto" object is used, which logind resolves
    // for the caller.
    return shelld_forward(power_state.s->sys, m, error, on_locked, logind_name, "/org/freedesktop/login1/session/auto",
                          "org.freedesktop.login1.Session", "Lock", "");
}

// Serves Suspend, Hibernate, Reboot and PowerOff alike by forwarding the name it was called by, so
// a method added to it must have a logind namesake that takes one boolean.
int method_action(sd_bus_message* m, void*, sd_bus_error* error) {
    // The member is also logind's; true lets logind ask the user for authorisation.
    return shelld_forward(power_state.s->sys, m, error, nullptr, logind_name, logind_path, logind_manager,
                          sd_bus_message_get_member(m), "b", 1);
}

// Stores nothing itself: the Profile property changes only when the service reports its new
// ActiveProfile.
int method_set_profile(sd_bus_message* m, void*, sd_bus_error* error) {
    const char* profile = nullptr;
    int r = sd_bus_message_read(m, "s", &profile);
    if (r < 0) return r;
    if (power_state.ppd < 0) return sd_bus_error_set(error, error_unavailable, "Power profiles aren't available");
    const profile_service& e = PPD[power_state.ppd];
    return shelld_forward(power_state.s->sys, m, error, nullptr, e.name, e.path, properties_interface, "Set", "ssv",
                          e.interface, "ActiveProfile", "s", profile);
}

// Rebuilds logind's list for the client: each entry arrives as what, who, why, mode, uid, pid and
// leaves as who, why, what, mode. An error from logind is passed on unchanged.
int on_inhibitors(sd_bus_message* answer, void* userdata, sd_bus_error*) {
    auto* call = static_cast<sd_bus_message*>(userdata);
    if (sd_bus_message_is_method_error(answer, nullptr))
        return sd_bus_reply_method_error(call, sd_bus_message_get_error(answer));
    sd_bus_message* reply = nullptr;
    int r = sd_bus_message_new_method_return(call, &reply);
    if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "(ssss)");
    if (r >= 0) r = sd_bus_message_enter_container(answer, 'a', "(ssssuu)");
    while (r >= 0) {
        const char *what, *who, *why, *mode;
        std::uint32_t uid, pid;
        r = sd_bus_message_read(answer, "(ssssuu)", &what, &who, &why, &mode, &uid, &pid);
        // 0 marks the end of the array and lets the steps below go on; a negative value makes them
        // all skip.
        if (r <= 0) break;
        r = sd_bus_message_append(reply, "(ssss)", who, why, what, mode);
    }
    if (r >= 0) r = sd_bus_message_exit_container(answer);
    if (r >= 0) r = sd_bus_message_close_container(reply);
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    // A failure at any step above ends here, so the client gets an error instead of waiting for a
    // reply.
    if (r < 0) sd_bus_reply_method_errno(call, r, nullptr);
    return 0;
}

int method_inhibitors(sd_bus_message* m, void*, sd_bus_error* error) {
    return shelld_forward(power_state.s->sys, m, error, on_inhibitors, logind_name, logind_path, logind_manager,
                          "ListInhibitors", "");
}

// The change flag promises clients a signal for each new value, which mark and power_on_publish
// deliver. The offset is 0 because the getter reads the global state and not a user data pointer.
#define POWER_PROPERTY(name, type) \
    SD_BUS_PROPERTY(name, type, power_get_property, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE)

const sd_bus_vtable power_vtable[] = {
    SD_BUS_VTABLE_START(0),
    POWER_PROPERTY("BatteryPresent", "b"),
    POWER_PROPERTY("OnBattery", "b"),
    POWER_PROPERTY("Percentage", "d"),
    POWER_PROPERTY("BatteryState", "s"),
    POWER_PROPERTY("BatteryWarning", "s"),
    POWER_PROPERTY("TimeToEmpty", "x"),
    POWER_PROPERTY("TimeToFull", "x"),
    POWER_PROPERTY("Profile", "s"),
    POWER_PROPERTY("Profiles", "as"),
    POWER_PROPERTY("ProfileDegraded", "s"),
    POWER_PROPERTY("CanSuspend", "b"),
    POWER_PROPERTY("CanHibernate", "b"),
    POWER_PROPERTY("CanReboot", "b"),
    POWER_PROPERTY("CanPowerOff", "b"),
    POWER_PROPERTY("BlockInhibited", "s"),
    POWER_PROPERTY("DelayInhibited", "s"),
    SD_BUS_METHOD("Lock", "", "", method_lock, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Suspend", "", "", method_action, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Hibernate", "", "", method_action, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Reboot", "", "", method_action, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("PowerOff", "", "", method_action, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_ARGS("SetProfile", SD_BUS_ARGS("s", profile), SD_BUS_NO_RESULT, method_set_profile,
                            SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_ARGS("Inhibitors", SD_BUS_NO_ARGS, SD_BUS_RESULT("a(ssss)", inhibitors), method_inhibitors,
                            SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

}  // namespace

// Without a system bus it still succeeds: the interface is served with its default values, and
// Lock starts the locker directly. Only a failure to serve the interface is returned; a source
// that cannot be reached just leaves its properties at their defaults.
int power_init(shelld* s) {
    power_state.s = s;
    if (const char* id = std::getenv("XDG_SESSION_ID"); id && id[0]) power_state.session_id = id;
    int r = shelld_serve(s, power_state.vtable_slot, shell_path, power_interface, power_vtable);
    if (r < 0) return r;
    if (!s->sys) return 0;
    // The matches are set up before anything is read, so a change that happens between the first
    // read and its answer is still heard. Filtering on arg0 brings in only these four names.
    for (const char* name : {upower_name, logind_name, PPD[0].name, PPD[1].name})
        add_match(std::string("type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                              "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='") +
                      name + "'",
                  power_on_owner_changed, nullptr);
    follow_changes(display_path, Source_UPower, Service_UPower);
    follow_changes(upower_path, Source_UPower, Service_UPower);
    follow_changes(PPD[0].path, Source_Profiles, Service_Ppd0);
    follow_changes(PPD[1].path, Source_Profiles, Service_Ppd1);
    follow_changes(logind_path, Source_Logind, Service_Logind);
    // Names already owned at startup cause no NameOwnerChanged signal, so their owners are asked
    // for once here.
    for (std::uintptr_t i = 0; i < 4; ++i)
        sd_bus_call_method_async(s->sys, nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                 "org.freedesktop.DBus", "GetNameOwner", power_on_name_owner,
                                 reinterpret_cast<void*>(i), "s", services[i]);
    // The first reads do not wait for the owners: these are answers to direct calls, and the
    // sender check applies to signals only.
    upower_read();
    ppd_read_from(0);
    logind_read();
    follow_session_lock();
    return 0;
}

// The matches, the pending publish and the served interface go first, so nothing new reaches the
// module. Resetting the state then makes `s` null, which turns late answers to the battery,
// profile and logind reads into no-ops.
void power_finish() {
    power_state.matches.clear();
    power_state.publish.reset();
    power_state.vtable_slot.reset();
    power_state = Power_State{};
}

}  // namespace tanvo_shelld
