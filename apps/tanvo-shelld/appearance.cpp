/*
 * Answers Settings portal calls from one parsed copy of appearance.conf, kept in
 * appearance_state.look. appearance_init() parses the text, serves the vtable, starts the watch
 * and asks for the bus name last, so a caller that finds the name also finds real values. Read and
 * ReadAll turn the copy into variants through append_value(). A reload parses the text again,
 * replaces the copy and signals just the values that differ from the one before.
 */
#include "apps/tanvo-shelld/appearance.hpp"

#include <charconv>
#include <cstring>
#include <string>

#include "apps/conf/conf.hpp"

namespace tanvo_shelld {

namespace {

constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* settings_interface = "org.freedesktop.impl.portal.Settings";
constexpr const char* look_namespace = "org.freedesktop.appearance";
constexpr const char* error_portal_not_found = "org.freedesktop.portal.Error.NotFound";
constexpr std::string_view default_accent = "4cbf73";

struct Appearance_State {
    shelld* s = nullptr;
    Portal_Look look;
    slot_ptr vtable_slot;
    setting_watch watch;
} appearance_state;

// Six hex digits, with or without a leading "#", become three shares of 255: "4cbf73" is 76, 191
// and 115, so about 0.298, 0.749 and 0.451. Other text gives the default accent, which is itself
// six hex digits, so the function calls itself once at most.
std::array<double, 3> accent_of(std::string_view hex) {
    if (hex.starts_with('#')) hex.remove_prefix(1);
    unsigned v = 0;
    auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), v, 16);
    // The parse alone isn't enough: from_chars() accepts "fff" in full and stops without an error
    // at the "g" of "12345g". The length catches the first, the end pointer the second.
    if (hex.size() != 6 || ec != std::errc() || end != hex.data() + hex.size()) return accent_of(default_accent);
    return {double((v >> 16) & 0xff) / 255, double((v >> 8) & 0xff) / 255, double(v & 0xff) / 255};
}

// The value of one key as a variant appended to `m`.
int append_value(sd_bus_message* m, std::string_view key, const Portal_Look& l) {
    if (key == "color-scheme") return sd_bus_message_append(m, "v", "u", l.color_scheme);
    if (key == "contrast") return sd_bus_message_append(m, "v", "u", l.contrast);
    // A key not handled above is written as the accent colour, so callers check the key with
    // known_key() or pass one from the known set.
    int r = sd_bus_message_open_container(m, 'v', "(ddd)");
    if (r >= 0) r = sd_bus_message_append(m, "(ddd)", l.accent[0], l.accent[1], l.accent[2]);
    return r < 0 ? r : sd_bus_message_close_container(m);
}

// ReadAll answers in this order. A key added here needs its own branch in append_value() too.
constexpr std::string_view keys[] = {"color-scheme", "accent-color", "contrast"};

bool known_key(std::string_view key) {
    for (std::string_view k : keys)
        if (k == key) return true;
    return false;
}

// A ReadAll pattern takes the namespace when it is empty, equal to it, or a prefix of it
// followed by "*".
bool pattern_takes(std::string_view pattern) {
    if (pattern.empty() || pattern == look_namespace) return true;
    // The star is cut off before comparing: "org.freedesktop.*" leaves "org.freedesktop.", which
    // the namespace starts with, and "*" leaves nothing, which fits as well. "org.gnome.*" doesn't
    // fit.
    return pattern.ends_with('*') &&
           std::string_view(look_namespace).starts_with(pattern.substr(0, pattern.size() - 1));
}

int method_read_all(sd_bus_message* m, void*, sd_bus_error*) {
    char** patterns = nullptr;
    int r = sd_bus_message_read_strv(m, &patterns);
    if (r < 0) return r;
    // An empty list of patterns asks for everything.
    bool wanted = !patterns || !patterns[0];
    for (char** p = patterns; p && *p; ++p) wanted |= pattern_takes(*p);
    // sd_bus_message_read_strv() hands over the array and its strings, so both are freed here.
    for (char** p = patterns; p && *p; ++p) free(*p);
    free(patterns);
    sd_bus_message* reply = nullptr;
    r = sd_bus_message_new_method_return(m, &reply);
    // Opened even when no pattern fits, so the caller gets an empty dictionary, not an error. Each
    // step runs only while `r` is good; the first failure skips the rest and still reaches the
    // unref.
    if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "{sa{sv}}");
    if (r >= 0 && wanted) {
        r = sd_bus_message_open_container(reply, 'e', "sa{sv}");
        if (r >= 0) r = sd_bus_message_append(reply, "s", look_namespace);
        if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "{sv}");
        for (std::string_view k : keys) {
            if (r >= 0) r = sd_bus_message_open_container(reply, 'e', "sv");
            if (r >= 0) r = sd_bus_message_append(reply, "s", std::string(k).c_str());
            if (r >= 0) r = append_value(reply, k, appearance_state.look);
            if (r >= 0) r = sd_bus_message_close_container(reply);
        }
        if (r >= 0) r = sd_bus_message_close_container(reply);
        if (r >= 0) r = sd_bus_message_close_container(reply);
    }
    if (r >= 0) r = sd_bus_message_close_container(reply);
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
}

int method_read(sd_bus_message* m, void*, sd_bus_error* error) {
    const char *ns = nullptr, *key = nullptr;
    int r = sd_bus_message_read(m, "ss", &ns, &key);
    if (r < 0) return r;
    if (std::strcmp(ns, look_namespace) != 0 || !known_key(key))
        return sd_bus_error_setf(error, error_portal_not_found, "Requested setting not found");
    sd_bus_message* reply = nullptr;
    r = sd_bus_message_new_method_return(m, &reply);
    if (r >= 0) r = append_value(reply, key, appearance_state.look);
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
}

int appearance_get_version(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                           sd_bus_error*) {
    return sd_bus_message_append(reply, "u", 2u);
}

const sd_bus_vtable settings_vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("version", "u", appearance_get_version, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD_WITH_ARGS("ReadAll", SD_BUS_ARGS("as", namespaces), SD_BUS_RESULT("a{sa{sv}}", value),
                            method_read_all, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_ARGS("Read", SD_BUS_ARGS("s", namespace, "s", key), SD_BUS_RESULT("v", value), method_read,
                            SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL_WITH_ARGS("SettingChanged", SD_BUS_ARGS("s", namespace, "s", key, "v", value), 0),
    SD_BUS_VTABLE_END,
};

void signal_change(std::string_view key) {
    sd_bus_message* m = nullptr;
    int r = sd_bus_message_new_signal(appearance_state.s->bus, &m, portal_path, settings_interface, "SettingChanged");
    if (r >= 0) r = sd_bus_message_append(m, "ss", look_namespace, std::string(key).c_str());
    if (r >= 0) r = append_value(m, key, appearance_state.look);
    if (r >= 0) sd_bus_send(nullptr, m, nullptr);
    sd_bus_message_unref(m);
}

void reread() {
    const Portal_Look was = appearance_state.look;
    // Stored before signalling, because signal_change() takes the value from the stored look.
    appearance_state.look = portal_look_of(shelld_conf_text(appearance_state.s, "appearance.conf"));
    if (appearance_state.look.color_scheme != was.color_scheme) signal_change("color-scheme");
    if (appearance_state.look.accent != was.accent) signal_change("accent-color");
    if (appearance_state.look.contrast != was.contrast) signal_change("contrast");
}

int appearance_on_reload(sd_event_source*, std::uint64_t, void*) {
    reread();
    return 0;
}

}  // namespace

// `theme` outranks `dark` whichever comes first, as `themed` is checked after the loop; of
// repeated lines the last counts. Theme light with dark true gives 2, dark false alone gives 2,
// and an empty text gives 1 with the default accent.
Portal_Look portal_look_of(std::string_view text) {
    Portal_Look l;
    bool dark = true, themed = false;
    std::string_view accent = default_accent;
    for (auto [key, value] : conf::lines(text)) {
        if (key == "theme") {
            themed = true;
            const bool high = value == "hc" || value == "high_contrast" || value == "high-contrast";
            // Words other than "light" count as dark, unknown ones included; high contrast is thus
            // scheme 1 with contrast 1.
            l.color_scheme = value == "light" ? 2 : 1;
            l.contrast = high ? 1 : 0;
        } else if (key == "dark") {
            dark = conf::boolean(value).value_or(true);
        } else if (key == "accent") {
            accent = value;
        }
    }
    if (!themed) l.color_scheme = dark ? 1 : 2;
    l.accent = accent_of(accent);
    return l;
}

int appearance_init(shelld* s) {
    appearance_state.s = s;
    appearance_state.look = portal_look_of(shelld_conf_text(s, "appearance.conf"));
    int r = shelld_serve(s, appearance_state.vtable_slot, portal_path, settings_interface, settings_vtable);
    if (r < 0) return r;
    shelld_watch_setting(s, appearance_state.watch, "appearance.conf", appearance_on_reload);
    return shelld_request_name(s, appearance_portal_name);
}

void appearance_finish() {
    // The watch goes first, so that no reload runs while the rest is taken down.
    appearance_state.watch = {};
    appearance_state.vtable_slot.reset();
    appearance_state = Appearance_State{};
}

}  // namespace tanvo_shelld
